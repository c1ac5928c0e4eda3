// The API's client tokens: the tokens file, new tokens, and the check of a Bearer token.
#include "web/api_tokens.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include "common/journal.h"

namespace tillora {
namespace {

// Keeps the API's clients as salted SHA-256 digests in a text file of named sections. HashedToken
// turns a token's text into an entry, WriteTokenFile stores entries and ReadTokenFile parses them
// back strictly. TApiTokens holds the parsed list in memory, rereads it when the watched file or
// its folder changes, and Check compares a presented token with each entry. A file that fails to
// parse leaves the list empty, so no token passes until a later read succeeds.
constexpr size_t kMaxName = 64;
constexpr int kTokenBytes = 32;
constexpr int kSaltBytes = 16;
constexpr const char* kTokenPrefix = "tl_";

QByteArray RandomBytes(int count) {
  QByteArray bytes(count, '\0');
  // Filled in 32-bit words, so count must be a multiple of 4: 32 bytes take 8 words, and a
  // remainder would stay zero.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
  return bytes;
}

bool IsHex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The salt goes in as raw bytes, ahead of the token's whole text, prefix included. Changing this
// order or encoding would invalidate the entries already stored.
QByteArray Digest(const std::string& saltHex, const std::string& token) {
  return QCryptographicHash::hash(QByteArray::fromHex(QByteArray::fromStdString(saltHex)) + QByteArray::fromStdString(token),
                                  QCryptographicHash::Sha256);
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// What makes a token's entry whole: each of its keys, checked.
bool CheckEntry(const TApiToken& token, bool hasRights, const std::string& where, std::string& why) {
  // The result is read from why, so it must arrive empty; the first problem found is the one
  // reported.
  if (!hasRights) why = where + ": no Rights=";
  else if (!IsHex(token.Salt, 2 * kSaltBytes)) why = where + ": Salt= is not 32 hexadecimal digits";
  else if (!IsHex(token.Hash, 64)) why = where + ": Hash= is not 64 hexadecimal digits";
  return why.empty();
}

bool ParseTokens(std::string_view text, std::vector<TApiToken>& tokens, const std::string& path, std::string& why) {
  tokens.clear();
  bool hasRights = false;
  int number = 0;
  // Checks the entry being collected once its lines are over: at the next [name] line and at the
  // end of the text. Before the first name there is nothing to check.
  auto finish = [&] {
    return tokens.empty() || CheckEntry(tokens.back(), hasRights, path + ": [" + tokens.back().Name + "]", why);
  };
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string where = path + " line " + std::to_string(++number);
    if (line.empty() || line.front() == ';') continue;
    // A lone "[" fails this test, so the length taken below cannot go under zero; "[]" passes it
    // and is then refused as an empty name.
    if (line.front() == '[' && line.back() == ']') {
      if (!finish()) return false;
      const std::string name(line.substr(1, line.size() - 2));
      if (!IsTokenName(name)) return (why = where + ": [" + name + "] is no token name"), false;
      for (const TApiToken& known : tokens)
        if (known.Name == name) return (why = where + ": [" + name + "] is written twice"), false;
      tokens.emplace_back().Name = name;
      hasRights = false;
      continue;
    }
    const size_t equals = line.find('=');
    if (tokens.empty() || equals == std::string_view::npos) return (why = where + ": not a token's line"), false;
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string value(Trimmed(line.substr(equals + 1)));
    TApiToken& token = tokens.back();
    if (key == "Rights") {
      std::string problem;
      if (!ParseRights(value, token, problem)) return (why = where + ": " + problem), false;
      hasRights = true;
    } else if (key == "Salt") {
      token.Salt = value;
    } else if (key == "Hash") {
      token.Hash = value;
    } else {
      return (why = where + ": unknown key " + std::string(key)), false;
    }
  }
  return finish();
}

// What tells a replaced file from the one read last: enough, since a replacement is a new write.
QString Stamp(const QString& path) {
  // A missing file gives a null string, unlike the stamp of an existing one, so appearing and
  // vanishing both count as changes.
  const QFileInfo info(path);
  if (!info.exists()) return {};
  return QString::number(info.size()) + ' ' + info.lastModified().toString(Qt::ISODateWithMs);
}

// A new file is its owner's alone. One replaced keeps what its owner and group may do (the package
// lets the service's group read it), never anything for others.
QFileDevice::Permissions Permissions(const QString& path) {
  constexpr QFileDevice::Permissions kOwnerAndGroup = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup | QFileDevice::WriteGroup;
  if (!QFileInfo::exists(path)) return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // An old rw-r--r-- becomes rw-r-----; the owner's read and write are added even where the old
  // file lacked them.
  return (QFile::permissions(path) & kOwnerAndGroup) | QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

// An admin (root) replacing the file keeps its owner and group, so that the service still reads it.
bool KeepOwnerAndGroup([[maybe_unused]] const QString& path, [[maybe_unused]] QSaveFile& file) {
#ifndef _WIN32
  struct stat old {};
  if (stat(QFile::encodeName(path).constData(), &old) != 0) return true;  // a new file
  if (old.st_uid == geteuid() && old.st_gid == getegid()) return true;
  // Only root may give a file away; anyone else writes a file of their own, as before.
  if (fchown(file.handle(), old.st_uid, old.st_gid) != 0 && geteuid() == 0) return false;
#endif
  return true;
}

}  // namespace

bool IsTokenName(std::string_view name) {
  // The name is written between brackets on one line, so barring brackets, blanks and line ends
  // keeps it readable by ParseTokens.
  if (name.empty() || name.size() > kMaxName) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// Clearing first makes a repeated Rights= line replace the earlier one. "print, read" sets two
// rights, but an empty text or a trailing comma leaves an empty word, which is refused.
bool ParseRights(std::string_view text, TApiToken& token, std::string& why) {
  token.Print = token.Commands = token.Read = false;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view word = Trimmed(text.substr(0, comma));
    if (word == "print") token.Print = true;
    else if (word == "commands") token.Commands = true;
    else if (word == "read") token.Read = true;
    else {
      why = "unknown right \"" + std::string(word) + "\": the rights are print, commands and read, separated by commas";
      return false;
    }
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

std::string RightsText(const TApiToken& token) {
  std::string text;
  for (auto [on, word] : {std::pair{token.Print, "print"}, {token.Commands, "commands"}, {token.Read, "read"}})
    if (on) text += (text.empty() ? "" : ",") + std::string(word);
  return text;
}

// The 32 random bytes become 43 characters of unpadded base64, so a token has 46 with its prefix.
std::string NewToken() {
  return kTokenPrefix + RandomBytes(kTokenBytes)
                            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                            .toStdString();
}

TApiToken HashedToken(const std::string& name, const TApiToken& rights, const std::string& token) {
  TApiToken entry = rights;
  entry.Name = name;
  entry.Salt = RandomBytes(kSaltBytes).toHex().toStdString();
  entry.Hash = Digest(entry.Salt, token).toHex().toStdString();
  return entry;
}

bool ReadTokenFile(const QString& path, std::vector<TApiToken>& tokens, std::string& why) {
  tokens.clear();
  QFile file(path);
  // No file means no tokens rather than an error, so Reload logs nothing and Check finds no match.
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    why = path.toStdString() + " cannot be read: " + file.errorString().toStdString();
    return false;
  }
  return ParseTokens(file.readAll().toStdString(), tokens, path.toStdString(), why);
}

bool WriteTokenFile(const QString& path, const std::vector<TApiToken>& tokens, std::string& why) {
  std::string text =
      "; Tillora's API tokens: each one's name, rights, and a salted hash of it (never the token).\n"
      "; Kept by tillora --add-token NAME, --list-tokens and --remove-token NAME.\n";
  for (const TApiToken& token : tokens)
    text += "\n[" + token.Name + "]\nRights=" + RightsText(token) + "\nSalt=" + token.Salt + "\nHash=" + token.Hash + "\n";
  QSaveFile file(path);
  // The order matters: the handle exists only after open, and owner and permissions are copied
  // from the old file, which stays at path until commit replaces it. A failure before that leaves
  // the old file as it was.
  const bool written = file.open(QIODevice::WriteOnly) && KeepOwnerAndGroup(path, file) &&
                       file.setPermissions(Permissions(path)) &&
                       file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                       file.commit();
  if (!written) why = path.toStdString() + " cannot be written: " + file.errorString().toStdString();
  return written;
}

TApiTokens::TApiTokens(const QString& path, QObject* parent)
    : QObject(parent), FPath(QFileInfo(path).absoluteFilePath()) {
  // A file that does not exist yet cannot be watched; its creation shows only as a change of the
  // folder.
  FWatcher.addPath(QFileInfo(path).absolutePath());
  connect(&FWatcher, &QFileSystemWatcher::fileChanged, this, &TApiTokens::Reload);
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (Stamp(FPath) != FStamp) Reload();
  });
  Reload();
}

void TApiTokens::Reload() {
  // A file replaced whole is a new file to watch.
  if (QFileInfo::exists(FPath) && !FWatcher.files().contains(FPath)) FWatcher.addPath(FPath);
  // Taken before the read: a write falling between the two leaves an older stamp, so the folder's
  // next notice rereads the file. A stamp taken afterwards could hide that write.
  FStamp = Stamp(FPath);
  std::string why;
  if (ReadTokenFile(FPath, FTokens, why)) {
    FProblem.clear();
    return;
  }
  // Parsing may have stopped halfway, with earlier entries already in the list.
  FTokens.clear();
  // The same problem is logged once however many notices arrive; a good read clears FProblem, so
  // it is logged anew if it returns.
  if (why == FProblem) return;
  FProblem = why;
  WriteErrorLog("API: " + why + "; no token is accepted until it is mended");
}

std::optional<TApiClient> TApiTokens::Check(const std::string& token) const {
  const TApiToken* found = nullptr;
  for (const TApiToken& entry : FTokens) {
    const QByteArray expected = QByteArray::fromHex(QByteArray::fromStdString(entry.Hash));
    const QByteArray actual = Digest(entry.Salt, token);
    // Starting at 1 keeps digests of unequal length from matching. Differences are gathered
    // without an early exit, so the time taken does not tell how many leading bytes agreed.
    unsigned char difference = expected.size() == actual.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size() && i < actual.size(); ++i)
      difference |= static_cast<unsigned char>(expected[i] ^ actual[i]);
    // The loop goes on after a match, for the same reason; were two entries to match, the later
    // would win.
    if (difference == 0) found = &entry;
  }
  if (!found) return std::nullopt;
  TApiClient client;
  client.Name = found->Name;
  client.Print = found->Print;
  client.Commands = found->Commands;
  client.Read = found->Read;
  return client;
}

}  // namespace tillora
