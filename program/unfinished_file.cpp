#include "program/unfinished_file.hpp"

#include "files/break_removal.hpp"
#include "program/run_report.hpp"

namespace reconv {
namespace {

// The one file recorded, or none: the programs handle their data files one after the
// other, on the main thread. Read on the fatal path and in the break signal's handler.
struct Recorded {
    const DataFileKind* kind = nullptr;  // none recorded
    UnfinishedFile::Role role = UnfinishedFile::Role::temporary_file;
    bool whole = false;
    host::FixedText<256> replaced_one_kept_as;  // empty: none kept
};
Recorded recorded;

messages::LeftBehind left_behind(const Recorded& file) noexcept {
    if (file.role == UnfinishedFile::Role::value_file) return messages::LeftBehind::incomplete_value_file;
    return file.whole ? messages::LeftBehind::whole_temporary_file : messages::LeftBehind::incomplete_temporary_file;
}

std::string_view shown_name(const Recorded& file) noexcept {
    return file.role == UnfinishedFile::Role::value_file ? file.kind->value_name : file.kind->temp_name;
}

// The file it replaces, where that was kept aside.
void put_kept(messages::InPlaceLine& line, const Recorded& file) noexcept {
    if (!file.replaced_one_kept_as.view().empty())
        messages::put_replaced_one_kept(line, *file.kind, file.replaced_one_kept_as.view());
}

// In the break signal's handler, once the file's removal was tried.
void report_break(bool file_left) noexcept {
    const Recorded file = recorded;
    if (file.kind == nullptr) return;
    messages::InPlaceLine line;
    messages::interrupted(line, *file.kind);
    if (file_left) messages::put_left_behind(line, shown_name(file), left_behind(file));
    put_kept(line, file);
    run_report::file_ends_in_place(FileOutcome::interrupted, Why::interrupted, 0, {}, line.view());
}

}  // namespace

UnfinishedFile::UnfinishedFile(const DataFileKind& kind, Role role) noexcept : kind_(kind), role_(role) {}

UnfinishedFile::~UnfinishedFile() { finished(); }

void UnfinishedFile::begin(host::Handle directory, std::string_view name, const host::FileInfo* file) noexcept {
    recorded = {&kind_, role_, false, {}};
    if (file != nullptr) files::remove_on_break(directory, name, *file, report_break);
    else files::keep_on_break();
}

void UnfinishedFile::written() noexcept { recorded.whole = true; }

void UnfinishedFile::replaced_one_kept_as(std::string_view kept_as) noexcept {
    recorded.replaced_one_kept_as.put(kept_as);
}

void UnfinishedFile::finished() noexcept {
    files::keep_on_break();
    recorded.kind = nullptr;
}

void put_unfinished_file(messages::InPlaceLine& line) noexcept {
    if (recorded.kind == nullptr) return;
    messages::put_left_behind(line, shown_name(recorded), left_behind(recorded));
    put_kept(line, recorded);
}

}  // namespace reconv
