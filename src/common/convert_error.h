// The conversion error: a text that is not the number it should be.
#pragma once

#include <stdexcept>
#include <string>

namespace tillora {

// A text that is not the number it should be, or a number outside the range of its type.
// Raised by the conversions and caught where a request or a button is handled.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tillora
