// The API's error answers: RFC 9457 problem details as application/problem+json.
#pragma once

#include <optional>
#include <string>

#include <QJsonObject>
#include <QString>

#include "web/web_server.h"

namespace tillora {

// An RFC 9457 answer: {"type": "urn:tillora:problem:<code>", "title", "status", "code", "detail"}
// with the optional "field" (a JSON pointer such as "/lines/2/price"), "registerCode" (the
// register's own result code) and whatever `extra` holds (the 409's "receipt", say). `detail` is
// for people, in Russian.
TWebResponse ApiProblem(int status, const std::string& code, const QString& detail,
                        const std::string& field = {}, std::optional<int> registerCode = {},
                        const QJsonObject& extra = {});

// An API answer of JSON (application/json; charset=utf-8).
TWebResponse ApiJson(const QJsonObject& object, int status = 200);

}  // namespace tillora
