// Fatal run-time errors: numbering, the line on standard error, the exit status, and
// the processor exceptions, each in a real child process.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

#include "host/fatal.hpp"
#include "host/host.hpp"

namespace reconv {
namespace {

TEST(RunTimeErrorNumber, FollowsThePlatformCodeRule) {
    struct Row {
        int code;
        unsigned number;
    };
    for (const Row row : {Row{110, 2}, Row{1, 1}, Row{2, 2}, Row{5, 5}, Row{88, 88}, Row{89, 167},
                          Row{112, 144}, Row{206, 50}, Row{255, 1}, Row{256, 0}}) {
        EXPECT_EQ(fatal::runtime_error_number(row.code), row.number) << "code " << row.code;
    }
}

TEST(PlatformCode, TranslatesHostErrors) {
    struct Row {
        int host_errno;
        int code;
    };
    for (const Row row : {Row{0, 0}, Row{ENOENT, 2}, Row{ENOTDIR, 3}, Row{ELOOP, 3}, Row{EMFILE, 4},
                          Row{ENFILE, 4}, Row{EACCES, 5}, Row{EPERM, 5}, Row{EISDIR, 5}, Row{EBADF, 6},
                          Row{ENOMEM, 8}, Row{EXDEV, 17}, Row{EROFS, 19}, Row{EIO, 31}, Row{EBUSY, 32},
                          Row{ETXTBSY, 32}, Row{EEXIST, 80}, Row{EINVAL, 87}, Row{ENOSPC, 112},
                          Row{EDQUOT, 112}, Row{EFBIG, 112}, Row{ENAMETOOLONG, 206}, Row{ENOTSOCK, 31}}) {
        EXPECT_EQ(host::platform_code(row.host_errno), row.code) << "errno " << row.host_errno;
    }
}

TEST(FatalMessage, HasTheFormOfEachProgram) {
    using fatal::FatalLine;
    EXPECT_EQ(fatal::format_message(FatalLine::without_thread_id, 5, 0x0001A2B3, 0, 77), "Runtime error 5 at 0001A2B3.\r\n");
    EXPECT_EQ(fatal::format_message(FatalLine::with_thread_id, 205, 0xDEADBEEF, 0, 4242),
              "Runtime error 205 at DEADBEEF TID=4242.\r\n");
    EXPECT_EQ(fatal::format_message(FatalLine::with_thread_id, 216, 0x00401000, 0xC0000005, 1),
              "Runtime error 216 at 00401000 (Exception C0000005) TID=1.\r\n");
    EXPECT_EQ(fatal::format_message(FatalLine::without_thread_id, 216, 0x10, 0xC0000005, 1),
              "Runtime error 216 at 00000010 (Exception C0000005).\r\n");
    // Only the low eight bits of a number are ever shown.
    EXPECT_EQ(fatal::format_message(FatalLine::without_thread_id, 256 + 144, 1, 0, 1), "Runtime error 144 at 00000001.\r\n");
}

TEST(FatalLocation, IsNonZeroAndTellsPlacesApart) {
    EXPECT_NE(fatal::location_of(__FILE__, __LINE__), 0u);
    EXPECT_NE(fatal::location_of(__FILE__, 10), fatal::location_of(__FILE__, 11));
    EXPECT_NE(fatal::location_of("/src/common/a.cpp", 10), fatal::location_of("/src/common/b.cpp", 10));
    // The base name alone counts, wherever the tree was built.
    EXPECT_EQ(fatal::location_of("/one/tree/a.cpp", 7), fatal::location_of("/another/a.cpp", 7));
}

// The death tests' children end through the real exit path; the pattern is matched
// against everything the child wrote to standard error.
TEST(FatalDeath, ScannerLineHasNoThreadId) {
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            fatal::io_check(host::platform_code(EACCES));
        },
        testing::ExitedWithCode(5), "^Runtime error 5 at [0-9A-F]{8}\\.\r\n$");
}

TEST(FatalDeath, ConverterLineHasThreadId) {
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::with_thread_id);
            fatal::runtime_error(205);
        },
        testing::ExitedWithCode(205), "^Runtime error 205 at [0-9A-F]{8} TID=[0-9]+\\.\r\n$");
}

TEST(FatalDeath, DiskFullIsReportedAs144) {
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            fatal::io_check(host::platform_code(ENOSPC));
        },
        testing::ExitedWithCode(144), "^Runtime error 144 at ");
}

TEST(FatalDeath, ExitHookRunsBeforeTheMessage) {
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            fatal::set_exit_hook([](void*) noexcept { (void)!::write(STDERR_FILENO, "hook;", 5); }, nullptr);
            fatal::runtime_error(101);
        },
        testing::ExitedWithCode(101), "^hook;Runtime error 101 at ");
}

TEST(FatalDeath, AccessViolationIs216) {
    // A page with no access: a real fault, and no undefined behaviour for a sanitizer to stop first.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::with_thread_id);
            *static_cast<volatile int*>(page) = 1;
        },
        testing::ExitedWithCode(216), "^Runtime error 216 at [0-9A-F]{8} \\(Exception C0000005\\) TID=[0-9]+\\.\r\n$");
}

TEST(FatalDeath, IntegerDivideIs200) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers stop a division by zero before the processor does";
#elif defined(__x86_64__) || defined(__i386__)
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            volatile int zero = 0;  // and a volatile dividend: 1 / x compiles to no division
            volatile int seven = 7;
            volatile int quotient = seven / zero;
            (void)quotient;
        },
        testing::ExitedWithCode(200), "^Runtime error 200 at [0-9A-F]{8} \\(Exception C000009B\\)\\.\r\n$");
#else
    GTEST_SKIP() << "integer division by zero does not trap on this processor";
#endif
}

TEST(FatalDeath, IllegalInstructionIs217) {
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            ::raise(SIGILL);
        },
        testing::ExitedWithCode(217), "\\(Exception C000001C\\)\\.\r\n$");
}

TEST(FatalDeath, BreakSignalKeepsItsDefaultAction) {
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            ::raise(SIGINT);
        },
        testing::KilledBySignal(SIGINT), "^$");
}

}  // namespace
}  // namespace reconv
