#include "valuefile/non_finite_text.hpp"

#include <array>
#include <cstddef>
#include <limits>

#include "numbers/number_writer.hpp"

namespace reconv {

bool is_non_finite_text(std::string_view piece) noexcept {
    // Asked of the writer itself, so that the texts have one home.
    constexpr double kNonFinite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
    for (const double value : kNonFinite) {
        std::array<char, kNumberTextMax> text;
        const std::size_t length = write_number(value, text.data());
        if (piece == std::string_view(text.data(), length)) return true;
    }
    return false;
}

}  // namespace reconv
