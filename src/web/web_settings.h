// Section [Web] of the settings: the operator's web page.
#pragma once

#include <string>

#include <QHostAddress>

#include "common/ini_file.h"
#include "web/api_settings.h"

namespace tillora {

// Section [Web] of the settings: the operator's web page.
struct TWebSettings {
  int Port = 0;  // 0: no web page
  QHostAddress Bind = QHostAddress::LocalHost;
  std::string Password;  // empty: none, and the page only shows
  int AnswerSeconds = 300;
  int MaxConnections = 32;
  int HeaderSeconds = 10;
  int IdleSeconds = 60;
  std::string Certificate;  // PEM files; with both, the page speaks HTTPS only
  std::string Key;
  TApiSettings Api;  // the receipt API under /api/v1/, served beside the page
};

// Reads [Web], the password from PasswordFile when that is set. False, with the reason, when a
// value cannot be used or the page would be open to the network without a password; the page
// then stays off.
bool ReadWebSettings(const TIniFile& settings, TWebSettings& web, std::string& why);

}  // namespace tillora
