// What the settings reader takes silently, found for --check-config.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"

namespace tillora {

// What the settings reader takes silently but a person most likely did not mean: a section or a
// key the server does not know (with the known name it looks like), a key written twice in a
// section (the first one counts), a value followed by a "; comment" (the reader keeps the comment
// as part of the value), and a file saved as UTF-16 (the reader sees no keys in it at all). One
// line of English text each (values UTF-8), in file order.
//
// `fileBytes` is the file as it stands on disk; `settings` the same file as the server read it,
// whose reads name the keys the server asked for besides the ones it reads later.
std::vector<std::string> LintSettings(std::string_view fileBytes, const TIniFile& settings);

// Every key the server reads at some point, by section ("Local", "FRCash", "Emulator", "Web").
// The emulator's "Set.<Member>" and "Fail.<Method>" keys are patterns and not listed.
const std::vector<std::pair<std::string, std::vector<std::string>>>& KnownSettings();

}  // namespace tillora
