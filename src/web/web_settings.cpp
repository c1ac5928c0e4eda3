// Reading section [Web] of the settings.
#include "web/web_settings.h"

#include <charconv>
#include <fstream>

namespace tillora {
namespace {

// ReadNumber, ReadPassword and ReadTls share one contract: true means the value can be used or was
// not given, false means why holds text for the operator. The values go straight into the caller's
// struct as they are read.
constexpr const char* kSection = "Web";

// A whole decimal number within [low, high], or the default when the key is absent.
bool ReadNumber(const TIniFile& settings, const char* key, int low, int high, int& value, std::string& why) {
  // An absent key leaves value untouched, so the default is whatever the caller's struct already
  // holds, such as 300 for AnswerSeconds.
  if (!settings.ValueExists(kSection, key)) return true;
  const std::string text = settings.ReadString(kSection, key, "");
  int number = 0;
  // from_chars stops at the first character that is no digit and still reports success, so the
  // check of end is what refuses trailing text: 8080x gives 8080 with end at the x. An empty value
  // or one too large for int comes back in error.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    why = "[Web] " + std::string(key) + "=" + text + " is not a whole number from " + std::to_string(low) + " to " +
          std::to_string(high);
    return false;
  }
  value = number;
  return true;
}

// The password file's first line, without its line end and surrounding blanks.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& why) {
  std::ifstream file(path, std::ios::binary);
  // An entirely empty file fails in getline and is told as unreadable; one whose first line is
  // blank gets past here and is told as holding no password.
  if (!file || !std::getline(file, password)) {
    why = "[Web] PasswordFile=" + path + " cannot be read";
    return false;
  }
  // The file is read in binary mode, so a CRLF line end leaves its \r on the line. Blanks inside
  // the password stay.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!password.empty() && blank(password.back())) password.pop_back();
  size_t start = 0;
  while (start < password.size() && blank(password[start])) ++start;
  password.erase(0, start);
  if (password.empty()) {
    why = "[Web] PasswordFile=" + path + " holds no password on its first line";
    return false;
  }
  return true;
}

bool ReadPassword(const TIniFile& settings, TWebSettings& web, std::string& why) {
  web.Password = settings.ReadString(kSection, "Password", "");
  const std::string file = settings.ReadString(kSection, "PasswordFile", "");
  if (file.empty()) return true;
  if (!web.Password.empty()) {
    why = "[Web] Password and [Web] PasswordFile are both set: keep one";
    return false;
  }
  return ReadPasswordFile(file, web.Password, why);
}

// HTTPS needs both files; each is read when the page starts.
bool ReadTls(const TIniFile& settings, TWebSettings& web, std::string& why) {
  web.Certificate = settings.ReadString(kSection, "Certificate", "");
  web.Key = settings.ReadString(kSection, "Key", "");
  // Equal emptiness covers both accepted cases, neither file and both files; past this line
  // exactly one is set.
  if (web.Certificate.empty() == web.Key.empty()) return true;
  why = web.Certificate.empty() ? "[Web] Key is set without a [Web] Certificate"
                                : "[Web] Certificate is set without a [Web] Key";
  return false;
}

}  // namespace

bool ReadWebSettings(const TIniFile& settings, TWebSettings& web, std::string& why) {
  if (!ReadNumber(settings, "Port", 0, 65535, web.Port, why)) return false;
  if (!ReadNumber(settings, "AnswerSeconds", 0, 86400, web.AnswerSeconds, why)) return false;
  if (!ReadNumber(settings, "MaxConnections", 1, 1000, web.MaxConnections, why)) return false;
  if (!ReadNumber(settings, "HeaderSeconds", 1, 3600, web.HeaderSeconds, why)) return false;
  if (!ReadNumber(settings, "IdleSeconds", 1, 86400, web.IdleSeconds, why)) return false;
  if (!ReadTls(settings, web, why)) return false;
  if (!ReadPassword(settings, web, why)) return false;
  if (!ReadNumber(settings, "MaxConnections", 1, 1000, web.MaxConnections, why)) return false;
  if (!ReadNumber(settings, "HeaderSeconds", 1, 3600, web.HeaderSeconds, why)) return false;
  if (!ReadNumber(settings, "IdleSeconds", 1, 86400, web.IdleSeconds, why)) return false;
  if (!ReadTls(settings, web, why)) return false;
  if (!ReadPassword(settings, web, why)) return false;
  const std::string bind = settings.ReadString(kSection, "Bind", "127.0.0.1");
  // setAddress takes a literal IPv4 or IPv6 address and looks up no names, so Bind=localhost is
  // refused.
  if (!web.Bind.setAddress(QString::fromStdString(bind))) {
    why = "[Web] Bind=" + bind + " is not an IP address";
    return false;
  }
  if (web.Port != 0 && !web.Bind.isLoopback() && web.Password.empty()) {
    why = "[Web] Bind=" + bind + " opens the page to the network: it needs a [Web] Password";
    return false;
  }
  return true;
}

}  // namespace tillora
