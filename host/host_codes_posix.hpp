// The POSIX host's own numbers as the programs' tables have them: each error number as its
// platform code (host/platform_codes.hpp), and each signal of a processor exception, a
// floating-point one by its code, as the exception it stands for
// (host/processor_exceptions.hpp). Data only, read by the POSIX host's files.
#pragma once

#include <cerrno>
#include <csignal>

#include "host/host_common.hpp"
#include "host/platform_codes.hpp"
#include "host/processor_exceptions.hpp"

namespace reconv::host::posix {

inline constexpr HostError kHostErrors[] = {{0, 0},
                                            {ENOENT, kFileNotFound},
                                            {ENOTDIR, kPathNotFound},
                                            {ELOOP, kPathNotFound},
                                            {EMFILE, kTooManyOpenFiles},
                                            {ENFILE, kTooManyOpenFiles},
                                            {EACCES, kAccessDenied},
                                            {EPERM, kAccessDenied},
                                            {EISDIR, kAccessDenied},
                                            {EBADF, kInvalidHandle},
                                            {ENOMEM, kNotEnoughMemory},
                                            {EXDEV, kNotSameDevice},
                                            {EROFS, kWriteProtected},
                                            {EIO, kGeneralFailure},
                                            {EBUSY, kSharingViolation},
                                            {ETXTBSY, kSharingViolation},
                                            {EEXIST, kFileExists},
                                            {EINVAL, kInvalidParameter},
                                            {EPIPE, kBrokenPipe},
                                            {ENOSPC, kDiskFull, SpaceShortage::disk_full},
                                            {EDQUOT, kDiskFull, SpaceShortage::quota_used_up},
                                            {EFBIG, kDiskFull, SpaceShortage::file_size_limit},
                                            {ENAMETOOLONG, kFileNameTooLong}};

// The signals a processor exception raises; any other is an illegal instruction.
inline constexpr HostException kSignalExceptions[] = {
    {SIGSEGV, kAccessViolation},
    {SIGBUS, kAccessViolation},
    {SIGILL, kIllegalInstruction},
};

// SIGFPE by its code; any other code is an invalid operation.
inline constexpr HostException kFloatingPointExceptions[] = {
    {FPE_INTDIV, kIntegerDivideByZero}, {FPE_FLTDIV, kFloatDivideByZero},     {FPE_INTOVF, kIntegerOverflow},
    {FPE_FLTOVF, kFloatOverflow},       {FPE_FLTUND, kFloatUnderflow},        {FPE_FLTRES, kFloatInexactResult},
    {FPE_FLTSUB, kArrayBoundsExceeded}, {FPE_FLTINV, kFloatInvalidOperation},
};

}  // namespace reconv::host::posix
