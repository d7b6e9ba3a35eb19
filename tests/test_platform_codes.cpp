// The texts of the platform codes and of the run-time errors the programs store
// themselves: every code a host reports has one, and they are there without allocation,
// as the fatal path needs them.
#include <string_view>

#include <gtest/gtest.h>

#include "host/host.hpp"
#include "host/platform_codes.hpp"
#include "host/run_time_errors.hpp"

namespace reconv {
namespace {

// Read at compile time: nothing is built on the way.
static_assert(host::platform_code_text(host::kAccessDenied) == "access denied");
static_assert(host::platform_code_text(112) == "disk full");
static_assert(stored_run_time_error_text(kRealOverflow).size() > 0);

TEST(PlatformCodeText, IsThereForEveryCodeAHostReports) {
#if defined(_WIN32)
    // Beyond the codes Windows shares with the programs' table, every error is mapped onto
    // a code of the table.
    for (int error = 89; error < 16000; ++error) {
#else
    for (int error = 1; error < 4096; ++error) {
#endif
        const int code = host::platform_code(error);
        EXPECT_NE(host::platform_code_text(code), "") << "host error " << error << " as code " << code;
    }
}

TEST(PlatformCodeText, IsEmptyForACodeWithoutAName) {
    for (int code : {0, 1, 7, 33, 88, 113, 255, -5}) EXPECT_EQ(host::platform_code_text(code), "") << code;
}

TEST(StoredRunTimeErrorText, NamesTheShortWriteAndTheOverflowOnly) {
    EXPECT_NE(stored_run_time_error_text(kShortWrite), "");
    EXPECT_NE(stored_run_time_error_text(kRealOverflow), "");
    EXPECT_NE(stored_run_time_error_text(kShortWrite), stored_run_time_error_text(kRealOverflow));
    for (unsigned number : {0u, 2u, 100u, 144u, 216u}) EXPECT_EQ(stored_run_time_error_text(number), "") << number;
}

}  // namespace
}  // namespace reconv
