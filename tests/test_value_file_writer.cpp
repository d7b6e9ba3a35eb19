// The value file's buffer: whole 128-byte blocks reach the disk before a fatal error,
// a short or refused transfer ends the program, and the last write leaves the complete text.
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/fatal.hpp"
#include "host/host.hpp"
#include "records/whole_units.hpp"
#include "support/host_files.hpp"
#include "support/temp_dir.hpp"
#include "valuefile/value_file_writer.hpp"

namespace reconv {
namespace {

std::string numbered_line(int i) { return std::to_string(i) + ".25,-" + std::to_string(i * 7) + ".50\r\n"; }

TEST(ValueFileWriter, TheLastWriteLeavesEveryLine) {
    test::TempDir dir;
    host::Handle handle;
    ASSERT_EQ(test::create_file(dir.file("V.TXT"), handle), 0);
    ValueFileWriter writer(handle, "V.TXT");
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        writer.write_lines(numbered_line(i));
        expected += numbered_line(i);
    }
    writer.finish();
    EXPECT_EQ(host::close(handle), 0);
    EXPECT_EQ(test::read_text(dir.file("V.TXT")), expected);
}

TEST(ValueFileWriter, FatalErrorLeavesWholeBlocksOnly) {
    test::TempDir dir;
    const std::string path = dir.file("V.TXT");
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            host::Handle handle;
            if (test::create_file(path, handle) != 0) std::_Exit(99);
            ValueFileWriter writer(handle, "V.TXT");
            for (int i = 0; i < 9000; ++i) writer.write_lines(numbered_line(i));
            fatal::runtime_error(31);  // a read of the data file failed, say
        },
        testing::ExitedWithCode(31), "Runtime error 31 at ");
    const std::string left = test::read_text(path);
    EXPECT_GT(left.size(), 0u);
    EXPECT_EQ(left.size() % ValueFileWriter::kBlockSize, 0u);
    std::string full;
    for (int i = 0; i < 9000; ++i) full += numbered_line(i);
    EXPECT_EQ(full.compare(0, left.size(), left), 0) << "what is there is the start of the text";
}

// A file that may grow no further is a disk the host reports full.
TEST(ValueFileWriter, FullDiskEndsTheProgramAtTheLine) {
    test::TempDir dir;
    const std::string path = dir.file("V.TXT");
    EXPECT_EXIT(
        {
            fatal::install(fatal::FatalLine::without_thread_id);
            rlimit limit{};
            limit.rlim_cur = 3 * ValueFileWriter::kBufferSize + 8 * ValueFileWriter::kBlockSize;
            limit.rlim_max = RLIM_INFINITY;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(98);
            host::Handle handle;
            if (test::create_file(path, handle) != 0) std::_Exit(99);
            ValueFileWriter writer(handle, "V.TXT");
            for (;;) writer.write_lines(numbered_line(1));
        },
        testing::ExitedWithCode(144), "^Runtime error 144 at [0-9A-F]{8}\\.\r\n$");
}

// Both writers' unit rule, on a file that may grow only so far: a transfer that stops at
// a unit's edge lets the next unit decide (here the full disk, 144), one that stops
// inside a unit is a short write (101).
TEST(WholeUnits, ATransferStoppingInsideAUnitIsAShortWrite) {
    struct Case {
        const char* name;
        std::size_t size, unit, limit;
        unsigned result;
        std::size_t left;
    };
    const Case cases[] = {
        {"everything fits", 1000, 128, 4096, 0, 1000},
        {"stops at a unit's edge", 1000, 128, 256, 144, 256},
        {"nothing fits", 1000, 128, 0, 144, 0},
        {"stops inside a unit", 1000, 128, 300, 101, 300},
        {"stops inside the shorter last unit", 1000, 128, 950, 101, 950},
        {"stops at a record's edge", 3 * 398, 398, 2 * 398, 144, 2 * 398},
        {"stops inside a record", 3 * 398, 398, 2 * 398 + 10, 101, 2 * 398 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("UNITS");
        EXPECT_EXIT(
            {
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                limit.rlim_cur = c.limit;
                limit.rlim_max = RLIM_INFINITY;
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(98);
                host::Handle handle;
                if (test::create_file(path, handle) != 0) std::_Exit(99);
                const std::vector<std::uint8_t> data(c.size, 0x5A);
                const WriteFailure failure = write_whole_units(handle, data.data(), data.size(), c.unit);
                std::_Exit(failure.short_write ? 101
                                               : static_cast<int>(fatal::runtime_error_number(failure.platform_code)));
            },
            testing::ExitedWithCode(static_cast<int>(c.result)), "");
        EXPECT_EQ(test::read_text(path).size(), c.left);
    }
}

}  // namespace
}  // namespace reconv
