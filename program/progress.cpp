#include "program/progress.hpp"

#include "host/console.hpp"
#include "program/messages.hpp"

namespace reconv {
namespace {

constexpr std::chrono::milliseconds kQuietStart{1000};  // short work shows nothing
constexpr std::chrono::milliseconds kBetweenUpdates{250};

}  // namespace

Progress::Progress(const DataFileKind& kind, std::uint64_t total) noexcept
    : kind_(kind), total_(total), next_(Clock::now() + kQuietStart) {}

Progress::~Progress() {
    if (shown_) console::erase_progress();
}

void Progress::at(std::uint64_t done) noexcept {
    if (!console::progress_shown()) return;
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + kBetweenUpdates;
    try {
        console::progress(messages::progress(kind_, done, total_));
        shown_ = true;
    } catch (...) {
        // No memory for a sign of life: the work goes on without it.
    }
}

}  // namespace reconv
