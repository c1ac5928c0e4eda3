#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tillora::sim {

// What a misbehaving register does with one request.
enum class TFaultKind {
  Silent,    // hears nothing: no action, no acknowledge, no answer
  Drop,      // acts, but the second half of its answer never arrives
  Garble,    // acts, but the result field of its answer arrives as "????"
  Checksum,  // acts and answers with a wrong checksum
  Lose,      // acts, but its answer never arrives (nor any acknowledge while it prints)
  Delay,     // acts and answers Ms milliseconds late, sending nothing meanwhile
  Flood,     // acts, then sends acknowledge bytes every 50 ms for Ms milliseconds (for good
             // without ms) before it answers
  Alarm,     // acts, then raises a printer alarm with Status; answers after a continue (0x04),
             // drops the answer after a cancel (0x01)
  AckAlarm,  // as Alarm, but the alarm comes in the same write right behind an acknowledge byte,
             // as a register at work sends it
  HangUp,    // hears nothing and closes its end of the line; back on a new line after Ms
             // milliseconds (never without ms)
};

// The kind's name as the command line spells it ("silent", "lose", ...).
const char* KindName(TFaultKind kind);

// One entry of the schedule, as given on the command line: KIND[,KEY=VALUE...].
struct TFault {
  TFaultKind Kind = TFaultKind::Silent;
  std::string Letters;  // the command letters it applies to; empty: every request
  int After = 0;        // matching requests left alone before it starts
  int Count = -1;       // requests it hits at most; -1: no end
  double Rate = 1.0;    // chance that a matching request in its window is hit
  int Ms = -1;          // Delay, Flood, HangUp: see the kinds; -1: not given
  int Status = 0x6C;    // Alarm, AckAlarm: the printer status byte (0x6C: out of paper)
};

// The faults of a run, drawn request by request. Every request (a frame, or the end of a printer
// pass-through) is offered to each entry in the order given; the first entry that hits takes it.
// Draws come from a generator seeded once, so a run with the same seed misbehaves the same way.
class TFaultSchedule {
 public:
  explicit TFaultSchedule(uint32_t seed = 1) : FRandom(seed) {}

  // Adds an entry; std::invalid_argument with a readable reason when the text is not one.
  void Add(const std::string& entry);
  bool Empty() const { return FEntries.empty(); }
  // Ends every entry: from now on each request is answered as a healthy register would.
  void Clear() { FEntries.clear(); }
  // The fault for the next request with this command letter, if any.
  std::optional<TFault> Next(char letter);

 private:
  struct TEntry {
    TFault Fault;
    int Seen = 0;  // matching requests so far
    int Hits = 0;
  };
  bool Draw(double rate);

  std::vector<TEntry> FEntries;
  std::mt19937 FRandom;
};

}  // namespace tillora::sim
