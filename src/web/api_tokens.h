// The API's client tokens: the tokens file (names, rights, salted hashes), new tokens, and the
// check of a Bearer token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include "web/api_client.h"

namespace tillora {

// One token as the file keeps it: never the token itself, only SHA-256 of the salt and the token.
struct TApiToken {
  std::string Name;
  bool Print = false, Commands = false, Read = false;
  std::string Salt;  // hex of 16 random bytes
  std::string Hash;  // hex of SHA-256(salt bytes + token)
};

// A token's name, as a receipt's id: 1 to 64 of A-Za-z0-9._-
bool IsTokenName(std::string_view name);
// "print,commands,read" (any order, at least one); false, with the reason, for anything else.
bool ParseRights(std::string_view text, TApiToken& token, std::string& why);
std::string RightsText(const TApiToken& token);

// A new token: "tl_" and 43 characters of base64url (32 bytes of the system's random source).
std::string NewToken();
// The file's entry for `token`, with a fresh salt.
TApiToken HashedToken(const std::string& name, const TApiToken& rights, const std::string& token);

// The tokens file: one section per token ("[kassa-web]", Rights=, Salt=, Hash=). A missing file
// holds no tokens. False, with the reason, when it cannot be read or written; it is written whole
// (a new file put in the old one's place), readable and writable by its owner only.
bool ReadTokenFile(const QString& path, std::vector<TApiToken>& tokens, std::string& why);
bool WriteTokenFile(const QString& path, const std::vector<TApiToken>& tokens, std::string& why);

// The server's tokens: read at start and again whenever the file changes (it is replaced whole,
// so its folder is watched too). A file that cannot be read accepts no token, and errors.log says
// why.
class TApiTokens : public QObject {
  Q_OBJECT
 public:
  explicit TApiTokens(const QString& path, QObject* parent = nullptr);

  const QString& Path() const { return FPath; }
  bool Empty() const { return FTokens.empty(); }
  // The client of an "Authorization: Bearer" token; nothing for no or an unknown token. Every
  // token's hash is compared in full, so that the time tells nothing of how near a guess came.
  std::optional<TApiClient> Check(const std::string& token) const;

 private:
  void Reload();

  QString FPath;
  std::vector<TApiToken> FTokens;
  QString FStamp;        // the file's size and time when it was read
  std::string FProblem;  // the last reading's, so that a file still broken is reported once
  QFileSystemWatcher FWatcher;
};

}  // namespace tillora
