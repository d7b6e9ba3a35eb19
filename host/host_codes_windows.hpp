// The Windows host's own numbers as the programs' tables have them: the system error codes
// that are not the platform code of the same number (host/platform_codes.hpp), and the
// exception codes as the exceptions they stand for (host/processor_exceptions.hpp). Data
// only, read by the Windows host's files.
#pragma once

#include <windows.h>

#include "host/host_common.hpp"
#include "host/platform_codes.hpp"
#include "host/processor_exceptions.hpp"

namespace reconv::host::windows {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers do not name.
inline constexpr int kDiskQuotaExceeded = 1295;
// The system error codes up to this one are the same as the platform codes of the
// programs' table: 2 file not found, 3 path not found, 5 access denied, 32 sharing
// violation, 87 invalid parameter, ...
inline constexpr int kLastSharedCode = 88;

inline constexpr HostError kHostErrors[] = {
    {0, 0},
    {ERROR_OUTOFMEMORY, kNotEnoughMemory},
    {ERROR_NO_SYSTEM_RESOURCES, kNotEnoughMemory},
    {ERROR_HANDLE_DISK_FULL, kDiskFull, SpaceShortage::disk_full},
    {ERROR_FILE_TOO_LARGE, kDiskFull, SpaceShortage::file_size_limit},
    {kDiskQuotaExceeded, kDiskFull, SpaceShortage::quota_used_up},
    {ERROR_DISK_FULL, kDiskFull, SpaceShortage::disk_full},
    {ERROR_ALREADY_EXISTS, kFileExists},
    {ERROR_DIRECTORY, kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, kPathNotFound},
    {ERROR_BAD_PATHNAME, kPathNotFound},
    {ERROR_CANT_ACCESS_FILE, kAccessDenied},
    {ERROR_PRIVILEGE_NOT_HELD, kAccessDenied},
    {ERROR_DELETE_PENDING, kAccessDenied},
    {ERROR_USER_MAPPED_FILE, kSharingViolation},
    {ERROR_BROKEN_PIPE, kBrokenPipe},  // a pipe whose reader is gone
    {ERROR_NO_DATA, kBrokenPipe},      // or going
    {ERROR_OPEN_FAILED, kOpenFailed},
    {ERROR_INVALID_NAME, kInvalidName},
    {ERROR_DIR_NOT_EMPTY, kDirectoryNotEmpty},
    {ERROR_FILENAME_EXCED_RANGE, kFileNameTooLong},
};

// Windows' exception codes in the programs' table. The table was the old platform's,
// whose numbers differ from Windows' own for the same events.
inline constexpr HostException kExceptionCodes[] = {
    {EXCEPTION_ACCESS_VIOLATION, kAccessViolation},
    {EXCEPTION_IN_PAGE_ERROR, kAccessViolation},
    {EXCEPTION_DATATYPE_MISALIGNMENT, kAccessViolation},
    // An overflowed stack is an access violation, as it is on the POSIX host, where the
    // guard page beyond the stack raises the same fault.
    {EXCEPTION_STACK_OVERFLOW, kAccessViolation},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, kIntegerDivideByZero},
    {EXCEPTION_INT_OVERFLOW, kIntegerOverflow},
    {EXCEPTION_FLT_UNDERFLOW, kFloatUnderflow},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, kFloatDivideByZero},
    {EXCEPTION_FLT_OVERFLOW, kFloatOverflow},
    {EXCEPTION_FLT_INEXACT_RESULT, kFloatInexactResult},
    {EXCEPTION_FLT_INVALID_OPERATION, kFloatInvalidOperation},
    {EXCEPTION_FLT_DENORMAL_OPERAND, kFloatDenormalOperand},
    {EXCEPTION_FLT_STACK_CHECK, kFloatStackCheck},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, kArrayBoundsExceeded},
};

}  // namespace reconv::host::windows
