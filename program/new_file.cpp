#include "program/new_file.hpp"

#include <iterator>

#include "files/file_rules.hpp"
#include "files/nothing_there.hpp"
#include "files/owner_and_permissions.hpp"
#include "host/platform_codes.hpp"
#include "program/data_file_step.hpp"
#include "program/failure_report.hpp"

namespace reconv {
namespace {

struct RoleRules {
    std::string_view DataFileKind::*shown;         // the name its lines give it
    std::optional<UnfinishedFile::Role> recorded;  // for a run-time error and a break signal
    bool takes_place;                              // it is renamed over the data file
};

// In the order of NewFile::Role.
constexpr RoleRules kRoles[] = {
    {&DataFileKind::temp_name, UnfinishedFile::Role::temporary_file, true},  // temporary_file
    {&DataFileKind::value_name, UnfinishedFile::Role::value_file, false},    // value_file
    {&DataFileKind::data_name, std::nullopt, false},                         // kept_data_file
    {&DataFileKind::value_name, std::nullopt, false},                        // kept_value_file
    {&DataFileKind::digest_name, std::nullopt, false},                       // kept_digest_file
};

static_assert(std::size(kRoles) == static_cast<std::size_t>(NewFile::Role::kept_digest_file) + 1);

const RoleRules& rules(NewFile::Role role) noexcept { return kRoles[static_cast<std::size_t>(role)]; }

RoomMaker room_maker = nullptr;

fatal::HeldFailure failed(int code, fatal::Doing doing, std::string_view name, const char* file = __builtin_FILE(),
                          unsigned line = __builtin_LINE()) noexcept {
    return fatal::HeldFailure::of(code, {doing, name}, file, line);
}

}  // namespace

void find_room_by(RoomMaker maker) noexcept { room_maker = maker; }

NewFile::NewFile(DataFileStep& beside, Role role) noexcept
    : beside_(&beside), kind_(beside.kind()), role_(role), run_(beside.dry_run() ? RunKind::dry : RunKind::real) {}

NewFile::NewFile(const DataFileKind& kind, Role role) noexcept : kind_(kind), role_(role) {}

NewFile::~NewFile() {
    // A file that came to none of its ends is not left behind half made.
    (void)discard();
    end_record();
}

std::string_view NewFile::shown() const noexcept { return kind_.*rules(role_).shown; }

int NewFile::create(host::Handle directory, std::string_view name, std::span<const host::FileInfo> keep,
                    bool rewrite_where_kept) {
    directory_ = directory;
    name_ = name;
    if (run_ == RunKind::dry) {
        const int code = files::creation_refused(directory, name, keep);
        if (code == 0) state_ = State::made;
        return code;
    }
    // Made and recorded with the break signals held: one that came between would leave the
    // file with nothing to remove it or name it.
    const host::BreakSignalsHeld while_made;
    int code = files::create_new(directory, name, file_.receive(), keep, rewrite_where_kept);
    if (code == host::kDiskFull && room_maker != nullptr) {
        make_room();
        code = files::create_new(directory, name, file_.receive(), keep, rewrite_where_kept);
    }
    if (code != 0) return code;
    state_ = State::made;
    // Which file was made: only that one is ever removed under its name.
    if (host::FileInfo made; host::file_info(file_.get(), made) == 0) identity_ = made;
    if (const std::optional<UnfinishedFile::Role> recorded = rules(role_).recorded) {
        unfinished_.emplace(kind_, *recorded);
        unfinished_->begin(directory_, name_, identity_ ? &*identity_ : nullptr);
    }
    return 0;
}

int NewFile::link(host::Handle file, host::Handle directory, std::string_view name) {
    directory_ = directory;
    name_ = name;
    if (const int code = host::link_file(file, directory, name)) return code;
    state_ = State::made;
    // Which file was linked: only that one is ever removed under the name. Where the host
    // does not tell, the name is removed as made here, as nothing else is known of it.
    if (host::FileInfo linked; host::file_info(file, linked) == 0) identity_ = linked;
    return 0;
}

void NewFile::whole() noexcept {
    if (unfinished_) unfinished_->written();
}

int NewFile::reserve(std::uint64_t bytes) noexcept {
    const int code = host::reserve_space(file_.get(), bytes);
    if (code != host::kDiskFull || room_maker == nullptr) return code;
    make_room();
    return host::reserve_space(file_.get(), bytes);
}

void NewFile::make_room() noexcept {
    if (room_maker != nullptr) room_maker(directory_);
}

fatal::HeldFailure NewFile::finish(const host::FileInfo& like, host::Handle like_file, Times times) noexcept {
    if (const int code = files::adopt_owner_and_permissions(file_.get(), like, like_file))
        return failed(code, fatal::Doing::creating, shown());
    // The times last: every write before them is a change of the file's own.
    if (times == Times::of_the_original) {
        if (const int code = host::adopt_times(file_.get(), like_file))
            return failed(code, fatal::Doing::creating, shown());
    }
    // Looked at before its sync: a change made to it while it syncs shows at its rename.
    if (rules(role_).takes_place) {
        if (const int code = host::file_info(file_.get(), finished_))
            return failed(code, fatal::Doing::writing, shown());
    }
    if (const int code = host::sync(file_.get())) return failed(code, fatal::Doing::syncing, shown());
    return {};
}

fatal::HeldFailure NewFile::close() noexcept {
    if (const int code = file_.close()) return failed(code, fatal::Doing::closing, shown());
    return {};
}

void NewFile::hold_break_signals() {
    if (!held_) held_.emplace();
}

// Ends the program with 32 unless the entry `name` is the file this run finished, with
// nothing of it changed since: before the rename (of `bytes` bytes), which then is not
// made, or after it, which changes the file's time of change and nothing else, as the held
// handle tells; there another's file that took the new file's name is what the data file
// holds now. The handle held since its creation keeps the file's number from being given
// to a file made anew under the name. `looking` is what a look that fails ends the
// program as.
void NewFile::insist_on_written(std::string_view name, std::optional<std::uint64_t> bytes,
                                const fatal::Operation& looking) const {
    host::FileInfo by_name, expected = finished_;
    fatal::io_check(host::entry_info(directory_, name, by_name), looking);
    if (!bytes) {
        host::FileInfo by_handle;
        fatal::io_check(host::file_info(file_.get(), by_handle), looking);
        expected.changed = by_handle.changed;
    }
    if (by_name.unchanged_since(expected) && (!bytes || by_name.size == *bytes)) return;
    if (!bytes) failure_report::replaced_by_another(kind_);
    fatal::operation_failed({fatal::Doing::renaming, shown()}, host::kSharingViolation, host::kSharingViolation);
}

NewFile::Ending NewFile::put_in_place(std::uint64_t bytes, messages::Replacement content, OldContent* old) {
    DataFileStep& step = *beside_;
    whole();
    hold_break_signals();
    if (!step.data_file_unchanged()) {
        step.close();
        end_on_failure(discard());
        return Ending::data_file_changed;
    }
    step.close();
    if (run_ == RunKind::dry)
        return files::replacement_refused(directory_, step.name()) ? Ending::replacement_refused : Ending::done;
    // Only the file this run wrote, whole, may take the data file's place, in one atomic
    // step: at no moment is neither under the data file's name. A refusal ends the program
    // with the old file unchanged and the complete new content beside it.
    const fatal::Operation renaming{fatal::Doing::renaming, shown()};
    insist_on_written(name_, bytes, renaming);
    fatal::io_check(host::rename_replace(directory_, name_, step.name()), renaming);
    state_ = State::in_place;
    if (old != nullptr) old->let_go();
    failure_report::data_file_replaced(content);
    end_record();
    // The name holds the file this run wrote, or another took its place just before the
    // rename: then that other file is what the name holds, and the line says so.
    insist_on_written(step.name(), std::nullopt, {fatal::Doing::checking_replaced, kind_.data_name});
    fatal::io_check(file_.close(), {fatal::Doing::closing_replaced, kind_.data_name});
    // No line tells of a change that a power cut could still undo.
    fatal::io_check(host::sync_directory(directory_), {fatal::Doing::syncing, {}});
    return Ending::done;
}

NewFile::Ending NewFile::keep_beside() {
    DataFileStep& step = *beside_;
    hold_break_signals();
    end_on_failure(close());
    // Whole under its own name: nothing of it is left to tell.
    end_record();
    // A data file that changed meanwhile gave values of no one moment: they are never used.
    const bool unchanged = step.data_file_unchanged();
    if (unchanged) state_ = State::kept;
    else end_on_failure(discard());
    fatal::io_check(host::sync_directory(directory_), {fatal::Doing::syncing, {}});
    step.close();
    return unchanged ? Ending::done : Ending::data_file_changed;
}

fatal::HeldFailure NewFile::keep() noexcept {
    if (state_ != State::made) return {};
    if (fatal::HeldFailure failure = close()) return failure;
    state_ = State::kept;
    end_record();
    return {};
}

// The entry under the file's name goes while it is the file made here: one that another
// has put there is not this run's to remove, and one gone needs no removal. While its
// handle is held, its number is given to no file made anew under the name. A file whose
// making the host did not tell is removed by its name, as nothing else is known of it.
int NewFile::remove_if_made_here() noexcept {
    if (identity_) {
        host::FileInfo entry;
        const int code = host::entry_info(directory_, name_, entry);
        if (files::nothing_there(code)) return 0;
        if (code != 0) return code;
        if (!entry.same_file(*identity_)) return 0;
    }
    return host::erase(directory_, name_);
}

fatal::HeldFailure NewFile::discard() noexcept {
    if (state_ != State::made) return {};
    state_ = State::discarded;
    if (run_ == RunKind::dry) return {};
    if (const int code = remove_if_made_here()) return failed(code, fatal::Doing::removing, shown());
    end_record();
    return close();
}

void NewFile::end_record() noexcept { unfinished_.reset(); }

}  // namespace reconv
