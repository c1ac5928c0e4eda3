// The document line record and the line command codes of the point protocol.
#pragma once

#include <cstdint>
#include <string>

#include "common/currency.h"

namespace tillora {

// Line command codes of the point protocol.
enum TLineCommand : uint32_t {
  kNewDocument = 0,
  kTextLine = 1,
  kSaleLine = 2,
  kReturnLine = 3,
  kCloseReceipt = 4,
  kCutPaper = 5,
  kOpenDrawer = 6,
  kCustomerPhone = 7,
  kCustomerEmail = 8,
  kKeepAlive = 254,
  kPrintRequest = 255,
};

// One parsed request line; kept by value in the point's document buffer.
struct TDocLine {
  static constexpr size_t kLineTextLength = 36;

  int32_t Point = 0;
  int32_t LineId = 0;  // 0 for batch lines
  int32_t Command = 0;
  int32_t Wide = 0;
  int32_t Department = 0;
  std::string LineText;  // at most kLineTextLength bytes
  TCurrency Quantity;
  TCurrency Price;
  int32_t TaxGroup = 0;
  int32_t PayType = 0;
  uint8_t CheckByte = 0;

  friend bool operator==(const TDocLine&, const TDocLine&) = default;
};

}  // namespace tillora
