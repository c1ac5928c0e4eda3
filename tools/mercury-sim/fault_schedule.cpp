/*
 * Turns the text of fault entries into a schedule and picks, request by request, the fault to
 * play. Add splits an entry into a kind and its key-value pairs, has SetKey check them, and stores
 * the entry only once the whole text has passed; a refusal throws by way of Bad. Next runs each
 * request letter past the stored entries, whose Seen and Hits counters carry the state from call
 * to call.
 */
#include "tools/mercury-sim/fault_schedule.h"

#include <charconv>
#include <map>
#include <stdexcept>

namespace tillora::sim {
namespace {

const std::map<std::string, TFaultKind> kKinds = {
    {"silent", TFaultKind::Silent},     {"drop", TFaultKind::Drop},   {"garble", TFaultKind::Garble},
    {"checksum", TFaultKind::Checksum}, {"delay", TFaultKind::Delay}, {"flood", TFaultKind::Flood},
    {"alarm", TFaultKind::Alarm},       {"ackalarm", TFaultKind::AckAlarm}, {"hangup", TFaultKind::HangUp},
};

std::invalid_argument Bad(const std::string& entry, const std::string& why) {
  return std::invalid_argument("--fault " + entry + ": " + why);
}

int Number(const std::string& entry, const std::string& key, const std::string& text, int base = 10) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it cannot use, so "12x" leaves end short of the text;
  // an empty text or a number too large for int shows in error.
  if (error != std::errc() || end != text.data() + text.size() || value < 0)
    throw Bad(entry, key + " wants a whole number, not \"" + text + "\"");
  return value;
}

double Probability(const std::string& entry, const std::string& text) {
  size_t used = 0;
  double value = -1;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
  }
  // When stod throws, value is still -1, so the range test refuses even an empty text, where used
  // equals the size.
  if (used != text.size() || value < 0 || value > 1) throw Bad(entry, "rate wants a number from 0 to 1");
  return value;
}

void SetKey(TFault& fault, const std::string& entry, const std::string& key, const std::string& value) {
  if (key == "on") {
    if (value.empty()) throw Bad(entry, "on wants command letters");
    fault.Letters = value;
  } else if (key == "after") {
    fault.After = Number(entry, key, value);
  } else if (key == "count") {
    fault.Count = Number(entry, key, value);
  } else if (key == "rate") {
    fault.Rate = Probability(entry, value);
  } else if (key == "ms" && (fault.Kind == TFaultKind::Delay || fault.Kind == TFaultKind::Flood ||
                             fault.Kind == TFaultKind::HangUp)) {
    fault.Ms = Number(entry, key, value);
  } else if (key == "status" && (fault.Kind == TFaultKind::Alarm || fault.Kind == TFaultKind::AckAlarm)) {
    fault.Status = Number(entry, key, value, 16);
    // "6C" parses to 108. "6" and "100" parse too but are refused here, which keeps Status within
    // one byte.
    if (value.size() != 2) throw Bad(entry, "status wants two hexadecimal digits");
  } else {
    throw Bad(entry, "no key \"" + key + "\" for this kind");
  }
}

}  // namespace

void TFaultSchedule::Add(const std::string& entry) {
  size_t comma = entry.find(',');
  auto kind = kKinds.find(entry.substr(0, comma));
  if (kind == kKinds.end()) throw Bad(entry, "no such kind (see --help)");
  TFault fault;
  fault.Kind = kind->second;
  while (comma != std::string::npos) {
    size_t next = entry.find(',', comma + 1);
    // In "silent,on=S,after=1" comma is 6 and next is 11, so the pair is the 11 - 6 - 1 = 4
    // characters "on=S".
    std::string pair = entry.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    size_t equals = pair.find('=');
    if (equals == std::string::npos) throw Bad(entry, "\"" + pair + "\" is no KEY=VALUE");
    SetKey(fault, entry, pair.substr(0, equals), pair.substr(equals + 1));
    comma = next;
  }
  if (fault.Kind == TFaultKind::Delay && fault.Ms < 0) throw Bad(entry, "delay wants ms=N");
  FEntries.push_back(TEntry{fault});
}

std::optional<TFault> TFaultSchedule::Next(char letter) {
  std::optional<TFault> taken;
  for (TEntry& entry : FEntries) {
    const TFault& fault = entry.Fault;
    if (!fault.Letters.empty() && fault.Letters.find(letter) == std::string::npos) continue;
    // Seen goes up even when an earlier entry has taken the request, so the loop must not break at
    // the first hit. With after=1 the first match gives 1 <= 1 and is left alone; the second gives
    // 2 and may be hit.
    if (++entry.Seen <= fault.After || taken) continue;
    if (fault.Count >= 0 && entry.Hits >= fault.Count) continue;
    if (!Draw(fault.Rate)) continue;
    ++entry.Hits;
    taken = fault;
  }
  return taken;
}

// The generator's raw output is the same on every platform, unlike the standard distributions.
bool TFaultSchedule::Draw(double rate) {
  if (rate >= 1.0) return true;
  // The generator yields 0 to 2^32 - 1, so the quotient lies in [0, 1): rate 0 never hits, and
  // 0.25 hits on outputs below 1073741824.
  return static_cast<double>(FRandom()) / 4294967296.0 < rate;
}

}  // namespace tillora::sim
