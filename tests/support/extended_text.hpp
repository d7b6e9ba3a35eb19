// Extended values in test messages, and the extended value that exact arithmetic expects
// for a decimal text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "numbers/extended.hpp"
#include "support/exact.hpp"

namespace reconv::test {

// "+ 3FFF 8000000000000000": the sign, the biased exponent and the significand.
inline std::string describe(const Extended& x) {
    char text[48];
    std::snprintf(text, sizeof text, "%c %04X %016llX", x.is_negative() ? '-' : '+', x.biased_exponent(),
                  static_cast<unsigned long long>(x.significand()));
    return text;
}

// The exact value of `decimal_text` (as round_decimal_to_binary reads it) rounded once to
// 64 significant bits, halves to even; the exponent range is the caller's to check.
inline Extended extended_nearest_to(std::string_view decimal_text) {
    const Rounded r = round_decimal_to_binary(decimal_text, 64, RoundMode::half_even);
    if (r.significand.is_zero()) return Extended::from_parts(r.negative, 0, 0);
    return Extended::from_parts(r.negative, static_cast<std::uint16_t>(r.exponent + 63 + Extended::kBias),
                                r.significand.low_u64());
}

}  // namespace reconv::test
