// The owning handle on real files: closed once and only once, the close's answer reported,
// nothing left open when it is dropped or moved over, an open that fails leaving it empty.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "files/file_rules.hpp"
#include "host/host.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

class OwnedHandleTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string unique = testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::temp_directory_path() / ("reconv-owned-handle-" + unique);
        fs::remove_all(root_);
        fs::create_directory(root_);
        for (const char* name : {"A.VDX", "B.VDX"}) std::ofstream(root_ / name) << name;
        ASSERT_EQ(host::open_directory(root_.string(), directory_.receive()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(directory_.close(), 0);
        fs::remove_all(root_);
    }

    host::OwnedHandle open(const char* name) {
        host::OwnedHandle file;
        EXPECT_EQ(files::open_existing(directory_.get(), name, host::Access::read_only, file.receive()), 0) << name;
        return file;
    }
    // Whether `handle` still names an open file of this process.
    static bool is_open_file(host::Handle handle) {
        host::FileInfo info;
        return host::file_info(handle, info) == 0;
    }
    // Whether `handle` is open on the file `name` of the directory.
    bool holds(host::Handle handle, const char* name) const {
        host::FileInfo open_file, entry;
        return host::file_info(handle, open_file) == 0 && host::entry_info(directory_.get(), name, entry) == 0 &&
               open_file.same_file(entry);
    }

    fs::path root_;
    host::OwnedHandle directory_;
};

TEST_F(OwnedHandleTest, ClosesOnceAndNeverWhatTookItsNumberSince) {
    host::OwnedHandle a = open("A.VDX");
    const host::Handle number = a.get();
    ASSERT_TRUE(a.is_open());
    EXPECT_EQ(a.close(), 0);
    EXPECT_FALSE(a.is_open());
    EXPECT_FALSE(is_open_file(number));

    // The host hands the freed number to the next open: a second close must not take it.
    host::OwnedHandle b = open("B.VDX");
    EXPECT_EQ(a.close(), 0);
    EXPECT_TRUE(holds(b.get(), "B.VDX"));
}

TEST_F(OwnedHandleTest, ReportsTheCodeOfACloseThatFails) {
    host::OwnedHandle a = open("A.VDX");
    // Closed behind its back: its own close is then refused by the host, and says so.
    ASSERT_EQ(host::close(a.get()), 0);
    EXPECT_EQ(a.close(), host::kInvalidHandle);
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(a.close(), 0);  // and it is gone all the same
}

TEST_F(OwnedHandleTest, IsClosedWhenDroppedOrMovedOver) {
    host::Handle dropped = host::kNoHandle;
    {
        host::OwnedHandle a = open("A.VDX");
        dropped = a.get();
        ASSERT_TRUE(is_open_file(dropped));
    }
    EXPECT_FALSE(is_open_file(dropped));

    host::OwnedHandle a = open("A.VDX");
    host::OwnedHandle b = open("B.VDX");
    const host::Handle moved_over = b.get();
    b = std::move(a);  // b's own file is closed; a's is b's now
    EXPECT_FALSE(is_open_file(moved_over));
    EXPECT_FALSE(a.is_open());
    EXPECT_EQ(a.close(), 0);
    EXPECT_TRUE(holds(b.get(), "A.VDX"));

    host::OwnedHandle c(std::move(b));
    EXPECT_FALSE(b.is_open());
    EXPECT_TRUE(holds(c.get(), "A.VDX"));
    EXPECT_EQ(c.close(), 0);
}

TEST_F(OwnedHandleTest, AFailedOpenLeavesItEmptyAndWhatItHeldClosed) {
    host::OwnedHandle file = open("A.VDX");
    const host::Handle held = file.get();
    EXPECT_EQ(files::open_existing(directory_.get(), "MISSING.VDX", host::Access::read_only, file.receive()),
              host::kFileNotFound);
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(is_open_file(held));
    EXPECT_EQ(file.close(), 0);
}

TEST_F(OwnedHandleTest, ReleasedItLeavesTheClosingToTheCaller) {
    host::OwnedHandle file = open("A.VDX");
    const host::Handle released = file.release();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(file.close(), 0);
    EXPECT_TRUE(is_open_file(released));
    EXPECT_EQ(host::close(released), 0);
}

}  // namespace
}  // namespace reconv
