// What the Windows host's files share: names as UTF-16 in the form a call takes, the
// host's table of what each descriptor was opened as, and a file's facts as the host's
// look tells them.
//
// The programs hold every name as UTF-8; it becomes UTF-16 at each call. A handle is a C
// run-time descriptor over the Win32 handle, opened in binary mode, so that the few plain
// write() calls of the programs' exit paths reach the same file.
#pragma once

#include <windows.h>
#include <io.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.hpp"
#include "host/host_common.hpp"
#include "host/platform_codes.hpp"

namespace reconv::host::windows {

// Longer paths take the \\?\ form, which has no length limit of its own.
inline constexpr std::size_t kLongestPlainPath = 259;

inline int last_error() noexcept { return platform_code(static_cast<int>(::GetLastError())); }

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);
inline bool starts_with(std::wstring_view text, std::wstring_view prefix) noexcept {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}
// The text of a call that fills a buffer of the size it is given and answers the length it
// filled, where that is too small at least that size (the size it needs, where it tells),
// or 0 on a failure (then none); none too where a buffer past `limit` is too small.
template <typename Call>
std::optional<std::wstring> filled_text(Call call, std::size_t limit = SIZE_MAX) {
    const auto fill = [&](wchar_t* buffer, std::size_t size) -> std::optional<std::size_t> {
        const DWORD length = call(buffer, static_cast<DWORD>(size));
        if (length == 0) return std::nullopt;
        return length;
    };
    return grown_text<wchar_t>(MAX_PATH, limit, fill);
}

// `call()`, or kNotEnoughMemory where the names it makes find no memory.
template <typename Call>
int guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return kNotEnoughMemory;
    }
}

// The absolute form of `path`, with backslashes, "." and ".." resolved.
std::wstring full_path(const std::wstring& path);
// `path` as a call takes it: as it is while short, else absolute in the \\?\ form, so that
// no path is ever cut.
std::wstring call_path(const std::wstring& path);
// `name` in `directory`, with one separator between.
std::wstring joined(const std::wstring& directory, std::string_view name);

// What the host knows of an open descriptor beyond its Win32 handle: the path it was
// opened under (a directory's, absolute), for the calls that name an entry.
struct Opened {
    std::wstring path;
    bool directory = false;
};
// Where `path` is recorded for each descriptor this run opened on a name. Only the main
// thread changes it.
Opened* opened_as(Handle handle) noexcept;
const Opened* directory_of(Handle directory) noexcept;
void forget_opened(Handle handle) noexcept;

inline HANDLE win32_handle(Handle file) noexcept { return reinterpret_cast<HANDLE>(::_get_osfhandle(file)); }
// `call(h)` with the Win32 handle `h` under `file`: kInvalidHandle where there is none.
template <typename Call>
int with_handle(Handle file, Call call) noexcept {
    const HANDLE h = win32_handle(file);
    return h == INVALID_HANDLE_VALUE ? int{kInvalidHandle} : call(h);
}
// A descriptor for the Win32 handle `h` that this run opened on `path`; closes the handle
// if no descriptor is left. The path is recorded for the calls that name the file. For an
// open that gave no handle (INVALID_HANDLE_VALUE), the code of its failure.
int adopt_handle(HANDLE h, bool read_only, const std::wstring& path, bool directory, Handle& file);

// The path of the entry `name` of an open directory, in the form a call takes; false where
// `directory` is none this run opened.
bool entry_path(Handle directory, std::string_view name, std::wstring& path);
// `call(path)` for the entry `name` of `directory`: kInvalidHandle where that is no
// directory this run opened, kNotEnoughMemory where the path cannot be made.
template <typename Call>
int at_entry(Handle directory, std::string_view name, Call call) noexcept {
    return guarded([&] {
        std::wstring path;
        return entry_path(directory, name, path) ? call(path) : int{kInvalidHandle};
    });
}

// Opens the directory `path` (as a call takes it) and holds it as a descriptor that names
// `absolute`: `held` without delete sharing, as the data directory is held; `as_link`, the
// entry itself, where a link under the name (`link_there`) opens nothing. A file is no
// directory (kPathNotFound).
int open_directory_at(const std::wstring& path, const std::wstring& absolute, bool held, bool as_link,
                      Handle& directory, bool* link_there);

struct Facts {
    DWORD attributes = 0;
    FileInfo info;
    // A reparse point that names another file (a symbolic link, a junction): this host's
    // link. Other reparse points (a file kept in the cloud, a deduplicated one) are the
    // file itself. One whose tag cannot be read counts as a link.
    bool name_surrogate = false;
};

int facts_of_handle(HANDLE h, Facts& facts) noexcept;
// What stands under `path`: the entry itself with `follow` false, else where its links lead
// (a broken link is not found).
int facts_of(const std::wstring& path, bool follow, Facts& facts) noexcept;

inline bool is_directory(const Facts& facts) noexcept { return (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
inline bool is_link(const Facts& facts) noexcept { return (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
inline bool is_regular(const Facts& facts) noexcept {
    return (facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}
// The facts as the host's look tells them; `followed`: links were followed to them.
Entry entry_of(const Facts& facts, bool followed = false) noexcept;
// What stands under `path` as look() tells it: the entry itself with `follow` false.
int look_at(const std::wstring& path, bool follow, Entry& entry) noexcept;

// Others may go on reading and writing, and the file may be replaced by name.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace reconv::host::windows
