// The register's link failed: the error the adapter hands the server for a port that went away.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tillora {

// The register cannot be reached over its link: its serial port cannot be opened, or a write to it
// does not go out. SystemText is the system's own words for the cause, when known. The adapter
// raises it for its kinds' own port errors, so that the server needs to know no driver.
class ERegisterLink : public std::runtime_error {
 public:
  explicit ERegisterLink(const std::string& message, std::string systemText = {})
      : std::runtime_error(message), FSystemText(std::move(systemText)) {}
  const std::string& SystemText() const { return FSystemText; }

 private:
  std::string FSystemText;
};

}  // namespace tillora
