// What the emulator knows of each vendor's driver.
#pragma once

#include <string>
#include <vector>

namespace tillora {

// What the emulator knows of one vendor's driver: its ProgID, the members it has (any other is
// refused) and the properties that carry the last result and its description.
struct TRegisterProfile {
  std::string ProgId;
  std::string ResultMember;
  std::string DescriptionMember;
  std::vector<std::string> Members;
};

// Member names and ProgIDs compare without regard to case, as the platform's do.
std::string LowerName(const std::string& name);

// The profile registered under the ProgID (compared without regard to case), or nullptr.
const TRegisterProfile* FindRegisterProfile(const std::string& progId);

}  // namespace tillora
