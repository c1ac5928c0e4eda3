// The names and small texts the request server's journal lines share.
#pragma once

#include <string>

namespace tillora {

// The daily journals of the request server: requests and their outcome, and printing.
inline constexpr const char* kInJournal = "In";
inline constexpr const char* kOutJournal = "Out";

// Faults while a point's read is handled come from its connection, which is no named component.
inline constexpr const char* kConnectionSender = "TPointConnection";

// " (<point>)", as the pane and journal lines name a point.
inline std::string InParens(int point) { return " (" + std::to_string(point) + ")"; }

}  // namespace tillora
