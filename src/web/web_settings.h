// Section [Web] of the settings: the operator's web page.
#pragma once

#include <string>

#include <QHostAddress>

#include "common/ini_file.h"

namespace tillora {

// Section [Web] of the settings: the operator's web page.
struct TWebSettings {
  int Port = 0;  // 0: no web page
  QHostAddress Bind = QHostAddress::LocalHost;
  std::string Password;  // empty: none
  int AnswerSeconds = 300;
};

// Reads [Web]. False, with the reason, when a value cannot be used or the page would be open to
// the network without a password; the page then stays off.
bool ReadWebSettings(const TIniFile& settings, TWebSettings& web, std::string& why);

}  // namespace tillora
