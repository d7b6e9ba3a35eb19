// A number that the programs report, with its name in the code and its short English text
// beside it: the platform codes and the run-time errors are tables of these. Everything
// here is constexpr and allocates nothing, so that the fatal path may read the texts from
// a signal handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace reconv::host {

template <typename Number>
struct NamedNumber {
    Number number;
    std::string_view text;

    // Stands for its number wherever one is taken: returned, compared, a case label.
    constexpr operator Number() const noexcept { return number; }
};

// The text of `number` in `table`; empty for a number the table does not name.
template <typename Number, std::size_t size>
constexpr std::string_view text_in(const NamedNumber<Number> (&table)[size], Number number) noexcept {
    for (const NamedNumber<Number>& row : table)
        if (row.number == number) return row.text;
    return {};
}

// Whether each number of `table` is larger than the one before it: no number is named twice.
template <typename Number, std::size_t size>
constexpr bool strictly_ascending(const NamedNumber<Number> (&table)[size]) noexcept {
    for (std::size_t i = 1; i < size; ++i)
        if (!(table[i - 1].number < table[i].number)) return false;
    return true;
}

}  // namespace reconv::host
