// The value file's buffer: whole 128-byte blocks reach the disk before a fatal error,
// a short or refused transfer ends the program, and close leaves the complete text.
#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>

#include "host/fatal.hpp"
#include "host/host.hpp"
#include "valuefile/value_file_writer.hpp"
#include "support/host_files.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

std::string numbered_line(int i) { return std::to_string(i) + ".25,-" + std::to_string(i * 7) + ".50\r\n"; }

host::FileInfo info_of(host::Handle handle) {
    host::FileInfo info;
    EXPECT_EQ(host::file_info(handle, info), 0);
    return info;
}

TEST(ValueFileWriter, CloseLeavesEveryLine) {
    test::TempDir dir;
    host::Handle handle;
    ASSERT_EQ(test::create_file(dir.file("V.TXT"), handle), 0);
    ValueFileWriter writer(handle);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        writer.write_line(numbered_line(i));
        expected += numbered_line(i);
    }
    writer.close(info_of(handle));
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
            ValueFileWriter writer(handle);
            for (int i = 0; i < 9000; ++i) writer.write_line(numbered_line(i));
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
            rlimit limit {};
            limit.rlim_cur = 3 * ValueFileWriter::kBufferSize + 8 * ValueFileWriter::kBlockSize;
            limit.rlim_max = RLIM_INFINITY;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(98);
            host::Handle handle;
            if (test::create_file(path, handle) != 0) std::_Exit(99);
            ValueFileWriter writer(handle);
            for (;;) writer.write_line(numbered_line(1));
        },
        testing::ExitedWithCode(144), "^Runtime error 144 at [0-9A-F]{8}\\.\r\n$");
}

}  // namespace
}  // namespace reconv
