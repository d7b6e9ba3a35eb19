/*
 * Turns the enum values for a data file's outcome, for its cause and for the end of the run into
 * fixed words. Each function is a plain lookup that returns a view of a string literal, so it
 * allocates nothing, keeps no state and its result stays valid for the whole run. Scripts that
 * read the report may compare these words, so changing one changes what they see, even where the
 * enumerator keeps its name.
 */
#include "program/report_words.hpp"

namespace reconv {

// Each table is a switch without a default, one case a row: -Wswitch names a value left
// without its word.

std::string_view outcome_word(FileOutcome outcome) noexcept {
    switch (outcome) {
        case FileOutcome::absent: return "absent";
        case FileOutcome::done: return "done";
        case FileOutcome::passed_over: return "passed_over";
        case FileOutcome::ends_run: return "ends_run";
        case FileOutcome::failed: return "failed";
        case FileOutcome::interrupted: return "interrupted";
    }
    // Reached only by a value that is none of the enumerators, such as one cast from a stray
    // number; without it, control would run off the end of the function.
    return "unknown";
}

// The word is not always the enumerator's name: scanned_correctly gives "scanned" and
// successfully_converted gives "converted", so a search for a word from a report should start at
// the literals. No two causes share a word, but "interrupted" is an outcome word as well, so a
// reader needs the key beside it to tell which is meant.
std::string_view cause_word(Why why) noexcept {
    switch (why) {
        case Why::data_file_not_found: return "data_file_not_found";
        case Why::data_file_format_incorrect: return "format_incorrect";
        case Why::data_file_in_new_layout: return "in_new_layout";
        case Why::name_ambiguous: return "name_ambiguous";
        case Why::data_file_not_opened: return "data_file_not_opened";
        case Why::scanned_correctly: return "scanned";
        case Why::changed_while_scanned: return "changed_while_scanned";
        case Why::value_file_not_found: return "value_file_not_found";
        case Why::value_file_not_the_scanners: return "value_file_not_the_scanners";
        case Why::temporary_file_not_created: return "temporary_file_not_created";
        case Why::value_file_misfit: return "value_file_misfit";
        case Why::successfully_converted: return "converted";
        case Why::can_be_converted: return "can_be_converted";
        case Why::changed_while_converted: return "changed_while_converted";
        case Why::new_file_does_not_fit: return "new_file_does_not_fit";
        case Why::value_too_large: return "value_too_large";
        case Why::old_file_not_kept: return "old_file_not_kept";
        case Why::value_file_changed_while_converted: return "value_file_changed_while_read";
        case Why::kept_files_left: return "kept_files_left";
        case Why::replacement_refused: return "replacement_refused";
        case Why::restored: return "restored";
        case Why::can_be_restored: return "can_be_restored";
        case Why::nothing_kept: return "nothing_kept";
        case Why::already_the_old_file: return "already_the_old_file";
        case Why::kept_value_file_missing: return "kept_value_file_missing";
        case Why::restore_target_missing: return "restore_target_missing";
        case Why::changed_since_converted: return "changed_since_converted";
        case Why::kept_file_unusable: return "kept_file_unusable";
        case Why::not_restored: return "not_restored";
        case Why::edited_value_file_not_kept: return "edited_value_file_not_kept";
        case Why::value_file_not_read: return "value_file_not_read";
        case Why::operation_failed: return "operation_failed";
        case Why::interrupted: return "interrupted";
    }
    return "unknown";
}

std::string_view run_end_word(RunEnd end) noexcept {
    switch (end) {
        case RunEnd::normally: return "normally";
        case RunEnd::run_time_error: return "run_time_error";
        case RunEnd::break_signal: return "break_signal";
    }
    return "unknown";
}

}  // namespace reconv
