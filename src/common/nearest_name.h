// The known name a misspelt one looks like.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tillora {

// The known name that `name` most likely misspells (a letter missing, added, changed, or two
// letters swapped, in any letter case), or empty when none is close enough or `name` is itself
// one of them. Long names allow two slips, short ones one.
std::string NearestName(std::string_view name, const std::vector<std::string>& known);

}  // namespace tillora
