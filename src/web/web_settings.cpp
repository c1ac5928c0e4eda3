// Reading section [Web] of the settings.
#include "web/web_settings.h"

#include <charconv>

namespace tillora {
namespace {

constexpr const char* kSection = "Web";

// A whole decimal number within [low, high], or the default when the key is absent.
bool ReadNumber(const TIniFile& settings, const char* key, int low, int high, int& value, std::string& why) {
  if (!settings.ValueExists(kSection, key)) return true;
  const std::string text = settings.ReadString(kSection, key, "");
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    why = "[Web] " + std::string(key) + "=" + text + " is not a whole number from " + std::to_string(low) + " to " +
          std::to_string(high);
    return false;
  }
  value = number;
  return true;
}

}  // namespace

bool ReadWebSettings(const TIniFile& settings, TWebSettings& web, std::string& why) {
  if (!ReadNumber(settings, "Port", 0, 65535, web.Port, why)) return false;
  if (!ReadNumber(settings, "AnswerSeconds", 0, 86400, web.AnswerSeconds, why)) return false;
  web.Password = settings.ReadString(kSection, "Password", "");
  const std::string bind = settings.ReadString(kSection, "Bind", "127.0.0.1");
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
