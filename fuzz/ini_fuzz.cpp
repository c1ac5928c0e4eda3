// The settings reader: any file content parses, every read returns a value or the default, and
// the record of reads and the problem report hold for any content.
#include <string>

#include "common/ini_file.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  tillora::TIniFile ini = tillora::TIniFile::FromText(text);
  for (const char* section : {"Local", "FRCash", "Emulator"})
    for (const char* key : {"Port", "Type", "Baud", "Password", "RcHeader1"}) {
      ini.ReadString(section, key, "*");
      ini.ReadInteger(section, key, 7);
      ini.ReadInteger(section, key, 7, 0, 12);
    }
  tillora::SettingsProblems(ini, "; ");
  for (const tillora::TSettingKey& key : ini.Keys()) ini.Asked(key.Section, key.Key);
  return 0;
}
