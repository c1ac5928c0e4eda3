// The API's error answers: RFC 9457 problem details.
#pragma once

#include <optional>
#include <string>

#include <QJsonObject>
#include <QString>

#include "web/web_server.h"

namespace tillora {

// An RFC 9457 answer: Content-Type application/problem+json.
TWebResponse ApiProblem(int status, const std::string& code, const QString& detail,
                        const std::string& field = {},  // JSON pointer, "/lines/2/price"
                        std::optional<int> registerCode = {},
                        const QJsonObject& extra = {});  // e.g. {"receipt": {...}} for 409

}  // namespace tillora
