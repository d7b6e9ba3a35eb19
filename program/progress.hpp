// A sign of life on long work: once a data file has taken more than a second, a line on
// the terminal shows how many of its records are done, a few times a second at most, and
// goes before the file's outcome line. Where standard error is no terminal nothing is
// ever written, and nothing is looked at but one flag.
#pragma once

#include <chrono>
#include <cstdint>

#include "records/data_files.hpp"

namespace reconv {

class Progress {
public:
    Progress(const DataFileKind& kind, std::uint64_t total) noexcept;
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of the records are done.
    void at(std::uint64_t done) noexcept;

private:
    using Clock = std::chrono::steady_clock;

    const DataFileKind& kind_;
    std::uint64_t total_;
    Clock::time_point next_;  // when the line may be shown or updated next
    bool shown_ = false;
};

}  // namespace reconv
