#include "files/break_removal.hpp"

#include "files/nothing_there.hpp"

namespace reconv::files {
namespace {

// The file recorded, read by the break action: set while no action that reads it is
// recorded.
host::FileInfo recorded_file;
BreakReporter recorded_reporter = nullptr;
// Given once, before any file is recorded; read by either action.
BreakEnd break_end = nullptr;

// Whether the recorded file still stands under its name once its removal was tried.
bool remove_recorded_file() noexcept {
    host::Entry there;
    if (const int code = host::look_at_break_entry(there)) return !nothing_there(code);
    // Another entry under the name is not the program's to remove, and its own is gone.
    if (!there.info.same_file(recorded_file)) return false;
    return host::erase_break_entry() != 0;
}

void say_last_word() noexcept {
    if (const BreakEnd last_word = break_end) last_word();
}

void on_break_with_file() noexcept {
    const bool left = remove_recorded_file();
    if (recorded_reporter != nullptr) recorded_reporter(left);
    say_last_word();
}

void on_break_without_file() noexcept { say_last_word(); }

// The action while no file is recorded.
host::BreakAction idle_action() noexcept { return break_end != nullptr ? on_break_without_file : nullptr; }

}  // namespace

bool remove_on_break(host::Handle directory, std::string_view name, const host::FileInfo& file,
                     BreakReporter reporter) noexcept {
    keep_on_break();
    if (!host::record_break_entry(directory, name)) return false;
    recorded_file = file;
    recorded_reporter = reporter;
    host::act_on_break(on_break_with_file);
    return true;
}

void keep_on_break() noexcept { host::act_on_break(idle_action()); }

void end_breaks_with(BreakEnd last_word) noexcept {
    break_end = last_word;
    host::act_on_break(idle_action());
}

}  // namespace reconv::files
