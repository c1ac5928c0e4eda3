// Section [Api] of the settings: who may call the receipt API from a browser, and where its
// tokens are kept.
#pragma once

#include <string>
#include <vector>

#include <QString>

#include "common/ini_file.h"

namespace tillora {

inline constexpr const char* kDefaultTokenFile = "tillora-tokens.ini";

struct TApiSettings {
  // Exact origins ("https://pos.example.org") whose pages may call the API; none by default.
  std::vector<std::string> AllowedOrigins;
  QString TokenFile = kDefaultTokenFile;
};

// Reads [Api]: AllowedOrigins (origins separated by blanks or commas, each scheme://host[:port]
// with http or https) and TokenFile (default tillora-tokens.ini; a relative path is taken from
// the settings file's folder). False, with the reason, for a value that cannot be used.
bool ReadApiSettings(const TIniFile& settings, const QString& settingsPath, TApiSettings& api, std::string& why);

// The tokens file of the settings at `settingsPath` (the file need not exist).
QString TokenFilePath(const TIniFile& settings, const QString& settingsPath);

}  // namespace tillora
