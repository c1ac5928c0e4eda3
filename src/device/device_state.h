// The adapter's fields, shared by the adapter and its kind's class.
#pragma once

#include <cstdint>
#include <string>

#include "common/ini_file.h"

namespace tillora {

// The adapter's own fields, shared by the adapter and the class of its device kind. The driver
// itself (FDriver, FMercury) belongs to the kind's class.
struct TDeviceState {
  std::string FKind;            // the device kind exactly as passed at construction
  uint8_t FLineWidth = 0;       // characters per line in normal print; set by FRSetup
  uint8_t FWideLineWidth = 0;   // characters per line in double-width print; set by FRSetup
  uint8_t FAddItemByte = 0;     // never assigned: the Mercury driver's AddItem takes it by reference
  bool FDriverBound = false;
  int32_t FLastDocNumber = 0;   // -1 when the register cannot report it
  const TIniFile* FSettings = nullptr;  // lent by FRSetup, owned by the main window
  int32_t FDocLineNo = 0;       // running line of the Mercury automation driver's fiscal document
  bool FFiscalDocOpen = false;  // a Mercury automation fiscal document is open
};

}  // namespace tillora
