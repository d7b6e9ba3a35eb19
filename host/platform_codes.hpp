// The platform return codes: every host reports each failure of a call as one of these, and
// the programs' run-time errors are numbered by them. The one place that gives a code its
// number; every other file names it.
#pragma once

#include <string_view>

#include "host/named_number.hpp"

namespace reconv::host {

using PlatformCode = NamedNumber<int>;

inline constexpr PlatformCode kFileNotFound{2, "file not found"};
inline constexpr PlatformCode kPathNotFound{3, "path not found"};
inline constexpr PlatformCode kTooManyOpenFiles{4, "too many open files"};
inline constexpr PlatformCode kAccessDenied{5, "access denied"};
inline constexpr PlatformCode kInvalidHandle{6, "invalid handle"};
inline constexpr PlatformCode kNotEnoughMemory{8, "not enough memory"};
inline constexpr PlatformCode kNotSameDevice{17, "not same device"};
inline constexpr PlatformCode kWriteProtected{19, "write-protected disk"};
inline constexpr PlatformCode kGeneralFailure{31, "general failure"};
inline constexpr PlatformCode kSharingViolation{32, "sharing violation"};
inline constexpr PlatformCode kFileExists{80, "file exists"};
inline constexpr PlatformCode kInvalidParameter{87, "invalid parameter"};
inline constexpr PlatformCode kBrokenPipe{109, "broken pipe"};
inline constexpr PlatformCode kOpenFailed{110, "open failed"};
inline constexpr PlatformCode kDiskFull{112, "disk full"};
inline constexpr PlatformCode kInvalidName{123, "invalid name"};
inline constexpr PlatformCode kDirectoryNotEmpty{145, "directory not empty"};
inline constexpr PlatformCode kFileNameTooLong{206, "file name too long"};

inline constexpr PlatformCode kPlatformCodes[] = {
    kFileNotFound,  kPathNotFound,   kTooManyOpenFiles, kAccessDenied,     kInvalidHandle,     kNotEnoughMemory,
    kNotSameDevice, kWriteProtected, kGeneralFailure,   kSharingViolation, kFileExists,        kInvalidParameter,
    kBrokenPipe,    kOpenFailed,     kDiskFull,         kInvalidName,      kDirectoryNotEmpty, kFileNameTooLong,
};
static_assert(strictly_ascending(kPlatformCodes), "each code is named once, in order");

// A code the Windows host passes on as it is (its system error of the same number), which
// the programs name nowhere: no such drive.
inline constexpr int kInvalidDrive = 15;

// The short English text of `code` ("access denied"); empty for a code without a name.
constexpr std::string_view platform_code_text(int code) noexcept { return text_in(kPlatformCodes, code); }

}  // namespace reconv::host
