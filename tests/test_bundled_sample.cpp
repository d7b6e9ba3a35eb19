// The sample installation in the repository is exactly what the generator writes, so
// the demo shows the data the tests know.
#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

TEST(BundledSample, IsWhatTheGeneratorWrites) {
    test::TempDir dir;
    const auto run = test::run_process(MAKE_SAMPLE_PATH, {dir.path()});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    for (const DataFileKind& kind : data_file_kinds()) {
        const std::string name(kind.data_name);
        const auto bundled = test::read_bytes(std::string(RECONV_SOURCE_DIR) + "/sample/" + name);
        EXPECT_FALSE(bundled.empty()) << name;
        EXPECT_EQ(bundled, test::read_bytes(dir.file(name)))
            << name << ": regenerate: rm sample/*.VDX && make_sample sample";
    }
}

}  // namespace
}  // namespace reconv
