// 128-bit integers for exact money arithmetic: the compiler's own where it has them, else Boost's.
#pragma once

// A 32-bit target (the COM emulator DLL's 32-bit build) has no __int128: Boost's fixed-width
// integers stand in. They keep a sign and a magnitude, so the code that uses these types stays
// off bit operations on negative values. TILLORA_BOOST_INT128 picks them anywhere, for the tests.
#if defined(__SIZEOF_INT128__) && !defined(TILLORA_BOOST_INT128)
namespace tillora {
__extension__ using TInt128 = __int128;
__extension__ using TUInt128 = unsigned __int128;
}  // namespace tillora
#else
#include <boost/multiprecision/cpp_int.hpp>
namespace tillora {
using TInt128 = boost::multiprecision::int128_t;
using TUInt128 = boost::multiprecision::uint128_t;
}  // namespace tillora
#endif
