// The one rounding rule of the numbers room: to nearest, halves to even.
#pragma once

namespace reconv {

// `kept` is a value cut short, `rest` what was cut off and `half` half a unit of the
// last kept digit, in the same units as `rest`: kept, or kept + 1 when the cut-off part
// lies above the half, or on it with an odd `kept`. A carry out of `kept` is the
// caller's. Computed without branches, since which side of the half the rest lies on
// is as good as random.
template <class Kept, class Rest>
constexpr Kept round_half_to_even(Kept kept, Rest rest, Rest half) noexcept {
    const bool above_half = rest > half;
    const bool at_half = rest == half;
    const bool odd = (kept & 1) != 0;
    return kept + static_cast<Kept>(above_half | (at_half & odd));
}

}  // namespace reconv
