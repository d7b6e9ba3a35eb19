/*
 * Every close goes through release(), which empties the member before the host is called, so no
 * handle is closed twice.
 */
#include "host/owned_handle.hpp"

#include <utility>

namespace reconv::host {

OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
    // Self-assignment must keep the handle, which close() would drop.
    if (this != &other) {
        close();
        handle_ = other.release();
    }
    return *this;
}

OwnedHandle::~OwnedHandle() { close(); }

Handle& OwnedHandle::receive() noexcept {
    close();
    return handle_;
}

int OwnedHandle::close() noexcept {
    if (!is_open()) return 0;
    return host::close(release());
}

Handle OwnedHandle::release() noexcept { return std::exchange(handle_, kNoHandle); }

}  // namespace reconv::host
