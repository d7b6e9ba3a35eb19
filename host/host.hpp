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
// platform (host_posix*.cpp, host_windows*.cpp), and decides nothing with them. What a
// look's answer means (which failures say that nothing is there), what may be opened,
// created, kept or removed, the directory search and the owners a new file is given are
// the rules of the files room above it (files/), built on these calls and on the narrow
// file calls of host/file_primitives.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reconv::host {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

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
// Whether the host's file system matches names with letters in any case (Windows), or
// exactly as they are spelt.
bool names_match_in_any_case() noexcept;

// --- A look at what a name stands for: the one every other look is made from ---------

enum class Kind { regular_file, directory, link, other };

// What stands under a name, or what an open handle stands on.
struct Entry {
    Kind kind = Kind::other;
    FileInfo info;
    // Left out of the directory search unless it asks for such entries, which neither of
    // its masks does (Windows' hidden and system entries); never so on POSIX hosts.
    bool hidden = false;
};

// `name` of `directory`: what its links lead to with `follow`, else the entry itself, a
// link as a link (with its owner, where the host's links have owners).
int look(Handle directory, std::string_view name, bool follow, Entry& entry) noexcept;
// What the open handle `file` stands on. (What a path names is told by the files room's
// walk along it, files/path_walk.hpp, built on these looks and the steps of
// host/file_primitives.hpp.)
int look(Handle file, Entry& entry) noexcept;

// The same looks where only the file's facts are wanted: of an open file, of the entry
// `name` itself (a link not followed), and of the file that `name` leads to.
inline int file_info(Handle file, FileInfo& info) noexcept {
    Entry entry;
    const int code = look(file, entry);
    if (code == 0) info = entry.info;
    return code;
}
inline int entry_info(Handle directory, std::string_view name, FileInfo& info) noexcept {
    Entry entry;
    const int code = look(directory, name, false, entry);
    if (code == 0) info = entry.info;
    return code;
}
inline int named_file_info(Handle directory, std::string_view name, FileInfo& info) noexcept {
    Entry entry;
    const int code = look(directory, name, true, entry);
    if (code == 0) info = entry.info;
    return code;
}

// --- Directories ---------------------------------------------------------------------

// Opens the directory `path` for reading, in one call, its links followed as the host
// follows them; "." is the current directory. A path longer than the host takes in one
// call is refused for its length: the files room's walk opens any other
// (files::open_directory_path).
int open_directory(const std::string& path, Handle& directory) noexcept;
// Takes the directory's exclusive lock without waiting, held until the program ends:
// 0, or kSharingViolation when another process holds it.
int lock_directory(Handle directory) noexcept;

// The names of the directory's entries, "." and ".." left out: 0, or the platform code of
// a listing that failed (`names` then holds the entries read before the failure).
// `links`, when given, receives those of them that are, or may be, symbolic links: the
// listing tells without a look at each entry where the file system says.
int entry_names(Handle directory, std::vector<std::string>& names, std::vector<std::string>* links = nullptr);

// Makes the directory `name` in the open directory `parent`, never through a link: on
// POSIX hosts readable, writable and searchable by its owner alone; on Windows with an
// access list for the running account alone, none of the parent's passed on to it.
// kFileExists where something stands under the name already.
int make_private_directory(Handle parent, std::string_view name) noexcept;
// Makes the directory's entries (a new file, a rename) durable.
int sync_directory(Handle directory) noexcept;

// --- The room on a file system -------------------------------------------------------

// The file systems whose new files take room that the free count does not show, each in
// its own way, as the host tells them apart; every other is `other`.
enum class FileSystemKind { other, tmpfs, ext4, xfs, btrfs };

// What the file system of a directory tells of its room, and of its own ways that decide
// what a new file takes there beside its bytes.
struct SpaceFacts {
    // The bytes it still gives an account without privileges: never the reserve that only
    // the administrator may fill.
    std::uint64_t available = 0;
    std::uint64_t block_size = 0;  // the unit it counts them in
    // Its inodes in all, and those an account without privileges may still take; 0 in all
    // where it sets no such limit.
    std::uint64_t inodes = 0;
    std::uint64_t inodes_available = 0;
    FileSystemKind kind = FileSystemKind::other;
    // xfs: the size of a directory block and of an inode, in bytes; 0 where it did not tell.
    std::uint32_t directory_block = 0;
    std::uint32_t inode_size = 0;
    // btrfs: whether data and metadata share their block groups (a small file system's
    // "mixed" ones); unknown where it did not tell.
    std::optional<bool> data_and_metadata_shared;
};
// The facts of the file system `directory` lies on: 0, or the platform code of the look-up
// of the free count that failed (a fact beyond it that the file system does not tell is
// left unknown).
int space_facts(Handle directory, SpaceFacts& facts) noexcept;
// Has the file system of `directory` commit what it has freed, so that the free count
// shows it (btrfs counts an unlinked file's blocks free only then); 0 where there is
// nothing to commit.
int commit_file_system(Handle directory) noexcept;

// --- Files ---------------------------------------------------------------------------

enum class Access { read_only, read_write };

// Reads until `size` bytes or the end of the file; `got` < `size` only at the end.
int read(Handle file, void* buffer, std::size_t size, std::size_t& got) noexcept;
// Puts the open file's place for reading back at its start, for a second reading.
int rewind(Handle file) noexcept;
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
// The bytes the open file `file` takes on its file system, its own blocks of bookkeeping
// among them: what its removal gives back, which a sparse file's length does not tell.
int allocated_size(Handle file, std::uint64_t& bytes) noexcept;
int erase(Handle directory, std::string_view name) noexcept;
// Puts `from` in the place of `to` in one atomic step, replacing `to` if it exists.
int rename_replace(Handle directory, std::string_view from, std::string_view to) noexcept;

// Takes the disk space for the first `size` bytes of `file` now, without writing a byte
// and without changing its length, so that writes up to there cannot meet a full disk.
// Where the host or the file system can do it only by writing (or not at all), nothing is
// taken and the answer is 0; else 0, or the refusal's platform code (kDiskFull when the
// space is not there).
int reserve_space(Handle file, std::uint64_t size) noexcept;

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
// signal runs the action recorded by act_on_break().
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
// thread's alone. The main thread starts its threads with the break signals held, so that
// none comes to a thread before this call: a thread is born with them held where it takes
// them from the thread that starts it (POSIX hosts), and Windows brings them to a thread
// of its own.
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
// would have at once. Threads the program starts never take them. Holds nest: the signals
// are released with the release of the first hold.
void hold_break_signals() noexcept;
void release_break_signals() noexcept;

// The break signals held while it lives; also around the start of a thread.
class BreakSignalsHeld {
public:
    BreakSignalsHeld() noexcept { hold_break_signals(); }
    ~BreakSignalsHeld() { release_break_signals(); }
    BreakSignalsHeld(const BreakSignalsHeld&) = delete;
    BreakSignalsHeld& operator=(const BreakSignalsHeld&) = delete;
};

// What a break signal that is not held does before it ends the program by the signal, as
// it would have ended it without: it runs the recorded action once, if one is recorded.
// A break signal that the program's parent ignored stays ignored. The action runs in a
// signal handler (on Windows on a thread of the system's own), so it makes only
// async-signal-safe calls, and on the break entry below only the calls made for it.
using BreakAction = void (*)() noexcept;
// Records `action` (nullptr: none) in the place of any recorded before; called on the main
// thread only. A break signal that has taken the action before ends the program, and the
// call does not return.
void act_on_break(BreakAction action) noexcept;
// One name of an open directory made ready for a break action: recorded here, on the main
// thread, so that it is looked at and removed there without an allocation and without the
// host's own tables. False where the host cannot record it (a name past the host's limit).
bool record_break_entry(Handle directory, std::string_view name) noexcept;
// The recorded entry itself, a link not followed; and its removal. Async-signal-safe.
int look_at_break_entry(Entry& entry) noexcept;
int erase_break_entry() noexcept;

// --- The console ---------------------------------------------------------------------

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

// --- The environment and the program's place -----------------------------------------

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
