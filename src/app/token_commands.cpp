// tillora --add-token, --list-tokens, --remove-token: the receipt API's tokens file kept from a shell.
#include "app/token_commands.h"

#include <algorithm>
#include <vector>

#include "common/ini_file.h"
#include "web/api_settings.h"
#include "web/api_tokens.h"

namespace tillora {
namespace {

constexpr const char* kDefaultRights = "print,read";

// Hands the code back, so that a caller reports and leaves in one return statement.
int Fail(FILE* err, int code, const std::string& text) {
  std::fprintf(err, "tillora: %s\n", text.c_str());
  return code;
}

// Checks the rights and then the name before a token is made, so a refused command leaves the file
// as it was.
int Add(const QString& path, std::vector<TApiToken>& tokens, const std::string& name, const std::string& rightsText,
        FILE* out, FILE* err) {
  TApiToken rights;
  std::string why;
  if (!ParseRights(rightsText.empty() ? kDefaultRights : rightsText, rights, why)) return Fail(err, 2, "--rights: " + why);
  if (std::any_of(tokens.begin(), tokens.end(), [&](const TApiToken& t) { return t.Name == name; }))
    return Fail(err, 1, "a token named " + name + " exists already in " + path.toStdString() +
                            " (tillora --remove-token " + name + " first to replace it)");
  const std::string token = NewToken();
  // The list gets what HashedToken returns; the plain token stays in the local variable until it
  // is printed.
  tokens.push_back(HashedToken(name, rights, token));
  // The file is written before the token is shown, so that nobody is handed a token that was not
  // stored.
  if (!WriteTokenFile(path, tokens, why)) return Fail(err, 1, why);
  // The token stands alone on `out`, where a script can capture it; the explanation goes to `err`.
  std::fprintf(out, "%s\n", token.c_str());
  std::fprintf(err,
               "tillora: token %s (%s) added to %s; it is shown only now: give it to the client as "
               "\"Authorization: Bearer TOKEN\"\n",
               name.c_str(), RightsText(rights).c_str(), path.toLocal8Bit().constData());
  return 0;
}

// Drops every entry with this name. When there is none, it returns before writing the file.
int Remove(const QString& path, std::vector<TApiToken>& tokens, const std::string& name, FILE* out, FILE* err) {
  if (std::erase_if(tokens, [&](const TApiToken& t) { return t.Name == name; }) == 0)
    return Fail(err, 1, "no token named " + name + " in " + path.toStdString() + " (see tillora --list-tokens)");
  std::string why;
  if (!WriteTokenFile(path, tokens, why)) return Fail(err, 1, why);
  std::fprintf(out, "Token %s removed from %s\n", name.c_str(), path.toLocal8Bit().constData());
  return 0;
}

}  // namespace

int RunTokenCommand(TTokenCommand command, const QString& settingsPath, const std::string& name,
                    const std::string& rights, FILE* out, FILE* err) {
  // Checked before any file is read; List takes no name, so its `name` is ignored.
  if (command != TTokenCommand::List && !IsTokenName(name))
    return Fail(err, 2, "a token's name is 1 to 64 of the letters A-Z a-z, digits and . _ - (\"" + name + "\" is not)");
  TIniFile settings;
  settings.Load(settingsPath.toStdString());  // without a settings file the token file is the default one beside it
  const QString path = TokenFilePath(settings, settingsPath);
  std::vector<TApiToken> tokens;
  std::string why;
  // An unreadable file ends every command here. Otherwise Add would write a list holding just the
  // new token over it.
  if (!ReadTokenFile(path, tokens, why)) return Fail(err, 1, why);
  switch (command) {
    case TTokenCommand::Add: return Add(path, tokens, name, rights, out, err);
    case TTokenCommand::Remove: return Remove(path, tokens, name, out, err);
    case TTokenCommand::List: break;
  }
  // The note goes to `err`, so `out` stays empty for a script when there are no tokens; the exit
  // code is still 0.
  if (tokens.empty()) std::fprintf(err, "tillora: no tokens in %s (tillora --add-token NAME)\n", path.toLocal8Bit().constData());
  for (const TApiToken& token : tokens) std::fprintf(out, "%s\t%s\n", token.Name.c_str(), RightsText(token).c_str());
  return 0;
}

}  // namespace tillora
