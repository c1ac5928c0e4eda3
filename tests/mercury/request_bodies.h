#pragma once

#include <string>

#include "common/currency.h"

// The bodies of the register's requests as the register reads them, written out byte by byte for
// the tests to compare the driver's frames with.
namespace tillora::test {

inline TCurrency Money(const char* text) { return StrToCurr(text, '.'); }

inline std::string Padded(std::string text, size_t width, char fill) {
  if (text.size() < width) text.append(width - text.size(), fill);
  return text;
}

// A request frame's body: without STX, the two checksum characters and ETX.
inline std::string Body(const std::string& request) { return request.substr(1, request.size() - 4); }

// A requisite block: code, attributes, column, row, six NULs, the value, NUL.
inline std::string Req(const std::string& code, const std::string& attributes, const std::string& column,
                       const std::string& row, const std::string& value) {
  return code + '\0' + attributes + '\0' + column + '\0' + row + std::string(6, '\0') + value + '\0';
}
inline std::string TextReq(const std::string& code, const std::string& column, const std::string& row,
                           const std::string& text = "") {
  return Req(code, "1000", column, row, Padded(text, 40, ' '));
}
// The item requisite (code 11).
inline std::string Item(const std::string& department, const std::string& quantity, const std::string& price) {
  using namespace std::string_literals;
  return "11\0" "1002\0" "0\0\0" "1\0\0\0"s + department + "\0\0" "0"s + std::string(12, '\0') +
         Padded(quantity, 11, '\0') + '\0' + Padded(price, 11, '\0') + '\0' + "     " + '\0';
}

}  // namespace tillora::test
