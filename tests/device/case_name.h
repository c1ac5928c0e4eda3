#pragma once

#include <cctype>
#include <string>

namespace tillora::test {

// A table row's name as GoogleTest accepts it: letters, digits and underscores.
inline std::string CaseName(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace tillora::test
