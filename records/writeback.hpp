// What a program writes to a new file, handed to the device a stretch at a time. Left
// alone, the host keeps the whole new file in its cache and writes it only when its owner
// syncs it, so the program would sit idle for all of it at the end; asking for each
// finished stretch to go to disk now lets the device work while the program goes on. Only
// a hint: the sync still decides, and reports any failure.
#pragma once

#include <cstdint>

#include "host/host.hpp"

namespace reconv {

class Writeback {
public:
    // How much written data is handed to the device at a time, long before the sync.
    static constexpr std::uint64_t kStretch = 4 * 1024 * 1024;

    explicit Writeback(host::Handle file) noexcept : file_(file) {}
    // `bytes` more were written behind those before.
    void written(std::uint64_t bytes) noexcept {
        written_ += bytes;
        if (written_ - handed_over_ < kStretch) return;
        host::start_writeback(file_, handed_over_, written_ - handed_over_);
        handed_over_ = written_;
    }

private:
    host::Handle file_;
    std::uint64_t written_ = 0;      // bytes the file holds so far
    std::uint64_t handed_over_ = 0;  // where the data not yet handed to the device begins
};

}  // namespace reconv
