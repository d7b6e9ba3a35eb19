/*
 * Turns outcomes, refusals and failures into the words a user reads. The functions that return a
 * std::string may allocate; told() picks among them by a cause's Why and takes the detail a text
 * needs out of the cause's variant. The void ones append to an InPlaceLine the caller owns, for
 * use on the way to a run-time error, and a dry run's texts borrow them so that it shows the words
 * a real run would give. On both paths a failure's words come from cause_words(), so one code
 * reads alike wherever it is told.
 */
#include "program/messages.hpp"

#include "files/file_rules.hpp"
#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "host/run_time_errors.hpp"
#include "program/message_pieces.hpp"
#include "program/quoting.hpp"

namespace reconv::messages {

namespace pieces {

// Each count but 1 takes the s, so 0 gives "0 records". `thing` must therefore be a singular noun
// whose plural needs nothing more than an s, as "byte", "line", "value" and "record" do.
std::string counted(std::uint64_t count, std::string_view thing) {
    std::string text = std::to_string(count);
    text.append(" ").append(thing);
    if (count != 1) text += 's';
    return text;
}

std::string quoted(std::string_view text) { return quoting::shown(text, quoting::Quotes::always); }

std::string shown(std::string_view path) { return quoting::shown(path); }

}  // namespace pieces

namespace {

using pieces::counted;
using pieces::error_text;
using pieces::quoted;
using pieces::shown;

// The system's own line for a value file that did not open: the scanner must write it.
std::string run_reconv1(std::string line) { return line.append(", run RECONV1"); }

// A value file the converter cannot use: the hand edit that mends it, where one can (empty
// where none can), and in any case the scanner, which writes the whole file anew and
// keeps this one beside it where it holds lines the scanner does not write.
std::string mended(const DataFileKind& kind, std::string line, std::string_view edit) {
    // With an edit the line goes on "; correct the line, or run RECONV1 to write the whole file
    // anew"; with an empty one the scanner is the one way offered. The suffix is the shared
    // constant, so the name told here follows the constant if it is changed.
    line.append("; ");
    if (!edit.empty()) line.append(edit).append(", or ");
    return line.append("run RECONV1 to write the whole file anew (an edited one is kept as ")
        .append(kind.value_name)
        .append(kEditedSuffix)
        .append(")");
}

// The edit for misfits that lie on one line and can be mended there: a wrong line end, too many
// characters, a value that is no number, a wrong count of values.
constexpr std::string_view kCorrectTheLine = "correct the line";

// The path of `name` in `dir`, shown as a path is.
std::string shown(std::string_view dir, std::string_view name) { return shown(std::string(dir).append(name)); }

// The number is printed as given, so callers pass it counted from 1.
std::string line_n(std::uint64_t line) { return "line " + std::to_string(line); }

// A want of space in the words both programs use for it: the platform has one code for
// them all, the host tells which it was.
constexpr std::string_view space_shortage_words(host::SpaceShortage shortage) noexcept {
    // There is no default: disk_full leaves the switch for the return below it, and so would a
    // shortage added without words of its own, which would then be told as a full disk.
    switch (shortage) {
        case host::SpaceShortage::quota_used_up: return "the quota is used up";
        case host::SpaceShortage::file_size_limit: return "a file size limit is reached";
        case host::SpaceShortage::disk_full: break;
    }
    // Reached for disk_full, the plain meaning of the platform's code.
    return "the disk is full";
}

// What the failure with platform code `code` was, in words: a want of space as itself,
// else the code's text, else that of the stored run-time error `number` (101, a short
// write); empty where none is known.
std::string_view cause_words(int code, unsigned number,
                             host::SpaceShortage shortage = host::last_space_shortage()) noexcept {
    // Tested before the code's own text, which could not tell a quota or a size limit from a full
    // disk. The default argument is read anew at each call, so it speaks of the shortage the host
    // noted last; a caller that may be telling of an earlier one passes it itself, as
    // reserving_failed() does.
    if (code == host::kDiskFull) return space_shortage_words(shortage);
    const std::string_view name = host::platform_code_text(code);
    return name.empty() ? stored_run_time_error_text(number) : name;
}

// "(error 5: access denied)", or "(error 31)" where no words are known. `number` is the
// number shown: the run-time error on the way to one, else the platform code itself.
template <std::size_t Capacity>
void put_error(host::FixedText<Capacity>& text, int code, unsigned number) {
    // `code` picks the words and `number` is what is printed, and the two may differ: a run-time
    // error line shows the run-time error's number with the platform code's words. Where no words
    // are found the colon goes with them, so the text closes as "(error 31)".
    text.put("(error ").put_decimal(number);
    if (const std::string_view words = cause_words(code, number); !words.empty()) text.put(": ").put(words);
    text.put(")");
}

}  // namespace

// Gives the words alone, without the number and parentheses that put_error() sets around them. The
// shortage is passed on as given, and the result may be empty where neither the code nor the
// number has a text.
std::string_view error_words(int code, unsigned number, host::SpaceShortage shortage) noexcept {
    return cause_words(code, number, shortage);
}

namespace {

// closing_replaced shares its word with closing; operation_failed() tells the two apart by the
// sentence it builds around the word. renaming leaves the switch for the last return, so that a
// value is returned on each path.
constexpr std::string_view doing_text(fatal::Doing doing) noexcept {
    switch (doing) {
        case fatal::Doing::opening: return "opening";
        case fatal::Doing::creating: return "creating";
        case fatal::Doing::reading: return "reading";
        case fatal::Doing::writing: return "writing";
        case fatal::Doing::syncing: return "syncing";
        case fatal::Doing::closing: return "closing";
        case fatal::Doing::removing: return "removing";
        case fatal::Doing::renaming: break;
        case fatal::Doing::checking_replaced: return "checking";
        case fatal::Doing::closing_replaced: return "closing";
        case fatal::Doing::keeping: return "keeping";
    }
    return "renaming";
}

// Brings its own comma and follows a finished clause. An empty name adds nothing, so that a
// failure which concerns no data file makes no claim about one.
template <std::size_t Capacity>
void put_left_as_it_was(host::FixedText<Capacity>& text, std::string_view data_name) {
    if (!data_name.empty()) text.put(", ").put(data_name).put(" left as it was");
}

}  // namespace

std::string pieces::error_text(int code) {
    host::FixedText<64> text;
    // A negative code is shown by its magnitude, -5 as "error 5", while the words are still looked
    // up under the code with its sign.
    put_error(text, code, static_cast<unsigned>(code < 0 ? -code : code));
    return std::string(text.view());
}

std::string refusal(std::string_view program, std::string_view why) {
    std::string text(program);
    text.append(": ").append(why);
    return text;
}

// An unknown option is the user's own text and goes through the quoting; the texts below that name
// an option put it in bare, so they expect one of the program's own spellings.
std::string unknown_option(std::string_view option) { return std::string("unknown option ").append(shown(option)); }

std::string more_than_one_argument() { return "one data directory only, and nothing after it"; }

std::string option_twice(std::string_view option) { return std::string(option).append(" is given twice"); }

std::string option_takes_no_argument(std::string_view option) {
    return std::string(option).append(" takes no argument");
}

std::string option_needs(std::string_view option, std::string_view what) {
    return std::string(option).append(" needs ").append(what);
}

std::string options_exclude(std::string_view first, std::string_view second) {
    return std::string(first).append(" and ").append(second).append(" cannot be given together");
}

std::string two_directories_expected() { return "expects two directories, OLD_DIR and NEW_DIR"; }

std::string not_a_directory(std::string_view named) { return quoted(named).append(" is not a directory"); }

// `old_dir` and `new_dir` are the directories in the order the user gave them, not as they ought
// to be: the text says of the first that it holds the new layout, and of the second the old.
std::string directories_swapped(std::string_view old_dir, std::string_view new_dir) {
    return std::string("the directories seem to be given the wrong way round: ")
        .append(quoted(old_dir))
        .append(" holds data files in the new layout, ")
        .append(quoted(new_dir))
        .append(" in the old; the copy taken before the migration comes first");
}

std::string backup_converted_already(std::string_view old_dir, std::span<const std::string_view> converted) {
    std::string text = quoted(old_dir);
    text.append(" is no copy taken before the migration: ");
    // Two names read "A, B there are in the new layout already", one reads "A there is". The
    // caller passes at least one, or the sentence would have no subject.
    for (std::size_t i = 0; i < converted.size(); ++i) text.append(i == 0 ? "" : ", ").append(converted[i]);
    return text.append(converted.size() == 1 ? " there is" : " there are")
        .append(" in the new layout already; the copy taken before the migration comes first");
}

std::string backup_not_new_or_empty(std::string_view backup) {
    return quoted(backup).append(" is neither a new directory nor an empty one");
}

std::string backup_not_created(std::string_view backup, int code) {
    return std::string("cannot create the directory ").append(quoted(backup)).append(" ").append(error_text(code));
}

std::string report_not_made(std::string_view report, int code) {
    return std::string("cannot make the report ").append(quoted(report)).append(" ").append(error_text(code));
}

std::string report_not_a_file_name(std::string_view report) {
    return std::string("the report ").append(quoted(report)).append(" names no file");
}

std::string report_takes_a_programs_name(std::string_view report) {
    return std::string("the report ")
        .append(quoted(report))
        .append(" would take the name of a data file, value file or temporary file");
}

// Not a whole line but a phrase with its quoting done, fit to be the name in a fatal::Operation:
// operation_failed() prints that name as it is, and would leave a bare path unquoted.
std::string report_named(std::string_view report) { return std::string("the report ").append(quoted(report)); }

std::string backup_not_a_directory(std::string_view backup) {
    return std::string("there is no directory ").append(quoted(backup)).append(" to restore from");
}

std::string backup_unreadable(std::string_view backup, int code) {
    return std::string("cannot read the directory ").append(quoted(backup)).append(" ").append(error_text(code));
}

std::string backup_in_use(std::string_view backup) {
    return std::string("another reconv2 is working with ").append(quoted(backup));
}

std::string backup_not_lockable(std::string_view backup) {
    return std::string("cannot lock ").append(quoted(backup)).append(" against a second run");
}

std::string data_dir_error(const DataDirError& error) {
    // Most of what a text needs is in `named`. The two kinds that could not be looked at also
    // carry a platform code, and link_refused carries the link; for the other kinds those fields
    // are not read.
    switch (error.kind) {
        case DataDirError::Kind::no_such_directory: return "there is no directory " + quoted(error.named);
        case DataDirError::Kind::not_a_directory: return not_a_directory(error.named);
        case DataDirError::Kind::argument_not_looked_at: return argument_not_looked_at(error.named, error.code);
        case DataDirError::Kind::veldor_not_looked_at: return veldor_not_looked_at(error.named, error.code);
        case DataDirError::Kind::veldor_not_a_directory: return "VELDOR=" + not_a_directory(error.named);
        case DataDirError::Kind::link_refused: return data_dir_link_refused(error.named, error.link);
        case DataDirError::Kind::unreadable: return data_dir_unreadable(error.named);
        case DataDirError::Kind::veldor_names_nothing: break;
    }
    // Reached for veldor_names_nothing. The prefix tells the user that the name came from VELDOR
    // and not from the argument, so that the right one of the two gets corrected.
    return "VELDOR=" + quoted(error.named) + " names no file or directory";
}

std::string argument_not_looked_at(std::string_view argument, int code) {
    return std::string("cannot tell whether ")
        .append(quoted(argument))
        .append(" is a directory ")
        .append(error_text(code));
}

std::string veldor_not_looked_at(std::string_view value, int code) {
    return std::string("cannot tell what VELDOR=").append(quoted(value)).append(" names ").append(error_text(code));
}

std::string data_dir_unreadable(std::string_view dir) {
    return std::string("cannot read the data directory ").append(quoted(dir));
}

std::string data_dir_link_refused(std::string_view dir, std::string_view link) {
    return quoted(dir).append(": the link ").append(quoted(link)).append(" is another account's, not followed");
}

std::string data_dir_in_use(std::string_view dir) {
    return std::string("another reconv1 or reconv2 is working in ").append(quoted(dir));
}

std::string data_dir_not_lockable(std::string_view dir) {
    return std::string("cannot lock the data directory ").append(quoted(dir)).append(" against a second run");
}

std::array<std::string_view, 3> banner(std::string_view first_line) noexcept {
    // The array holds views and no text of its own: what `first_line` points to must outlive the
    // array's use, while the other two are literals and last as long as the program.
    return {first_line, "         the new format used by VELDOR/2 gamma version 1.00", ""};
}

std::string data_file_not_found(std::string_view dir, const DataFileKind& kind) {
    // The directory is set straight before the name with no separator put between them, so `dir`
    // must end in its own. The same holds for each path made by the two-argument shown(), those in
    // the backup included.
    return std::string("Unable to find ").append(shown(dir, kind.data_name));
}

std::string data_file_format_incorrect(std::string_view dir, const DataFileKind& kind) {
    return shown(dir, kind.data_name).append(" format incorrect");
}

std::string data_file_in_new_layout(const DataFileKind& kind) {
    return std::string(kind.data_name).append(" is in the new layout already, left as it is");
}

std::string name_ambiguous(std::string_view wanted, std::span<const std::string> spellings) {
    // `wanted` is the program's own spelling and stands bare; the spellings come from the disk and
    // are each quoted where they need it. They keep the order they were given in, joined by
    // commas.
    std::string text(wanted);
    text.append(" is ambiguous: ");
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        if (i != 0) text.append(", ");
        text.append(shown(spellings[i]));
    }
    return text;
}

std::string data_file_not_opened(const DataFileKind& kind, int code) {
    return std::string(kind.data_name)
        .append(" cannot be opened for reading and writing ")
        .append(error_text(code))
        .append(", passed over");
}

std::string scanned_correctly(const DataFileKind& kind) {
    return std::string(kind.data_name).append(" scanned correctly");
}

std::string changed_while_scanned(const DataFileKind& kind) {
    // The wording asks for a second scan because the values already written may mix records from
    // before and after the change, and so belong to no one state of the file.
    return std::string(kind.data_name).append(" changed while it was scanned, run RECONV1 again");
}

namespace {

// The scanner's words for a data file it passes over to keep its value file's edits.
std::string with_value_file_as_it_is(const DataFileKind& kind) {
    return std::string("; ")
        .append(kind.data_name)
        .append(" passed over, ")
        .append(kind.value_name)
        .append(" left as it is");
}

}  // namespace

std::string with_edits_kept(std::string line, const DataFileKind& kind, const EditsKept& edits) {
    // Added to the finished line of either scan result, so it opens with its own semicolon. `line`
    // is the function's own copy; the caller's string is changed only if it was moved in.
    return line.append("; the old ")
        .append(kind.value_name)
        .append(" differs from the scan in ")
        .append(line_n(edits.line))
        .append(" and is kept as ")
        .append(shown(edits.kept_as));
}

std::string edited_value_file_not_kept(const DataFileKind& kind, const EditsKept& edits, int code) {
    // Here `kept_as` is the name that could not be taken, not one that now exists. The closing
    // clause tells that the data file was passed over: a scan would otherwise have written over
    // the edits.
    return std::string(kind.value_name)
        .append(" differs from the scan in ")
        .append(line_n(edits.line))
        .append(" and cannot be kept as ")
        .append(shown(edits.kept_as))
        .append(" ")
        .append(error_text(code))
        .append(with_value_file_as_it_is(kind));
}

std::string value_file_not_read(const DataFileKind& kind, int code) {
    // Since the file could not be read, no differing line can be named; it is treated as if it
    // might hold edits and is left alone for that reason.
    return std::string(kind.value_name)
        .append(" cannot be read to tell whether it holds edits ")
        .append(error_text(code))
        .append(with_value_file_as_it_is(kind));
}

std::string can_be_converted(const DataFileKind& kind, std::uint64_t records) {
    return std::string(kind.data_name).append(" can be converted, ").append(counted(records, "record"));
}

std::string changed_while_converted(const DataFileKind& kind) {
    // The advice is to run the scanner and not just the converter again: the value file was made
    // from records that have changed since, so its values may no longer match them.
    return std::string(kind.data_name)
        .append(" changed while it was converted, left as it was; stop the application and run RECONV1 again");
}

namespace {

// "1 byte is free", "2 bytes are free"; "none is free", "2 are free" of inodes.
std::string free_count(std::uint64_t free, bool inodes, std::string_view where) {
    // Bytes take the plural at 0, "0 bytes are free", but inodes are told as "none is free", which
    // is why the singular test is `== 1` for the one and `<= 1` for the other. `where` comes last
    // and may be empty.
    if (!inodes) return counted(free, "byte").append(free == 1 ? " is free" : " are free").append(where);
    return (free == 0 ? std::string("none") : std::to_string(free))
        .append(free <= 1 ? " is free" : " are free")
        .append(where);
}

// ", 299008 with what the file system takes to make it and the copy of GRPFILE.TXT kept in
// /srv/b/": what `room.in_all` holds beside the file's own, where it holds anything.
std::string in_all(const DataFileKind& kind, const NoRoom& room, std::string_view backup, std::string_view them) {
    // The parts are gathered before they are joined, since the word before the last one depends on
    // how many there are. `them` is the pronoun that fits the caller's sentence: "it" for one new
    // file, "them" for the two copies.
    std::vector<std::string> parts;
    if (room.file_system_takes_more) parts.push_back(std::string("what the file system takes to make ").append(them));
    if (room.value_file_copy)
        parts.push_back(std::string("the copy of ").append(kind.value_name).append(" kept in ").append(shown(backup)));
    if (room.digest_file) parts.push_back(std::string("the digest file ").append(kind.digest_name));
    if (room.backup_made) parts.push_back(std::string("the directory ").append(shown(backup)).append(" itself"));
    // With nothing beside the file's own need, the total is left out and the caller's sentence
    // goes straight on to what is free.
    if (parts.empty()) return {};
    std::string text = ", " + std::to_string(room.in_all) + " with ";
    // Two parts read "a and b", three read "a, b and c": the first gets no separator, the last
    // gets " and ", those between get a comma.
    for (std::size_t i = 0; i < parts.size(); ++i)
        text.append(i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ").append(parts[i]);
    return text;
}

}  // namespace

std::string new_file_does_not_fit(const DataFileKind& kind, const NoRoom& room, std::string_view backup) {
    const bool inodes = room.of == NoRoom::Of::inodes;
    std::string text(kind.data_name);
    // With 600 bytes needed, nothing beside them and none free, this gives "cannot be converted
    // here: its new file needs 600 bytes, and 0 bytes are free". The backup's path is used only
    // inside in_all(), for a copy or a directory that takes room as well.
    if (room.on == NoRoom::On::data_directory) {
        text.append(" cannot be converted here: its new file needs ");
        text.append(inodes ? std::string("an inode") : counted(room.needed, "byte"));
        text.append(in_all(kind, room, backup, "it"));
        return text.append(", and ").append(free_count(room.free, inodes, ""));
    }
    text.append(" cannot be kept in ").append(shown(backup)).append(": its copy and that of ").append(kind.value_name);
    // For inodes `needed` is not printed: the words are fixed at two, one for the data file's copy
    // and one for the value file's, just as the data directory's case says "an inode" for its one
    // new file. What more is needed shows through in_all().
    text.append(" need ").append(inodes ? std::string("2 inodes") : counted(room.needed, "byte")).append(" there");
    text.append(in_all(kind, room, backup, "them"));
    return text.append(", and ").append(free_count(room.free, inodes, " there"));
}

std::string replacement_refused(const DataFileKind& kind, int code) {
    // A dry run's prediction, put together by the functions that tell a failed rename: first
    // "renaming ... failed" with the data file left as it was, then the whole temporary file that
    // would stay behind. The number printed is the run-time error that `code` maps to, not `code`
    // itself. The last argument of operation_failed() has no effect here, since it is read only
    // for failures after the rename.
    InPlaceLine line;
    operation_failed(line, {fatal::Doing::renaming, kind.temp_name}, code, fatal::runtime_error_number(code),
                     kind.data_name, Replacement::new_records);
    put_left_behind(line, kind.temp_name, LeftBehind::whole_temporary_file);
    // The view points into the local line, so the text is copied out before the line goes.
    return std::string(line.view());
}

std::string old_files_kept_in(std::string_view backup, bool dry_run) {
    // A dry run keeps no files, so its line speaks of what would be done; both forms end in the
    // same path.
    return std::string(dry_run ? "The old data files would be kept in " : "The old data files are kept in ")
        .append(shown(backup));
}

std::string old_files_put_back_from(std::string_view backup, bool dry_run) {
    return std::string(dry_run ? "The old data files would be put back from " : "The old data files are put back from ")
        .append(shown(backup));
}

std::string old_file_not_kept(const DataFileKind& kind, std::string_view backup, int code) {
    return std::string(kind.data_name)
        .append(" cannot be kept in ")
        .append(shown(backup))
        .append(" ")
        .append(error_text(code))
        .append(", passed over");
}

std::string value_file_changed_while_converted(const DataFileKind& kind) {
    // Unlike a changed data file, this asks for the converter alone: the records were not seen to
    // change, so once the value file is at rest it can be read again.
    return std::string(kind.value_name)
        .append(" changed while it was read, ")
        .append(kind.data_name)
        .append(" left as it was; run RECONV2 again once nothing writes it");
}

std::string kept_files_left(const DataFileKind& kind, std::string_view backup, int code) {
    // The text is given one code and not which file it came from, so it names all three of the
    // data file, value file and digest file by full path, whichever of them the removal left.
    return std::string("removing what ")
        .append(shown(backup))
        .append(" kept of ")
        .append(kind.data_name)
        .append(" failed ")
        .append(error_text(code))
        .append(": remove ")
        .append(shown(backup, kind.data_name))
        .append(", ")
        .append(shown(backup, kind.value_name))
        .append(" and ")
        .append(shown(backup, kind.digest_name))
        .append(" by hand");
}

std::string restored(const DataFileKind& kind, std::string_view backup) {
    return std::string(kind.data_name).append(" restored from ").append(shown(backup));
}

std::string can_be_restored(const DataFileKind& kind, std::string_view backup) {
    return std::string(kind.data_name).append(" can be restored from ").append(shown(backup));
}

std::string nothing_kept(const DataFileKind& kind, std::string_view backup) {
    // Told by the kind's own name, as there is no kept file whose spelling could be shown.
    return std::string(kind.data_name).append(" is not kept in ").append(shown(backup)).append(", nothing to restore");
}

std::string already_the_old_file(const DataFileKind& kind) {
    return std::string(kind.data_name).append(" holds its kept old records already");
}

std::string kept_value_file_missing(const DataFileKind& kind, std::string_view backup) {
    return std::string(kind.value_name)
        .append(" is not kept in ")
        .append(shown(backup))
        .append(", ")
        .append(kind.data_name)
        .append(" left as it is");
}

std::string restore_target_missing(std::string_view dir, const DataFileKind& kind) {
    // `dir` is the data directory here, while the other restore texts with a directory take the
    // backup; told() hands over the cause's directory for both, so the step must have set the one
    // that fits its cause.
    return shown(dir, kind.data_name).append(" is missing, left so; its old file stays kept");
}

std::string changed_since_converted(const DataFileKind& kind, std::string_view backup, std::string_view kept) {
    // `kept` is the file's spelling in the backup, which may differ from the kind's own name. The
    // path told is one the user is to copy from, so it must be the name really there.
    return std::string(kind.data_name)
        .append(
            " has changed since it was converted, left as it is: restoring it would lose that work; to go back "
            "all the same, copy ")
        .append(shown(backup, kept))
        .append(" over it, losing every change since");
}

std::string kept_file_unusable(const DataFileKind& kind, std::string_view backup, const KeptFile& kept) {
    // The path uses the kept file's spelling on disk, while the end of the line names the data
    // file as the program spells it.
    std::string text = shown(backup, kept.name).append(" is ");
    switch (kept.is) {
        case KeptFile::Is::link: text.append("a symbolic link"); break;
        case KeptFile::Is::directory: text.append("a directory"); break;
        case KeptFile::Is::special: text.append("a FIFO, device or socket"); break;
        // The one case that reads `owner`: for user 1000 the line says "is owned by user 1000, not
        // a file the backup kept".
        case KeptFile::Is::another_owners: text.append("owned by user ").append(std::to_string(kept.owner)); break;
        case KeptFile::Is::regular_file: text.append("a file"); break;
    }
    return text.append(", not a file the backup kept; ").append(kind.data_name).append(" left as it is");
}

std::string nothing_kept_in(std::string_view backup) {
    return std::string("nothing is kept in ").append(shown(backup));
}

std::string not_restored(const DataFileKind& kind, int code) {
    // Also the text that told() falls back on after its switch, so it names nothing but the data
    // file and the code.
    return std::string(kind.data_name)
        .append(" cannot be restored ")
        .append(error_text(code))
        .append(", left as it is");
}

std::string value_file_not_found(const DataFileKind& kind) {
    return run_reconv1(std::string("Unable to find ").append(kind.value_name));
}

std::string value_file_not_the_scanners(const DataFileKind& kind, const files::SoleFileRefusal& refusal) {
    // more_names is told by its count, as in "2 links"; each other refusal is told by the owner's
    // number. A reason added to the enum would read as an owner until it is given words here.
    const std::string why = refusal.why == files::SoleFileRefusal::Why::more_names
                                ? std::to_string(refusal.links) + " links"
                                : "owned by user " + std::to_string(refusal.owner);
    return std::string(kind.value_name)
        .append(" is not the scanner's file (")
        .append(why)
        .append("), run RECONV1 to write it anew; ")
        .append(kind.data_name)
        .append(" passed over");
}

std::string temporary_file_not_created(const DataFileKind& kind, int code) {
    // The data file is named as passed over because the failure comes before anything is made of
    // it: without the temporary file there is nowhere to write the new records.
    return std::string(kind.temp_name)
        .append(" cannot be created ")
        .append(error_text(code))
        .append(", ")
        .append(kind.data_name)
        .append(" passed over");
}

std::string value_file_misfit(const DataFileKind& kind, const LineMisfit& misfit) {
    const std::string file(kind.value_name);
    const std::string line = file + " " + line_n(misfit.line);
    switch (misfit.kind) {
        case LineMisfit::Kind::not_cr_lf: return mended(kind, line + " does not end in CR LF", kCorrectTheLine);
        case LineMisfit::Kind::too_long: return mended(kind, line + " is longer than 255 characters", kCorrectTheLine);
        // `value` is a position here, the place of the bad value on its line; in the next case it
        // is a count, the number of values found.
        case LineMisfit::Kind::not_a_number:
            return mended(kind, line + " value " + std::to_string(misfit.value) + " is not a number", kCorrectTheLine);
        // With 3 values found and 5 columns this reads "holds 3 values where 5 belong"; a count of
        // 0 is told as "no value".
        case LineMisfit::Kind::value_count:
            return mended(kind,
                          line + " holds " + (misfit.value == 0 ? "no value" : counted(misfit.value, "value")) +
                              " where " + std::to_string(kind.columns) + " belong",
                          kCorrectTheLine);
        // No line is named, since the mark can stand only at the very start; saving without it
        // mends the file, so a hand edit is offered.
        case LineMisfit::Kind::byte_order_mark:
            return mended(kind, file + " begins with a byte-order mark", "save it without the mark");
        case LineMisfit::Kind::lf_alone:
            return mended(kind, file + " ends its lines in LF alone from " + line_n(misfit.line) + " on",
                          "save it with CR LF line ends");
        // No edit is offered: what the scan did not get to write cannot be filled in by hand, so
        // the scanner must run again.
        case LineMisfit::Kind::cut_short:
            return mended(
                kind, file + " ends in the middle of " + line_n(misfit.line) + ", as a scan cut short leaves it", {});
        case LineMisfit::Kind::ends_early:
            return mended(
                kind,
                file + " ends after " + counted(misfit.line - 1, "line") + " for " + counted(misfit.records, "record"),
                {});
        // The bound is one line of the greatest length for each record. With no records it is 0
        // bytes, and emptying the file is then the edit that helps.
        case LineMisfit::Kind::larger_than_lines:
            // Too large to be looked into: where the surplus lies is not known, only that it is there.
            return mended(kind,
                          file + " is " + counted(misfit.bytes, "byte") + ", more than the lines of " +
                              counted(misfit.records, "record") + " can be (" +
                              counted(misfit.records * kMaxLineBytes, "byte") + ")",
                          misfit.records == 0 ? std::string_view("empty it")
                                              : std::string_view("remove what does not belong to their lines"));
        case LineMisfit::Kind::more_lines: break;
    }
    // Lines behind the last record's: an empty one an editor added, say.
    const std::string surplus =
        misfit.records == 0 ? std::string("empty it") : "remove the lines behind " + line_n(misfit.records);
    return mended(kind, file + " holds more lines than the " + counted(misfit.records, "record"), surplus);
}

std::string successfully_converted(const DataFileKind& kind) {
    return std::string(kind.data_name).append(" successfully converted");
}

std::string no_data_file(std::string_view dir) {
    return std::string("no data file in ").append(shown(dir)).append(", is it the data directory?");
}

std::string no_data_file_in_either() { return "no data file in either directory: is that the data directory?"; }

std::string real_run_ends_here(unsigned error, std::span<const DataFileKind> not_looked_at) {
    // With three files left this goes on "; A, B and C are not looked at", with one "; A is not
    // looked at". Where this was the last file the line ends after the error's number.
    std::string text = "a real run ends here with run-time error " + std::to_string(error);
    for (std::size_t i = 0; i < not_looked_at.size(); ++i) {
        text.append(i == 0 ? "; " : i + 1 == not_looked_at.size() ? " and " : ", ");
        text.append(not_looked_at[i].data_name);
    }
    if (!not_looked_at.empty()) text.append(not_looked_at.size() == 1 ? " is not looked at" : " are not looked at");
    return text;
}

std::string told(const FileReport& report, const Cause& cause) {
    // The report must have its kind set, as it is used at once. The detail must be the one that
    // fits the cause: std::get throws std::bad_variant_access for another. The switch has no
    // default, so a Why added without a case comes out in the words of not_restored().
    const DataFileKind& kind = *report.kind;
    switch (cause.why) {
        case Why::data_file_not_found: return data_file_not_found(cause.directory, kind);
        case Why::data_file_format_incorrect: return data_file_format_incorrect(cause.directory, kind);
        case Why::data_file_in_new_layout: return data_file_in_new_layout(kind);
        case Why::name_ambiguous: {
            const Ambiguity& ambiguity = std::get<Ambiguity>(cause.detail);
            return name_ambiguous(ambiguity.wanted, ambiguity.spellings);
        }
        case Why::data_file_not_opened: return data_file_not_opened(kind, cause.code);
        case Why::scanned_correctly:
        case Why::changed_while_scanned: {
            std::string line =
                cause.why == Why::scanned_correctly ? scanned_correctly(kind) : changed_while_scanned(kind);
            // The edits are optional for both scan results, hence get_if: a cause without them
            // gives the plain line, where std::get would throw.
            if (const EditsKept* edits = std::get_if<EditsKept>(&cause.detail))
                return with_edits_kept(std::move(line), kind, *edits);
            return line;
        }
        case Why::value_file_not_found: return value_file_not_found(kind);
        case Why::value_file_not_the_scanners:
            return value_file_not_the_scanners(kind, std::get<files::SoleFileRefusal>(cause.detail));
        case Why::temporary_file_not_created: return temporary_file_not_created(kind, cause.code);
        case Why::value_file_misfit: return value_file_misfit(kind, std::get<LineMisfit>(cause.detail));
        case Why::successfully_converted: return successfully_converted(kind);
        // The record count comes from the report and not from the cause, so the step must have
        // filled it in before this is told.
        case Why::can_be_converted: return can_be_converted(kind, report.records);
        case Why::changed_while_converted: return changed_while_converted(kind);
        case Why::new_file_does_not_fit:
            // The cause's directory is taken as the backup even where the data directory is the
            // one short of room, because the text may have to name a copy kept in the backup.
            return new_file_does_not_fit(kind, std::get<NoRoom>(cause.detail), cause.directory);
        case Why::replacement_refused: return replacement_refused(kind, cause.code);
        case Why::value_too_large: {
            // The line a real run gives before its run-time error.
            const ValueTooLargeAt& at = std::get<ValueTooLargeAt>(cause.detail);
            InPlaceLine line;
            value_too_large(line, kind, at.line, at.column);
            return std::string(line.view());
        }
        case Why::old_file_not_kept: return old_file_not_kept(kind, cause.directory, cause.code);
        case Why::value_file_changed_while_converted: return value_file_changed_while_converted(kind);
        case Why::kept_files_left: return kept_files_left(kind, cause.directory, cause.code);
        case Why::restored: return restored(kind, cause.directory);
        case Why::can_be_restored: return can_be_restored(kind, cause.directory);
        case Why::nothing_kept: return nothing_kept(kind, cause.directory);
        case Why::already_the_old_file: return already_the_old_file(kind);
        case Why::kept_value_file_missing: return kept_value_file_missing(kind, cause.directory);
        case Why::restore_target_missing: return restore_target_missing(cause.directory, kind);
        case Why::changed_since_converted:
            // Only the kept file's spelling is taken from the detail; what kind of file it is does
            // not matter to this text.
            return changed_since_converted(kind, cause.directory, std::get<KeptFile>(cause.detail).name);
        case Why::kept_file_unusable:
            return kept_file_unusable(kind, cause.directory, std::get<KeptFile>(cause.detail));
        case Why::edited_value_file_not_kept:
            return edited_value_file_not_kept(kind, std::get<EditsKept>(cause.detail), cause.code);
        case Why::value_file_not_read: return value_file_not_read(kind, cause.code);
        // Made in place on the way to a run-time error or on a break signal, never by the reporter.
        case Why::operation_failed:
        case Why::interrupted: return {};
        case Why::not_restored: break;
    }
    return not_restored(kind, cause.code);
}

std::string progress(const DataFileKind& kind, std::uint64_t done, std::uint64_t total) {
    // No records at all count as finished, which also keeps the division from a zero total. The
    // result is rounded down, so 199 of 200 gives 99 and 100 appears only once `done` reaches
    // `total`. The product would wrap only past some 184 quadrillion records.
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    return std::string(kind.data_name)
        .append(" ")
        .append(std::to_string(done))
        .append(" of ")
        .append(counted(total, "record"))
        .append(" (")
        .append(std::to_string(percent))
        .append("%)");
}

void operation_failed(InPlaceLine& line, const fatal::Operation& failed, int code, unsigned number,
                      std::string_view kept, Replacement replaced_by) noexcept {
    // After the rename the data file is no longer the old one, so this branch returns without
    // using `kept`: saying that it was left as it was would be untrue.
    if (failed.doing == fatal::Doing::checking_replaced || failed.doing == fatal::Doing::closing_replaced) {
        // The rename is done: the operator must hear that the new content stands.
        line.put(failed.name);
        // Tells which content now stands under the name: the old records after a restore, the new
        // ones after a conversion.
        line.put(replaced_by == Replacement::kept_old_records ? " holds its kept old records; "
                                                              : " holds the new records; ");
        line.put(doing_text(failed.doing));
        line.put(" it after the rename failed ");
        put_error(line, code, number);
        return;
    }
    // An empty name stands for the data directory: FinalStep::tell() passes one when it syncs,
    // which reads "syncing the data directory failed" and the error.
    line.put(doing_text(failed.doing)).put(" ");
    // The name is the program's own spelling, or a phrase these lines made with its
    // quoting (the report's); the place is a path from outside.
    line.put(failed.name.empty() ? std::string_view("the data directory") : failed.name);
    if (!failed.in.empty()) quoting::put_shown(line.put(" in "), failed.in);
    line.put(" failed ");
    put_error(line, code, number);
    // Comes last, after the closing parenthesis, and adds nothing where the caller gave no name.
    put_left_as_it_was(line, kept);
}

void reserving_failed(InPlaceLine& line, const DataFileKind& kind, std::uint64_t needed,
                      std::optional<std::uint64_t> free, int code, unsigned number,
                      host::SpaceShortage shortage) noexcept {
    line.put("reserving ").put_decimal(needed).put(needed == 1 ? " byte" : " bytes");
    // Writes the parentheses itself instead of calling put_error(), because the free count belongs
    // inside them: "(error N: the disk is full, 512 bytes free)". Without words the colon is
    // dropped, and without a known free count so is that clause.
    line.put(" for ").put(kind.temp_name).put(" failed (error ").put_decimal(number);
    if (const std::string_view words = cause_words(code, number, shortage); !words.empty()) line.put(": ").put(words);
    if (free) line.put(", ").put_decimal(*free).put(*free == 1 ? " byte" : " bytes").put(" free");
    line.put(")");
    put_left_as_it_was(line, kind.data_name);
}

void replaced_by_another(InPlaceLine& line, const DataFileKind& kind, std::string_view kept_in) noexcept {
    line.put(kind.data_name).put(" now holds a file this run did not write; its old records ");
    // An empty path means that no copy was kept. The two endings differ in more than words: one
    // tells the operator where the old records can still be found, the other that they cannot be.
    if (kept_in.empty()) {
        line.put("are gone");
        return;
    }
    line.put("are kept in ");
    quoting::put_shown(line, kept_in);
}

void value_too_large(InPlaceLine& line, const DataFileKind& kind, std::uint64_t line_number,
                     std::size_t column) noexcept {
    line.put(kind.value_name).put(" line ").put_decimal(line_number);
    line.put(" value ").put_decimal(column).put(" is too large for a 6-byte real");
    put_left_as_it_was(line, kind.data_name);
}

void put_left_behind(InPlaceLine& line, std::string_view file, LeftBehind state) noexcept {
    // Follows a line already made, hence the semicolon. The state decides what is promised: a
    // temporary file is removed by the next run, whole or not, while an incomplete value file is
    // written anew under its own name.
    line.put("; ");
    quoting::put_shown(line, file);
    switch (state) {
        case LeftBehind::incomplete_temporary_file: line.put(", incomplete, is removed by the next run"); return;
        case LeftBehind::whole_temporary_file:
            line.put(", complete but not in place, is removed by the next run");
            return;
        case LeftBehind::incomplete_value_file: break;
    }
    line.put(", incomplete, is written anew by the next run");
}

void put_replaced_one_kept(InPlaceLine& line, const DataFileKind& kind, std::string_view kept_as) noexcept {
    // A clause for the end of a line, like the one above. The old value file goes by the program's
    // name for it, the kept one by its path or name as quoted for display.
    line.put("; the old ").put(kind.value_name).put(" is kept as ");
    quoting::put_shown(line, kept_as);
}

void standard_output_failed(InPlaceLine& line, std::string_view program, int code, unsigned number) noexcept {
    // Begins with the program's name as no data file is concerned, and so makes no claim about one
    // either.
    line.put(program).put(": writing standard output failed ");
    put_error(line, code, number);
}

void interrupted(InPlaceLine& line, const DataFileKind& kind) noexcept {
    // Spelled out here because the shared clause would put a comma before the data file's name.
    line.put("interrupted: ").put(kind.data_name).put(" left as it was");
}

}  // namespace reconv::messages
