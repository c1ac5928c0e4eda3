#include "server_state.h"

#include <algorithm>

namespace tillora {

void TServerState::QueueRequest(int point) {
  FPrintQueue += static_cast<char>('0' + point);
  FRequests.push_back({point, FBuffers[point].size(), nullptr});
}

void TServerState::EmptyBuffer(int point) {
  std::shared_ptr<const std::vector<TDocLine>> kept;
  for (TPrintRequest& request : FRequests) {
    if (request.Point != point || request.Kept) continue;
    if (!kept) kept = std::make_shared<const std::vector<TDocLine>>(std::move(FBuffers[point]));
    request.Kept = kept;
  }
  FBuffers[point].clear();
}

std::vector<TDocLine> TServerState::HeadDocument() const {
  if (FRequests.empty()) return {};
  const TPrintRequest& head = FRequests.front();
  const std::vector<TDocLine>& lines = head.Kept ? *head.Kept : FBuffers[head.Point];
  return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(head.Lines, lines.size()))};
}

void TServerState::RemoveHead() {
  if (!FPrintQueue.empty()) FPrintQueue.erase(0, 1);
  if (!FRequests.empty()) FRequests.pop_front();
}

void TServerState::ClearQueue() {
  FPrintQueue.clear();
  FRequests.clear();
}

}  // namespace tillora
