/*
 * Builds adapters on the emulated driver, clearing its trace before handing them over so that a
 * test sees just its own calls, and reads the error journal back as text lines.
 */
#include "tests/device/device_fixture.h"

#include <fstream>
#include <sstream>

#include "common/codepage.h"

namespace tillora::test {
namespace {

constexpr size_t kStampWidth = 17;  // " DD/MM | hh:mm | "

}  // namespace

std::unique_ptr<TVariantPrint> DeviceTest::Make(const std::string& kind) {
  auto adapter = std::make_unique<TVariantPrint>(kind, FEmulator->Factory());
  FEmulator->ClearTrace();
  return adapter;
}

std::unique_ptr<TVariantPrint> DeviceTest::MakeSetUp(const std::string& kind, const std::string& frCash) {
  FSettings = TIniFile::FromText("[FRCash]\n" + frCash);
  auto adapter = Make(kind);
  adapter->FRSetup(FSettings);
  FEmulator->ClearTrace();
  return adapter;
}

TLines DeviceTest::ErrorsLog() const {
  std::ifstream file("errors.log", std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  while (!text.empty() && text.back() == '\0') text.pop_back();
  TLines lines;
  size_t start = 0;
  // A missing file yields no lines, and a tail without CR LF is dropped. Each line must hold at
  // least the 17 stamp bytes, or the length would wrap below zero.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(Cp1251ToUtf8(text.substr(start + kStampWidth, end - start - kStampWidth)));
  return lines;
}

}  // namespace tillora::test
