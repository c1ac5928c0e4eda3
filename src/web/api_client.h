// The caller of an API request: the token's name, its rights, and the peer's address.
#pragma once

#include <string>

namespace tillora {

// The caller of an API request: the token's name and its rights, and the peer's address.
struct TApiClient {
  std::string Name;  // the token's name ("kassa-web")
  std::string Peer;  // the peer's address
  bool Print = false, Commands = false, Read = false;
};

}  // namespace tillora
