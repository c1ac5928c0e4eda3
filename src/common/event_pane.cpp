// The lines of an event pane, bounded in count.
#include "common/event_pane.h"

namespace tillora {

int TEventPane::Add(std::string line, int limit) {
  FLines.push_back(std::move(line));
  int removed = 0;
  while (static_cast<long long>(FLines.size()) > limit && !FLines.empty()) {
    FLines.pop_front();
    ++removed;
  }
  return removed;
}

}  // namespace tillora
