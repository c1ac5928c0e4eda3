#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "doc_line.h"

namespace tillora {

inline constexpr int kPointCount = 10;

// One queued print request: the document it asked for is the first `Lines` lines of its point's
// buffer as it stood then. When the point empties its buffer for a new document before the
// request's turn, the old lines are kept for it (once, shared by all its point's waiting
// requests), so that each receipt prints as it was sent and none prints twice.
struct TPrintRequest {
  int Point = 0;
  size_t Lines = 0;
  std::shared_ptr<const std::vector<TDocLine>> Kept;
};

// What the request server knows between events: the document lines of each point, the pending
// print requests (one digit each, head first) and the document being printed.
struct TServerState {
  std::array<std::vector<TDocLine>, kPointCount> FBuffers;
  std::string FPrintQueue;
  std::deque<TPrintRequest> FRequests;  // one per digit of FPrintQueue, in the same order
  bool FPrinting = false;
  int32_t FDocNumber = 0;
  std::string FLastDocId;

  void QueueRequest(int point);
  // Empties a point's buffer; the requests still waiting for its lines keep them.
  void EmptyBuffer(int point);
  // The document of the request at the head; nothing for a digit queued without a request.
  std::vector<TDocLine> HeadDocument() const;
  void RemoveHead();
  void ClearQueue();
};

}  // namespace tillora
