// The API's error answers: RFC 9457 problem details as application/problem+json.
#include "web/api_problem.h"

#include <QJsonDocument>

namespace tillora {
namespace {

// The short English title of each stable code; a code without one is titled by its status.
const char* Title(const std::string& code) {
  // A code used with ApiProblem() needs a row here to get a title of its own.
  static const std::pair<const char*, const char*> kTitles[] = {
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
  // The code is a std::string, so this compares the characters and not the pointers.
  for (const auto& [known, title] : kTitles)
    if (code == known) return title;
  // A code missing from the table gets this title whatever the status is, since only the code is
  // passed in.
  return "Error";
}

}  // namespace

TWebResponse ApiProblem(int status, const std::string& code, const QString& detail, const std::string& field,
                        std::optional<int> registerCode, const QJsonObject& extra) {
  // The body starts from `extra` and the standard members are inserted after it, so they replace
  // members of the same name.
  QJsonObject body = extra;
  body.insert("type", QString::fromStdString("urn:tillora:problem:" + code));
  body.insert("title", Title(code));
  body.insert("status", status);
  body.insert("code", QString::fromStdString(code));
  body.insert("detail", detail);
  // An empty field is left out instead of being sent as an empty string.
  if (!field.empty()) body.insert("field", QString::fromStdString(field));
  // The optional itself is tested, not its number, so a register code of 0 is still sent.
  if (registerCode) body.insert("registerCode", *registerCode);
  return {status, "application/problem+json; charset=utf-8",
          QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), {}};
}

TWebResponse ApiJson(const QJsonObject& object, int status) {
  return {status, "application/json; charset=utf-8", QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(),
          {}};
}

}  // namespace tillora
