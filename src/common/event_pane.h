// The lines of one event pane, which every front-end draws its own way.
#pragma once

#include <deque>
#include <string>

namespace tillora {

// The lines of one event pane. The front-ends keep one per pane and draw it.
class TEventPane {
 public:
  // Appends the line, then removes first lines while more than `limit` remain (none stays with a
  // limit of 0 or less). Returns how many first lines were removed.
  int Add(std::string line, int limit);
  void Clear() { FLines.clear(); }
  const std::deque<std::string>& Lines() const { return FLines; }

 private:
  std::deque<std::string> FLines;
};

}  // namespace tillora
