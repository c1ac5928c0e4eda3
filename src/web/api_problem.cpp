// The API's error answers: RFC 9457 problem details with a stable code.
#include "web/api_problem.h"

#include <QJsonDocument>

namespace tillora {
namespace {

struct TProblemTitle {
  const char* Code;
  const char* Title;
};

const TProblemTitle kTitles[] = {
    {"unauthorized", "Unauthorized"},
    {"no-tokens", "No tokens configured"},
    {"forbidden", "Forbidden"},
    {"origin-not-allowed", "Origin not allowed"},
    {"not-found", "Not found"},
    {"method-not-allowed", "Method not allowed"},
    {"invalid-json", "Invalid JSON"},
    {"invalid-field", "Invalid field"},
    {"id-mismatch", "Id mismatch"},
    {"too-many-lines", "Too many lines"},
    {"key-conflict", "Key conflict"},
    {"unknown-command", "Unknown command"},
    {"register-busy", "Register busy"},
    {"no-ledger", "No ledger"},
    {"payload-too-large", "Payload too large"},
};

QString TitleOf(const std::string& code) {
  for (const TProblemTitle& title : kTitles)
    if (code == title.Code) return title.Title;
  return QString::fromStdString(code);
}

}  // namespace

TWebResponse ApiProblem(int status, const std::string& code, const QString& detail, const std::string& field,
                        std::optional<int> registerCode, const QJsonObject& extra) {
  QJsonObject body = extra;
  body.insert("type", QString::fromStdString("urn:tillora:problem:" + code));
  body.insert("title", TitleOf(code));
  body.insert("status", status);
  body.insert("code", QString::fromStdString(code));
  body.insert("detail", detail);
  if (!field.empty()) body.insert("field", QString::fromStdString(field));
  if (registerCode) body.insert("registerCode", *registerCode);
  return {status, "application/problem+json; charset=utf-8",
          QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), {}};
}

}  // namespace tillora
