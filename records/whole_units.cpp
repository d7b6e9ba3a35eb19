#include "records/whole_units.hpp"

#include "host/fatal.hpp"
#include "host/run_time_errors.hpp"

namespace reconv {

WriteFailure write_whole_units(host::Handle file, const void* data, std::size_t size, std::size_t unit) noexcept {
    const auto* const bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        std::size_t written = 0;
        const int code = host::write(file, bytes + done, size - done, written);
        if (code != 0) return {code, false};
        done += written;
        if (done < size && (written == 0 || done % unit != 0)) {
            // Why the host took only part of the unit: a next attempt hears it, as a full
            // disk now refuses with its code. It asks for one byte, so that the unit stays
            // as short as it can whatever the answer: a short write ends the program.
            std::size_t more = 0;
            return {host::write(file, bytes + done, 1, more), true};
        }
    }
    return {};
}

void end_on_write_failure(const WriteFailure& failure, const fatal::Operation& operation, const char* file,
                          unsigned line) noexcept {
    if (!failure.short_write) fatal::io_check(failure.platform_code, operation, file, line);
    const int cause = failure.platform_code != 0 ? failure.platform_code : static_cast<int>(kShortWrite.number);
    fatal::operation_failed(operation, cause, kShortWrite, file, line);
}

}  // namespace reconv
