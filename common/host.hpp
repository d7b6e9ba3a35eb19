// The host services both programs need, behind one small interface. Every operation
// reports its outcome as a platform return code (0 for success), translated from the
// host's errno, so the run-time error numbers are those the programs have always shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reconv::host {

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Attribute masks of the directory search.
inline constexpr unsigned kArchiveMask = 0x20;    // ordinary files only
inline constexpr unsigned kDirectoryMask = 0x10;  // directories and ordinary files

struct SearchResult {
    bool found = false;
    std::uint64_t size = 0;  // of the first entry found
};

// Searches for the path `search`; `*` and `?` in its last component act as a pattern. Follows
// symbolic links; devices, sockets, FIFOs and broken links never match.
SearchResult find_first(const std::string& search, unsigned mask);

// Platform return code for a host errno value.
int platform_code(int host_errno) noexcept;

enum class Access { read_only, read_write };

// Opens an existing file; a directory does not open (code 5).
int open_existing(const std::string& path, Access access, Handle& handle) noexcept;
// Creates a file, or truncates an existing one to length 0; opened for reading and writing.
int create(const std::string& path, Handle& handle) noexcept;
// Reads until `size` bytes or the end of the file; `got` < `size` only at the end.
int read(Handle handle, void* buffer, std::size_t size, std::size_t& got) noexcept;
// One transfer: `written` < `size` without an error code is a short write.
int write(Handle handle, const void* buffer, std::size_t size, std::size_t& written) noexcept;
// Flushes a regular file's data to stable storage; other kinds of file have nothing to flush.
int sync(Handle handle) noexcept;
// Asks the host to start writing `length` bytes from `offset` to the device now, without
// waiting for them. Only a hint, where the host has one: sync() still decides.
void start_writeback(Handle handle, std::uint64_t offset, std::uint64_t length) noexcept;
int close(Handle handle) noexcept;
int erase(const std::string& path) noexcept;
// Puts `from` in the place of `to` in one atomic step, replacing `to` if it exists.
int rename_replace(const std::string& from, const std::string& to) noexcept;
// Makes the directory's entries (a rename into it) durable.
int sync_directory(const std::string& directory) noexcept;

// The value of the first environment entry whose name is `name` spelled in any ASCII
// case; empty when there is none.
std::string environment_value(std::string_view name);
// The current directory, ending in no separator except at the root; empty when unknown.
std::optional<std::string> current_directory();
// The running program's directory up to and including its last separator.
std::string program_directory();
// Records argv[0], the last resort for program_directory().
void set_program_argument(const char* argv0);

}  // namespace reconv::host
