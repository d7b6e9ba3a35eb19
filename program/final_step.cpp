/*
 * Closes a data file's step: checks that the file opened is still the one its name leads to, then
 * makes the directory durable before the outcome line is written.
 */
#include "program/final_step.hpp"

#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/platform_codes.hpp"

namespace reconv {

FinalStep::FinalStep(DataFileStep& file) noexcept : file_(file) {}

bool FinalStep::data_file_unchanged() const {
    const fatal::Operation reading{fatal::Doing::reading, file_.kind().data_name};
    host::FileInfo by_handle, by_name;
    fatal::io_check(host::file_info(file_.handle(), by_handle), reading);
    const int code = host::named_file_info(file_.dir().handle, file_.name(), by_name);
    // A name that leads nowhere now: the file was moved or removed, which is a change too.
    if (code == host::kFileNotFound || code == host::kPathNotFound) return false;
    fatal::io_check(code, reading);
    // Both must match the info the step holds: the handle shows a rewrite in place, the name
    // another file put there.
    return by_handle.unchanged_since(file_.info()) && by_name.unchanged_since(file_.info());
}

FileOutcome FinalStep::tell(std::string_view line, FileOutcome outcome) {
    if (!file_.dry_run()) fatal::io_check(host::sync_directory(file_.dir().handle), {fatal::Doing::syncing, {}});
    file_.close();
    console::line(line);
    return outcome;
}

}  // namespace reconv
