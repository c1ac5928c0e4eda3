// The program-wide number format: the decimal and thousands separators and the display patterns.
#pragma once

#include <string>
#include <string_view>

#include "common/currency.h"
#include "common/wide_int.h"

namespace tillora {

// The program-wide decimal separator: the system's at start, "." for good once a point has sent a
// command frame. The thousands separator stays the system's.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
std::string ThousandSeparator();
void SetThousandSeparator(std::string separator);

// The platform's float patterns that the program uses: "0", "0.00", "0.000", "#0.00", and with
// grouping ",0.00", ",0.000". Rounds half away from zero to the pattern's places, writes the decimal
// separator in force and, with ",", groups thousands with the thousands separator.
std::string FormatFloat(std::string_view pattern, TCurrency value);
std::string FormatFloat(std::string_view pattern, long long integer);

using TWideRaw = TInt128;
// The same patterns for raw / 10^scale (scale 0 to 8): the exact product (scale 8) or difference
// (scale 4) of two amounts, which may lie far outside the currency's range.
std::string FormatFloatScaled(std::string_view pattern, TWideRaw raw, int scale);

}  // namespace tillora
