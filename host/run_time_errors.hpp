// Run-time errors that the programs store themselves rather than take from the host, named
// as the platform codes are (host/platform_codes.hpp), each with its short English text.
#pragma once

#include <string_view>

#include "host/named_number.hpp"

namespace reconv {

using RunTimeError = host::NamedNumber<unsigned>;

inline constexpr RunTimeError kShortWrite{101, "disk write error"};  // a write transferred fewer bytes than asked
inline constexpr RunTimeError kRealOverflow{205, "floating point overflow"};  // a value too large for a 6-byte real

inline constexpr RunTimeError kStoredRunTimeErrors[] = {kShortWrite, kRealOverflow};
static_assert(host::strictly_ascending(kStoredRunTimeErrors), "each error is named once, in order");

// The short English text of run-time error `number`; empty for one that is not stored here.
constexpr std::string_view stored_run_time_error_text(unsigned number) noexcept {
    return host::text_in(kStoredRunTimeErrors, number);
}

}  // namespace reconv
