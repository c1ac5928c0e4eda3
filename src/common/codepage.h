// The code pages of the program's texts: 1251 inside, 866 for the Mercury register, UTF-8 at the screen.
#pragma once

#include <string>
#include <string_view>

namespace tillora {

// The program keeps every text as code page 1251 bytes; these are the only conversions.
// Our own tables: every control byte stays where it is.
std::string Cp1251ToUtf8(std::string_view text);
// Characters that code page 1251 lacks, and malformed UTF-8, become '?'.
std::string Utf8ToCp1251(std::string_view text);
// The OEM code page the Mercury register prints in.
std::string Cp1251ToCp866(std::string_view text);
bool IsValidUtf8(std::string_view text);

// A byte of a point's text as people see it in the journals, on the console and in the panes:
// control bytes are blanks, so that a NUL stops no journal reader and no escape sequence reaches
// the operator's terminal.
inline char ShownByte(char c) { return static_cast<unsigned char>(c) < 0x20 ? ' ' : c; }

// A Russian literal of the source (UTF-8) as the program's own code page 1251 text.
inline std::string Ru(std::string_view utf8) { return Utf8ToCp1251(utf8); }

}  // namespace tillora
