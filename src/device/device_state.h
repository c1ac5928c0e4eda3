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
  // The register's last document number as last read (by the state check, a closing, a query),
  // without a request of its own; -1 when unknown, or when the register has done something since
  // that may have numbered a document without our reading it.
  int32_t FKnownDocNumber = -1;
  int32_t FLastErrorCode = 0;  // the register's own code in the last result report, 0 for a success
  const TIniFile* FSettings = nullptr;  // lent by FRSetup, owned by the main window
  int32_t FDocLineNo = 0;       // running line of the Mercury automation driver's fiscal document
  bool FFiscalDocOpen = false;  // a Mercury automation fiscal document is open
  std::string FCashierName;     // typed at the last shift opening (code page 1251); empty: none
};

}  // namespace tillora
