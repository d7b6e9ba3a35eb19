// Fatal run-time errors: numbering, the line on standard error, the exit status, and
// the processor exceptions, each in a real child process.
#include <sys/mman.h>

#include <cerrno>
#include <cfenv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/fatal.hpp"
#include "host/host.hpp"
#include "support/row_name.hpp"

namespace reconv {
namespace {

TEST(RunTimeErrorNumber, FollowsThePlatformCodeRule) {
    struct Row {
        int code;
        unsigned number;
    };
    for (const Row row : {Row{110, 2}, Row{1, 1}, Row{2, 2}, Row{5, 5}, Row{88, 88}, Row{89, 167}, Row{112, 144},
                          Row{206, 50}, Row{255, 1}, Row{256, 0}}) {
        EXPECT_EQ(fatal::runtime_error_number(row.code), row.number) << "code " << row.code;
    }
}

TEST(PlatformCode, TranslatesHostErrors) {
    struct Row {
        int host_errno;
        int code;
    };
    for (const Row row :
         {Row{0, 0},        Row{ENOENT, 2},         Row{ENOTDIR, 3},  Row{ELOOP, 3},    Row{EMFILE, 4},
          Row{ENFILE, 4},   Row{EACCES, 5},         Row{EPERM, 5},    Row{EISDIR, 5},   Row{EBADF, 6},
          Row{ENOMEM, 8},   Row{EXDEV, 17},         Row{EROFS, 19},   Row{EIO, 31},     Row{EBUSY, 32},
          Row{ETXTBSY, 32}, Row{EEXIST, 80},        Row{EINVAL, 87},  Row{ENOSPC, 112}, Row{EDQUOT, 112},
          Row{EFBIG, 112},  Row{ENAMETOOLONG, 206}, Row{ENOTSOCK, 31}}) {
        EXPECT_EQ(host::platform_code(row.host_errno), row.code) << "errno " << row.host_errno;
    }
}

TEST(FatalMessage, HasTheFormOfEachProgram) {
    using fatal::FatalLine;
    EXPECT_EQ(fatal::format_message(FatalLine::without_thread_id, 5, 0x0001A2B3, 0, 77),
              "Runtime error 5 at 0001A2B3.\r\n");
    EXPECT_EQ(fatal::format_message(FatalLine::with_thread_id, 205, 0xDEADBEEF, 0, 4242),
              "Runtime error 205 at DEADBEEF TID=4242.\r\n");
    EXPECT_EQ(fatal::format_message(FatalLine::with_thread_id, 216, 0x00401000, 0xC0000005, 1),
              "Runtime error 216 at 00401000 (Exception C0000005) TID=1.\r\n");
    EXPECT_EQ(fatal::format_message(FatalLine::without_thread_id, 216, 0x10, 0xC0000005, 1),
              "Runtime error 216 at 00000010 (Exception C0000005).\r\n");
    // Only the low eight bits of a number are ever shown.
    EXPECT_EQ(fatal::format_message(FatalLine::without_thread_id, 256 + 144, 1, 0, 1),
              "Runtime error 144 at 00000001.\r\n");
}

TEST(FatalLocation, IsNonZeroAndTellsPlacesApart) {
    EXPECT_NE(fatal::location_of(__FILE__, __LINE__), 0u);
    EXPECT_NE(fatal::location_of(__FILE__, 10), fatal::location_of(__FILE__, 11));
    EXPECT_NE(fatal::location_of("/src/common/a.cpp", 10), fatal::location_of("/src/common/b.cpp", 10));
    // The base name alone counts, wherever the tree was built.
    EXPECT_EQ(fatal::location_of("/one/tree/a.cpp", 7), fatal::location_of("/another/a.cpp", 7));
    // Cut alike at either separator, so that a Windows build names the same places.
    EXPECT_EQ(fatal::location_of("C:\\one\\tree\\a.cpp", 7), fatal::location_of("/another/a.cpp", 7));
    EXPECT_EQ(fatal::location_of("C:/one\\tree/a.cpp", 7), fatal::location_of("a.cpp", 7));
}

// The ends of a program, each in a child that goes through the real exit path. The
// pattern is matched against everything the child wrote to standard error.
struct Death {
    const char* name;
    fatal::FatalLine form;
    void (*act)();
    int status;  // the exit status, or 0 when `signal` ends the child
    int signal;  // the signal that ends the child with its default action
    const char* pattern;
    const char* skip;  // why this host cannot show it, or nullptr
};

#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kNoIntegerTrap = "the sanitizers stop a division by zero before the processor does";
#elif defined(__x86_64__) || defined(__i386__)
constexpr const char* kNoIntegerTrap = nullptr;
#else
constexpr const char* kNoIntegerTrap = "integer division by zero does not trap on this processor";
#endif

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__))
constexpr const char* kNoFloatTrap = nullptr;
void trap_float_overflow() {
    ::feenableexcept(FE_OVERFLOW);
    volatile double large = 1e308;
    volatile double product = large * 10.0;
    (void)product;
}
#else
constexpr const char* kNoFloatTrap = "floating-point exceptions do not trap on this host";
void trap_float_overflow() {}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kNoOverflowHandler = "the sanitizers take an overflowed stack for themselves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr const char* kNoOverflowHandler = "the sanitizers take an overflowed stack for themselves";
#else
constexpr const char* kNoOverflowHandler = nullptr;
#endif
#else
constexpr const char* kNoOverflowHandler = nullptr;
#endif

void access_no_access_page() {
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    *static_cast<volatile int*>(page) = 1;
}

int recurse_without_end(int depth) {
    volatile int seen = depth;
    if (seen < 0) return 0;  // never: it only keeps the compiler from calling this endless
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return recurse_without_end(depth + 1) + frame[0];
}

// A started thread meets `fault` while the main thread waits for it as the converter's
// does. The main thread says so before it ends the program, which it alone may do: a
// line without its word was written by the started thread.
void fault_in_a_started_thread(void (*fault)()) {
    std::thread worker([fault] {
        host::prepare_thread();
        fault();
    });
    worker.detach();
    for (;;) {
        if (fatal::exception_handed_over()) {
            host::write_all(host::standard_error(), "main raises;", 12);
            fatal::raise_handed_over_exception();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

const Death kDeaths[] = {
    {"AccessDeniedLineHasNoThreadId", fatal::FatalLine::without_thread_id,
     [] {
         fatal::io_check(host::platform_code(EACCES), {fatal::Doing::creating, "GRPFILE.TXT"});
     },
     5, 0, "^Runtime error 5 at [0-9A-F]{8}\\.\r\n$", nullptr},
    {"RealOverflowLineHasThreadId", fatal::FatalLine::with_thread_id, [] { fatal::runtime_error(205); }, 205, 0,
     "^Runtime error 205 at [0-9A-F]{8} TID=[0-9]+\\.\r\n$", nullptr},
    {"DiskFullIsReportedAs144", fatal::FatalLine::without_thread_id,
     [] {
         fatal::io_check(host::platform_code(ENOSPC), {fatal::Doing::writing, "NODEFILE.TMP"});
     },
     144, 0, "^Runtime error 144 at ", nullptr},
    {"ShortWriteIs101", fatal::FatalLine::without_thread_id, [] { fatal::runtime_error(101); }, 101, 0,
     "^Runtime error 101 at [0-9A-F]{8}\\.\r\n$", nullptr},
    // A page with no access: a real fault, and no undefined behaviour for a sanitizer to stop first.
    {"AccessViolationIs216", fatal::FatalLine::with_thread_id,
     [] {
         void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         if (page == MAP_FAILED) std::abort();
         *static_cast<volatile int*>(page) = 1;
     },
     216, 0, "^Runtime error 216 at [0-9A-F]{8} \\(Exception C0000005\\) TID=[0-9]+\\.\r\n$", nullptr},
    // The main thread ends the program for a started thread, with its own id in the line.
    {"AccessViolationInAStartedThreadEndsOnTheMainThread", fatal::FatalLine::with_thread_id,
     [] { fault_in_a_started_thread(access_no_access_page); }, 216, 0,
     "^main raises;Runtime error 216 at [0-9A-F]{8} \\(Exception C0000005\\) TID=[0-9]+\\.\r\n$", nullptr},
    {"StackOverflowInAStartedThreadEndsOnTheMainThread", fatal::FatalLine::with_thread_id,
     [] { fault_in_a_started_thread([] { recurse_without_end(0); }); }, 216, 0,
     "^main raises;Runtime error 216 at [0-9A-F]{8} \\(Exception C0000005\\) TID=[0-9]+\\.\r\n$", kNoOverflowHandler},
    {"BusErrorIs216", fatal::FatalLine::without_thread_id, [] { ::raise(SIGBUS); }, 216, 0,
     "\\(Exception C0000005\\)\\.\r\n$", nullptr},
    {"IntegerDivideIs200", fatal::FatalLine::without_thread_id,
     [] {
         volatile int zero = 0;  // and a volatile dividend: 1 / x compiles to no division
         volatile int seven = 7;
         volatile int quotient = seven / zero;
         (void)quotient;
     },
     200, 0, "^Runtime error 200 at [0-9A-F]{8} \\(Exception C000009B\\)\\.\r\n$", kNoIntegerTrap},
    {"FloatOverflowIs205", fatal::FatalLine::without_thread_id, trap_float_overflow, 205, 0,
     "^Runtime error 205 at [0-9A-F]{8} \\(Exception C0000098\\)\\.\r\n$", kNoFloatTrap},
    // A floating-point signal that names no exception of its own is an invalid operation.
    {"UnnamedFloatSignalIs207", fatal::FatalLine::without_thread_id, [] { ::raise(SIGFPE); }, 207, 0,
     "\\(Exception C0000097\\)\\.\r\n$", nullptr},
    {"IllegalInstructionIs217", fatal::FatalLine::without_thread_id, [] { ::raise(SIGILL); }, 217, 0,
     "\\(Exception C000001C\\)\\.\r\n$", nullptr},
    {"BreakSignalKeepsItsDefaultAction", fatal::FatalLine::without_thread_id, [] { ::raise(SIGINT); }, 0, SIGINT, "^$",
     nullptr},
};

// A failing case names itself in the log, not its bytes.
void PrintTo(const Death& death, std::ostream* out) { *out << death.name; }

class FatalDeathTest : public testing::TestWithParam<Death> {};

TEST_P(FatalDeathTest, EndsWithItsStatusAndLine) {
    const Death& death = GetParam();
    if (death.skip != nullptr) GTEST_SKIP() << death.skip;
    auto child = [&death] {
        fatal::install(death.form);
        death.act();
    };
    if (death.signal != 0) EXPECT_EXIT(child(), testing::KilledBySignal(death.signal), death.pattern);
    else EXPECT_EXIT(child(), testing::ExitedWithCode(death.status), death.pattern);
}

INSTANTIATE_TEST_SUITE_P(Ends, FatalDeathTest, testing::ValuesIn(kDeaths), test::row_name<Death>);

}  // namespace
}  // namespace reconv
