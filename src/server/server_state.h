#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "doc_line.h"

namespace tillora {

inline constexpr int kPointCount = 10;

// What the request server knows between events: the document lines of each point, the pending
// print requests (one digit each, head first) and the document being printed.
struct TServerState {
  std::array<std::vector<TDocLine>, kPointCount> FBuffers;
  std::string FPrintQueue;
  bool FPrinting = false;
  int32_t FDocNumber = 0;
  std::string FLastDocId;
};

}  // namespace tillora
