// Run-time error numbers that the programs store themselves rather than take from the host.
#pragma once

namespace reconv {

inline constexpr unsigned kShortWrite = 101;    // a write transferred fewer bytes than asked
inline constexpr unsigned kRealOverflow = 205;  // a value too large for a 6-byte real

}  // namespace reconv
