#include "scanner/decimal_copy.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "records/record_layout.hpp"

namespace reconv {
namespace {

// A store that goes to memory without taking the line into this core's caches, where the
// processor has one: the line is a worker's to read next, its old content is of no use
// here, and taking it would first take it back from the worker that read it last. The
// sanitizers see only ordinary stores.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void store_streaming(std::uint8_t* at, std::uint64_t bits) noexcept {
    __builtin_ia32_movnti64(reinterpret_cast<long long*>(at), static_cast<long long>(bits));
}
// Orders the streaming stores before the stores that publish them.
void end_streaming() noexcept { __builtin_ia32_sfence(); }
#else
void store_streaming(std::uint8_t* at, std::uint64_t bits) noexcept { std::memcpy(at, &bits, sizeof bits); }
void end_streaming() noexcept {}
#endif

// The last record first: the read has just passed its records through this core's caches,
// which still hold its end, and taking the front first would push the end out before it is
// reached. The kind's figures are held in locals, which the stores cannot alias.
// Measured on the node file of 512 MiB, beside three workers: 1.6 ms against 4 to 7 ms for
// ordinary stores from the first record on, and 1.7 ms with no worker at all.
template <std::size_t Columns>
void copy_backwards(std::size_t record_size, const std::array<std::size_t, kMaxColumns>& offsets,
                    const std::uint8_t* records, std::size_t count, std::uint8_t* decimals) noexcept {
    std::array<std::size_t, Columns> at;
    std::copy_n(offsets.begin(), Columns, at.begin());
    const std::uint8_t* record = records + count * record_size;
    std::uint8_t* decimal = decimals + count * Columns * kDoubleWidth;
    while (record != records) {
        record -= record_size;
        decimal -= Columns * kDoubleWidth;
        for (std::size_t column = 0; column < Columns; ++column) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, record + at[column], sizeof bits);
            store_streaming(decimal + column * kDoubleWidth, bits);
        }
    }
    end_streaming();
}

// One for each count of columns a kind may have.
template <std::size_t... Less>
constexpr auto copies_by_columns(std::index_sequence<Less...>) noexcept {
    return std::array{&copy_backwards<Less + 1>...};
}
constexpr auto kCopies = copies_by_columns(std::make_index_sequence<kMaxColumns>{});

}  // namespace

void copy_decimals(const DataFileKind& kind, const std::uint8_t* records, std::size_t count,
                   std::uint8_t* decimals) noexcept {
    kCopies[kind.columns - 1](kind.old_record_size, kind.old_decimal_offsets, records, count, decimals);
}

}  // namespace reconv
