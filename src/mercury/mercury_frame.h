// The bytes of the Mercury register's requests and answers: pure functions, no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/currency.h"

// The bytes of the register's requests: pure functions, no state.
namespace tillora::mercury {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char NUL = 0x00;
constexpr char ACK = 0x06;      // the register is still working
constexpr char ALARM = 0x05;    // a printer alarm, two hexadecimal digits of status follow
constexpr char CONTINUE = 0x04; // our reply to an alarm: retry
constexpr char CANCEL = 0x01;   // our reply to an alarm: give up
constexpr char ESC = 0x1B;

// The width of a requisite's value field.
constexpr size_t kValueWidth = 40;

// value in decimal, at least width digits with leading zeros.
std::string Digits(unsigned value, int width);

// The two checksum characters that end a request: the last two of the four hexadecimal digits
// of the 16-bit byte sum of the body.
std::string FrameBcc(std::string_view fourDigitBcc);

// A text requisite value: the text padded with spaces to the value width (a longer text is kept).
std::string SpacePadded(std::string_view text);
// An amount requisite value: the text padded with NUL bytes to the value width.
std::string NulPadded(std::string_view text, size_t width = kValueWidth);

// One requisite block of 61 bytes: code, attributes, column, row, six NULs, the 40-byte value.
std::string Requisite(std::string_view code, std::string_view attributes, std::string_view column,
                      std::string_view row, std::string_view value);
// The item requisite (code 11). Its fields grow with longer texts; nothing is cut.
std::string ItemRequisite(std::string_view department, std::string_view quantity,
                          std::string_view price);

// |quantity| with up to three decimals, no trailing zeros, "." ("2.5", "1", "0.125").
std::string QuantityText(TCurrency quantity);
// An amount with two decimals, "." and a minus sign when negative ("12.50", "-3.00").
std::string AmountText(TCurrency amount);

// Reads length hexadecimal digits (either case) from text at a 1-based position.
bool ReadHex(std::string_view text, size_t position, size_t length, int32_t& value);
// Reads a plain decimal number; false for an empty text or anything but digits.
bool ReadDecimal(std::string_view text, int32_t& value);

}  // namespace tillora::mercury
