#include "program/report_output.hpp"

#include "files/file_rules.hpp"
#include "host/ascii_case.hpp"
#include "host/console.hpp"
#include "host/fatal.hpp"
#include "host/owned_handle.hpp"
#include "program/messages.hpp"
#include "program/usage.hpp"
#include "records/data_files.hpp"

namespace reconv::report_output {
namespace {

// The report, once open: its handle (standard output's for "-"), and what a failed write
// of it names, which must outlive the program's end. Written before the banner, on the
// main thread; read on the way out.
host::Handle report = host::kNoHandle;
bool to_standard_output = false;
bool failed = false;  // a write failed: nothing more is written
std::string named;

// Whether `name` is one the programs give a file of their own beside the data files.
bool programs_name(std::string_view name) {
    for (const DataFileKind& kind : data_file_kinds())
        for (const std::string_view own : {kind.data_name, kind.value_name, kind.temp_name})
            if (equal_ignoring_case(name, own)) return true;
    return false;
}

std::optional<int> refuse(std::string_view program, std::string_view why) {
    console::error_line({messages::refusal(program, why)});
    return kUsageStatus;
}

// The last separator of `path`, or npos.
std::size_t last_separator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (host::is_separator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

}  // namespace

std::optional<int> open(std::string_view program, const std::string& path) {
    if (path == kStandardOutput) {
        report = host::standard_output();
        to_standard_output = true;
        return std::nullopt;
    }
    const std::size_t separator = last_separator(path);
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (name.empty() || name == "." || name == "..") return refuse(program, messages::report_not_a_file_name(path));
    if (programs_name(name)) return refuse(program, messages::report_takes_a_programs_name(path));

    host::OwnedHandle directory;
    std::string refused_link;
    const int opened = separator == std::string::npos ? host::open_directory(".", directory.receive())
                                                      : files::open_directory_path(path.substr(0, separator + 1),
                                                                                   directory.receive(), &refused_link);
    if (!refused_link.empty()) return refuse(program, messages::data_dir_link_refused(path, refused_link));
    if (opened != 0) return refuse(program, messages::report_not_made(path, opened));
    host::Handle made = host::kNoHandle;
    if (const int code = files::create_new(directory.get(), name, made))
        return refuse(program, messages::report_not_made(path, code));
    host::OwnedHandle file(made);
    // Its entry is durable before the first object in it is.
    if (const int code = host::sync_directory(directory.get()))
        return refuse(program, messages::report_not_made(path, code));
    named = messages::report_named(path);
    report = file.release();
    return std::nullopt;
}

bool is_open() noexcept { return report != host::kNoHandle && !failed; }
bool replaces_console() noexcept { return to_standard_output; }

void write(std::string_view object) {
    if (!is_open()) return;
    if (to_standard_output) {
        // A line on standard output, as the console writes one: its failure is told as such.
        console::line(object.substr(0, object.size() - (object.ends_with('\n') ? 1 : 0)));
        return;
    }
    if (const int code = host::write_all(report, object.data(), object.size())) {
        failed = true;
        fatal::io_check(code, {fatal::Doing::writing, named});
    }
    if (const int code = host::sync(report)) {
        failed = true;
        fatal::io_check(code, {fatal::Doing::syncing, named});
    }
}

InPlaceWriter::~InPlaceWriter() {
    flush();
    if (is_open() && !to_standard_output) (void)host::sync(report);
}

void InPlaceWriter::put(std::string_view text) noexcept {
    while (!text.empty()) {
        if (used_ == sizeof buffer_) flush();
        const std::size_t n = text.size() < sizeof buffer_ - used_ ? text.size() : sizeof buffer_ - used_;
        for (std::size_t i = 0; i < n; ++i) buffer_[used_ + i] = text[i];
        used_ += n;
        text.remove_prefix(n);
    }
}

void InPlaceWriter::flush() noexcept {
    if (used_ != 0 && is_open() && host::write_all(report, buffer_, used_) != 0) failed = true;
    used_ = 0;
}

}  // namespace reconv::report_output
