// A line built in place, without allocating: the fatal path builds its lines with it, in
// a signal handler as well. Text beyond its capacity is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reconv::host {

template <std::size_t Capacity>
class FixedText {
public:
    FixedText& put(std::string_view text) noexcept {
        for (const char c : text) {
            if (size_ == Capacity) break;
            text_[size_++] = c;
        }
        return *this;
    }
    FixedText& put_decimal(std::uint64_t value) noexcept {
        char digits[20];
        std::size_t n = 0;
        do digits[n++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (n > 0 && size_ < Capacity) text_[size_++] = digits[--n];
        return *this;
    }
    FixedText& put_hex8(std::uint32_t value) noexcept {
        for (int shift = 28; shift >= 0 && size_ < Capacity; shift -= 4)
            text_[size_++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
        return *this;
    }

    std::string_view view() const noexcept { return {text_, size_}; }

private:
    char text_[Capacity];
    std::size_t size_ = 0;
};

}  // namespace reconv::host
