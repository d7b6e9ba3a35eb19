// The host services both programs need. Every operation reports its outcome as a
// platform return code (0 for success, else one of host/platform_codes.hpp), translated
// from the host's own error numbers, so the run-time error numbers are those the programs
// have always shown.
//
// Files are named by the directory they lie in, opened once as a handle, and their bare
// name: no call is ever given a path longer than the host allows, and a directory
// renamed or replaced while a program works cannot send its files elsewhere.
//
// What lives where: this header declares the host's mechanisms, each written once per
// platform (host_posix.cpp, host_windows.cpp). The rules of what may be opened, created,
// kept or replaced (links of trusted owners, the names no link may lead to, the files to
// keep, the rewrite where the directory keeps an entry, what a dry run predicts) are
// written once for every host in host/file_rules.cpp, declared in host/file_rules.hpp
// (included at the end of this header), above the narrow file calls each host gives
// them (host/file_primitives.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reconv::host {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// What the directory search accepts: ordinary files only (the archive mask), or
// directories as well (the directory mask).
enum class Match { files, files_and_directories };

struct SearchResult {
    bool found = false;
    std::uint64_t size = 0;  // of the first entry found
    // Not 0 when the look-up itself failed, as a file system that stops answering fails
    // it: the platform code, and nothing is known of the entry. No such entry (a name
    // not there, a dangling link) is no failure: it is not found.
    int failure = 0;
};

// What the host tells of an open file: which file it is, its length, whose it is, its
// permission bits, and when its content and its entry last changed.
struct FileInfo {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t permissions = 0;  // the nine permission bits only
    std::int64_t modified = 0;      // the content's last change, in the host's finest unit
    std::int64_t changed = 0;       // the last change of the content or of the file's own data

    bool same_file(const FileInfo& other) const noexcept { return device == other.device && inode == other.inode; }
    // Whether this is `then`'s file, its content as it was: a file made anew in its place
    // may get its number again, but hardly its length and time of writing too.
    bool same_content_as(const FileInfo& then) const noexcept {
        return same_file(then) && size == then.size && modified == then.modified;
    }
    // Whether this is `then`'s file, with nothing of it changed since.
    bool unchanged_since(const FileInfo& then) const noexcept {
        return same_content_as(then) && changed == then.changed;
    }
};

// The platform return code for one of the host's own error numbers (errno on a POSIX
// host, the system error code on Windows).
int platform_code(int host_error) noexcept;

// Which want of space a kDiskFull stands for: the host tells them apart, the platform
// code does not.
enum class SpaceShortage { disk_full, quota_used_up, file_size_limit };
// The want of space of the last host error that platform_code() gave as kDiskFull
// (disk_full before any). Async-signal-safe: the line before a fatal end reads it.
SpaceShortage last_space_shortage() noexcept;

// --- Path forms ----------------------------------------------------------------------

// The separator that the rules append to DataDir: the host's own ('/' on POSIX hosts,
// '\\' on Windows).
char separator() noexcept;
// Whether `c` separates path components on this host (Windows takes '/' as well).
bool is_separator(char c) noexcept;
// `path` with one trailing separator taken off; a root ("/", "C:\\") keeps its own.
std::string without_trailing_separator(std::string path);
// `path` ending in a separator: the host's separator is appended unless it ends in one.
std::string with_trailing_separator(std::string path);

// --- Paths: finding the data directory ---------------------------------------------

// Searches for the path `search`; `*` and `?` in its last component act as a pattern,
// matched as the host's file system matches names (exactly on POSIX hosts, letters in any
// case on Windows). Follows symbolic links; devices, sockets, FIFOs and broken links never
// match. A path of any length. A look at a path without a pattern that fails otherwise
// than with no such entry (as path_kind() tells one) gives its code in `failure`.
SearchResult find_first(const std::string& search, Match match);
// Whether the current directory holds an ordinary file whose name matches `pattern`,
// ASCII letters compared without regard to case, as the old file systems compared them.
bool current_directory_holds(std::string_view pattern);

enum class PathKind { missing, directory, other };
// What `path` names, following symbolic links. A path of any length. Missing also where
// the look itself fails otherwise than with no such entry (no permission to search a
// directory of the way, links in a loop, a file system that does not answer): its
// platform code is then in `failure`, when that is given, and 0 there otherwise.
PathKind path_kind(const std::string& path, int* failure = nullptr);

// Opens the directory `path` for reading; "." is the current directory. A path of any
// length: a long one is opened component by component.
int open_directory(const std::string& path, Handle& directory) noexcept;
// Takes the directory's exclusive lock without waiting, held until the program ends:
// 0, or kSharingViolation when another process holds it.
int lock_directory(Handle directory) noexcept;

// --- Entries of an open directory ----------------------------------------------------

// The names of the directory's entries, "." and ".." left out: 0, or the platform code of
// a listing that failed (`names` then holds the entries read before the failure).
// `links`, when given, receives those of them that are, or may be, symbolic links: the
// listing tells without a look at each entry where the file system says.
int entry_names(Handle directory, std::vector<std::string>& names, std::vector<std::string>* links = nullptr);

enum class EntryType { none, regular_file, directory, other };
// What stands under `name`: through a symbolic link when `follow_links`, else the link
// itself; none when there is no such entry. A look-up that fails otherwise gives none
// too, and its platform code in `failure` when that is given.
EntryType entry_type(Handle directory, std::string_view name, bool follow_links, int* failure = nullptr) noexcept;

// The directory search for one bare name (following links).
SearchResult find_in(Handle directory, std::string_view name, Match match) noexcept;

enum class Access { read_only, read_write };

int file_info(Handle file, FileInfo& info) noexcept;
// The entry `name` itself, a link not followed.
int entry_info(Handle directory, std::string_view name, FileInfo& info) noexcept;
// The file that `name` leads to, links followed.
int named_file_info(Handle directory, std::string_view name, FileInfo& info) noexcept;

// Gives `file` the owner, group and permission bits of `like`, and the access list of the
// open file `like_file` where it has one, as far as the host and its file system let this
// process: where the owner or group cannot be kept (not root, not in the group, a file
// system that stores no owners) or the access list is refused, the group's bits are
// cleared rather than granted to another group or to the list's entries. Set-id and
// sticky bits are never carried.
int adopt_owner_and_permissions(Handle file, const FileInfo& like, Handle like_file = kNoHandle) noexcept;

// Reads until `size` bytes or the end of the file; `got` < `size` only at the end.
int read(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept;
// One transfer: `written` < `size` without an error code is a short write.
int write(Handle file, const void* buffer, std::size_t size, std::size_t& written) noexcept;
// Flushes a regular file's data to stable storage, through the drive's own cache where
// the host can ask for that.
int sync(Handle file) noexcept;
// Asks the host to start writing `length` bytes from `offset` to the device now, without
// waiting for them. Only a hint, where the host has one: sync() still decides.
void start_writeback(Handle file, std::uint64_t offset, std::uint64_t length) noexcept;
int close(Handle file) noexcept;
// A second handle on the open file `file`, to be closed on its own; kNoHandle where the
// host gives none. Held past a rename that replaces the file's name, it keeps the old
// content alive, so that the work of letting it go (its cached pages, its blocks) falls
// to its close instead of to the rename. Hosts where an open handle would stop that
// rename, or where it saves nothing (Windows), give none.
Handle second_handle(Handle file) noexcept;
int erase(Handle directory, std::string_view name) noexcept;
// Puts `from` in the place of `to` in one atomic step, replacing `to` if it exists.
int rename_replace(Handle directory, std::string_view from, std::string_view to) noexcept;
// Makes the directory's entries (a new file, a rename) durable.
int sync_directory(Handle directory) noexcept;

// --- Space on the disk ---------------------------------------------------------------

// The bytes that the file system of `directory` still gives an account without
// privileges: never the reserve that only the administrator may fill. 0, or the platform
// code of a look-up that failed.
int space_available(Handle directory, std::uint64_t& bytes) noexcept;
// Takes the disk space for the first `size` bytes of `file` now, without writing a byte
// and without changing its length, so that writes up to there cannot meet a full disk.
// Where the host or the file system can do it only by writing (or not at all), nothing is
// taken and the answer is 0; else 0, or the refusal's platform code (kDiskFull when the
// space is not there).
int reserve_space(Handle file, std::uint64_t size) noexcept;

// --- Keeping files aside: the converter's way back ------------------------------------

// Makes the directory `path` (of any length), readable, writable and searchable by this
// account alone; kFileExists where something stands there already.
int make_private_directory(const std::string& path) noexcept;
// Gives the open file `file` one more name, `name` in `directory`, without copying a byte:
// never replaces what stands there (kFileExists), and the name is the open file's own,
// whatever link it was reached through. kNotSameDevice where `directory` lies on another
// file system; other refusals (protected links refuse one to another account's file, a
// file system without links) as the host reports them.
int link_file(Handle file, Handle directory, std::string_view name) noexcept;
// Gives `file` the last access and modification times of `like_file`.
int adopt_times(Handle file, Handle like_file) noexcept;

// --- The process ---------------------------------------------------------------------

// A processor exception as the programs report it: the exception number of their table
// (host/processor_exceptions.hpp) and the address of the faulting instruction. The
// handler ends the program and never returns.
using ExceptionHandler = void (*)(std::uint32_t exception, std::uint32_t location) noexcept;

// Start-up, before any file is opened: a closed standard handle gets a stand-in (else
// the first file opened would take its place), a console that went away or a file-size
// limit does not end the program without a word, the id of the main thread is recorded,
// and processor exceptions reach `on_exception`, also on an overflowed stack; a break
// signal removes the file recorded by remove_on_break().
void prepare_process(ExceptionHandler on_exception);
// The host's number for the thread that called prepare_process(), as the fatal line shows
// it; where the host numbers no threads, the process's. Before that call, the process's.
std::uint64_t main_thread_id() noexcept;
// Whether the calling thread is that one.
bool on_main_thread() noexcept;
// A thread the program starts calls this first: it gets what prepare_process() gave the
// main thread, its own stack for the exception handler (a new thread inherits none), so
// that a processor exception in it, an overflowed stack too, still reaches the handler;
// and it never takes the break signals (see hold_break_signals()), which are the main
// thread's alone.
void prepare_thread() noexcept;
// Puts the calling thread to sleep for good while another ends the process.
// Async-signal-safe.
[[noreturn]] void park_thread() noexcept;
// The processor cores this process may run on (at least 1).
unsigned usable_cores() noexcept;

// Holds the break signals (Ctrl-C and their kind: on POSIX hosts SIGINT, SIGTERM, SIGHUP
// and SIGQUIT; on Windows the console's events, its closing, a logoff and a shutdown
// among them) on the calling thread, the main one, from hold_break_signals() to
// release_break_signals(), so that a file's last step and the line that reports it are
// never parted. One that came meanwhile ends the program once they are released, as it
// would have at once. Threads the program starts never take them.
void hold_break_signals() noexcept;
void release_break_signals() noexcept;

// The break signals held while it lives.
class BreakSignalsHeld {
public:
    BreakSignalsHeld() noexcept { hold_break_signals(); }
    ~BreakSignalsHeld() { release_break_signals(); }
    BreakSignalsHeld(const BreakSignalsHeld&) = delete;
    BreakSignalsHeld& operator=(const BreakSignalsHeld&) = delete;
};

// A break signal that comes while the program is writing a file that is not yet whole
// under its name (not held, so before its last step) removes that file, then says so
// through `reporter`, then ends the program by the signal as it would have. A break
// signal that the program's parent ignored stays ignored.
//
// `reporter` is told whether the file is still there: its removal was refused, or it
// could not be looked at. Another entry that has taken its name is never removed. It
// runs in a signal handler (on Windows on a thread of the system's own) and must only
// use async-signal-safe calls.
using BreakReporter = void (*)(bool file_left) noexcept;
// Records the file `file` (as file_info() told it), made as `name` in `directory`, as the
// one a break signal removes; it replaces any recorded before. False where the host cannot
// record it (a name past the host's limit): a break signal then leaves it.
bool remove_on_break(Handle directory, std::string_view name, const FileInfo& file, BreakReporter reporter) noexcept;
// Nothing is removed on a break from now on.
void keep_on_break() noexcept;
// The program's last word on every break signal that ends it, after the recorded file's
// removal and its reporter (the report's object for the run): the same rules as for the
// reporter hold.
using BreakEnd = void (*)() noexcept;
void set_break_end(BreakEnd teller) noexcept;

Handle standard_output() noexcept;
Handle standard_error() noexcept;
// Whether `file` is a terminal (a console window on Windows), where a person reads.
bool is_terminal(Handle file) noexcept;
// Writes all `size` bytes, retrying after interruptions and short transfers: 0, or the
// host's code once the handle takes no more (a transfer that takes nothing at all, with no
// code of its own, is a general failure). Async-signal-safe: the fatal path uses it.
int write_all(Handle file, const void* data, std::size_t size) noexcept;
// Ends the process at once with `status`, running nothing more. Async-signal-safe.
[[noreturn]] void end_process(int status) noexcept;

// The value of the first environment entry whose name is `name` spelled in any ASCII
// case; empty when there is none.
std::string environment_value(std::string_view name);
// The current directory, ending in no separator except at the root; empty when unknown.
std::optional<std::string> current_directory();
// The running program's file, as the host names it; empty where the host does not tell.
std::string program_file();
// The running program's directory up to and including its last separator: program_file()'s,
// else that of the argument recorded by set_program_argument(), else the current one.
std::string program_directory();
// Records argv[0], the last resort for program_directory().
void set_program_argument(const char* argv0);

}  // namespace reconv::host

// What may be opened, created and replaced: the rules above the file calls.
#include "host/file_rules.hpp"
