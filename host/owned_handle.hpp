// A handle that closes itself: the one owner of an open file or directory. close() closes
// it once and reports the host's answer, which a file that was written must hear; one
// that is dropped unclosed is closed without a word, so an early return leaks nothing.
// Holding nothing, close() does nothing and reports success, so that a run of opens of
// which some failed closes its files without a test for each.
#pragma once

#include "host/host.hpp"

namespace reconv::host {

class OwnedHandle {
public:
    OwnedHandle() noexcept = default;
    explicit OwnedHandle(Handle handle) noexcept : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept;
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle();

    Handle get() const noexcept { return handle_; }
    bool is_open() const noexcept { return handle_ != kNoHandle; }

    // Where an open puts its new handle, taking the place of what this one held.
    Handle& receive() noexcept;
    // Closes the handle: 0, or the platform code of the failed close. Either way the
    // handle is gone, and a second call closes nothing.
    int close() noexcept;
    // Gives the handle up to the caller, who closes it.
    Handle release() noexcept;

private:
    Handle handle_ = kNoHandle;
};

}  // namespace reconv::host
