// Finding the data directory, against real directories: VELDOR first, then the
// current directory when it holds a .VDX file, then the program's own directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

#include "common/data_dir.hpp"
#include "common/host.hpp"
#include "common/wildcard.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace reconv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

class DataDirTest : public testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        clear_veldor();
        fs::create_directory(root_.file("data"));
        fs::create_directory(root_.file("work"));
        test::write_text(root_.file("config.sys"), "files=40\n");
        chdir_to(root_.file("work"));
    }
    void TearDown() override {
        fs::current_path(saved_cwd_);
        clear_veldor();
    }

    static void clear_veldor() {
        std::vector<std::string> names;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos && eq >= 6 && strncasecmp(entry.c_str(), "VELDOR", 6) == 0)
                names.push_back(entry.substr(0, eq));
        }
        for (const auto& name : names) ::unsetenv(name.c_str());
    }
    static void chdir_to(const std::string& dir) { ASSERT_EQ(::chdir(dir.c_str()), 0); }

    TempDir root_;
    fs::path saved_cwd_;
};

TEST_F(DataDirTest, VeldorNamingSomethingIsTakenAsItStands) {
    struct Row {
        const char* name;
        std::string value;
        std::string expected;
    };
    const std::string data = root_.file("data");
    const Row rows[] = {
        {"VELDOR", data, data + "/"},
        {"VELDOR", data + "/", data + "/"},
        {"VELDOR", data + "//", data + "/"},  // only one separator comes off
        {"veldor", data, data + "/"},         // the name in any case
        {"VelDor", data, data + "/"},
        {"VELDOR", root_.file("config.sys"), root_.file("config.sys") + "/"},  // an ordinary file passes
        {"VELDOR", root_.file("da*"), root_.file("da*") + "/"},               // a pattern that matches
        {"VELDOR", root_.file("d?ta"), root_.file("d?ta") + "/"},
        {"VELDOR", "../data", "../data/"},  // relative, resolved against the current directory
    };
    for (const Row& row : rows) {
        clear_veldor();
        ::setenv(row.name, row.value.c_str(), 1);
        EXPECT_EQ(resolve_data_dir(), row.expected) << row.name << "=" << row.value;
    }
}

TEST_F(DataDirTest, VeldorNamingNothingFallsBackToTheCurrentDirectory) {
    test::write_text(root_.file("work/GRPFILE.VDX"), "");
    const std::string cwd = fs::current_path().string() + "/";
    for (const std::string& value : {std::string(), root_.file("missing"), root_.file("x*z"), root_.file("dat")}) {
        ::setenv("VELDOR", value.c_str(), 1);
        EXPECT_EQ(resolve_data_dir(), cwd) << "VELDOR=" << value;
    }
    clear_veldor();
    ::setenv("VELDORX", root_.file("data").c_str(), 1);  // a longer name is another variable
    EXPECT_EQ(resolve_data_dir(), cwd);
    ::unsetenv("VELDORX");
}

TEST_F(DataDirTest, AnyOrdinaryVdxFileChoosesTheCurrentDirectory) {
    test::write_text(root_.file("work/OTHER.VDX"), "x");
    EXPECT_EQ(resolve_data_dir(), fs::current_path().string() + "/");
}

TEST_F(DataDirTest, NoVdxFileHereLeadsToTheProgramDirectory) {
    const std::string program_dir = host::program_directory();
    ASSERT_EQ(program_dir.back(), '/');
    EXPECT_EQ(resolve_data_dir(), program_dir);  // empty current directory

    fs::create_directory(root_.file("work/X.VDX"));  // a directory is no data file
    test::write_text(root_.file("work/GRPFILE.vdx"), "");  // names are compared exactly
    test::write_text(root_.file("work/GRPFILE.VDX.BAK"), "");
    EXPECT_EQ(resolve_data_dir(), program_dir);
}

TEST_F(DataDirTest, LongPathsAreKeptWhole) {
    // Far beyond the widths the directory once was cut to; a cut would name another directory.
    std::string deep = root_.file("data");
    while (deep.size() < 400) {
        deep += "/a-rather-long-directory-name-of-an-installation";
        fs::create_directory(deep);
    }
    ::setenv("VELDOR", deep.c_str(), 1);
    EXPECT_EQ(resolve_data_dir(), deep + "/");

    clear_veldor();
    chdir_to(deep);
    test::write_text(deep + "/NODEFILE.VDX", "");
    EXPECT_EQ(resolve_data_dir(), fs::current_path().string() + "/");
    EXPECT_GT(resolve_data_dir().size(), 400u);
}

TEST(WildcardMatch, StarAndQuestionMarkOnly) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
    };
    for (const Row row : {Row{"*.VDX", "GRPFILE.VDX", true}, Row{"*.VDX", ".VDX", true}, Row{"*.VDX", "A.VDXX", false},
                          Row{"*.VDX", "A.vdx", false}, Row{"G?PFILE.*", "GRPFILE.VDX", true},
                          Row{"?", "", false}, Row{"*", "", true}, Row{"a*b*c", "aXbYbZc", true},
                          Row{"a*b*c", "aXbYbZ", false}, Row{"[ab]", "[ab]", true}, Row{"[ab]", "a", false},
                          Row{"\\*", "\\anything", true}}) {
        EXPECT_EQ(wildcard_match(row.pattern, row.name), row.match) << row.pattern << " ~ " << row.name;
    }
}

}  // namespace
}  // namespace reconv
