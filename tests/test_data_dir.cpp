// Finding the data directory, against real directories: the directory named on the
// command line, else VELDOR, else the current directory when it holds a .VDX file, else
// the program's own directory. A directory the user named that is not there is an error.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "files/wildcard.hpp"
#include "host/host.hpp"
#include "program/data_dir.hpp"
#include "program/messages.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace reconv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The reason a resolution failed, in the words the programs show; empty when it did not.
std::string error_line(const Resolution& found) {
    return found.error ? messages::data_dir_error(*found.error) : std::string();
}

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
    static void chdir_to(const std::string& dir) { ASSERT_TRUE(test::change_directory(dir)) << dir; }
    static std::string resolved(const std::optional<std::string>& argument = std::nullopt) {
        const Resolution found = resolve_data_dir(argument);
        EXPECT_EQ(error_line(found), "");
        return found.data_dir;
    }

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
        {"VELDOR", root_.file("da*"), root_.file("da*") + "/"},  // a pattern that matches
        {"VELDOR", root_.file("d?ta"), root_.file("d?ta") + "/"},
        {"VELDOR", "../data", "../data/"},  // relative, resolved against the current directory
        {"VELDOR", "/", "/"},               // the root keeps its separator
    };
    for (const Row& row : rows) {
        clear_veldor();
        ::setenv(row.name, row.value.c_str(), 1);
        EXPECT_EQ(resolved(), row.expected) << row.name << "=" << row.value;
    }
}

TEST_F(DataDirTest, VeldorNamingNothingIsAnError) {
    // The data lie in the current directory, but the user named another place: working
    // here instead would convert the wrong installation.
    test::write_text(root_.file("work/GRPFILE.VDX"), "");
    for (const std::string& value : {root_.file("missing"), root_.file("x*z"), root_.file("dat"), root_.file("DATA")}) {
        ::setenv("VELDOR", value.c_str(), 1);
        const Resolution found = resolve_data_dir();
        EXPECT_EQ(found.data_dir, "") << "VELDOR=" << value;
        EXPECT_EQ(error_line(found), "VELDOR='" + value + "' names no file or directory");
    }
    // An ordinary file is no data directory: a run there would find nothing and end as a success.
    ::setenv("VELDOR", root_.file("config.sys").c_str(), 1);
    EXPECT_EQ(error_line(resolve_data_dir()), "VELDOR='" + root_.file("config.sys") + "' is not a directory");
    // Empty is as good as not set, and a longer name is another variable.
    const std::string cwd = fs::current_path().string() + "/";
    ::setenv("VELDOR", "", 1);
    EXPECT_EQ(resolved(), cwd);
    clear_veldor();
    ::setenv("VELDORX", root_.file("data").c_str(), 1);
    EXPECT_EQ(resolved(), cwd);
    ::unsetenv("VELDORX");
}

TEST_F(DataDirTest, TheDirectoryNamedOnTheCommandLineComesFirst) {
    ::setenv("VELDOR", root_.file("missing").c_str(), 1);  // not looked at
    test::write_text(root_.file("work/GRPFILE.VDX"), "");
    const std::string data = root_.file("data");
    EXPECT_EQ(resolved(data), data + "/");
    EXPECT_EQ(resolved(data + "/"), data + "/");
    EXPECT_EQ(resolved("../data"), "../data/");  // as typed
    EXPECT_EQ(resolved("/"), "/");
    fs::create_directory(root_.file("d*"));
    EXPECT_EQ(resolved(root_.file("d*")), root_.file("d*") + "/");  // no pattern

    struct Row {
        std::string argument;
        std::string error;
    };
    const Row rows[] = {
        {root_.file("missing"), "there is no directory '" + root_.file("missing") + "'"},
        {root_.file("da?a"), "there is no directory '" + root_.file("da?a") + "'"},
        {root_.file("config.sys"), "'" + root_.file("config.sys") + "' is not a directory"},
        {root_.file("config.sys") + "/", "'" + root_.file("config.sys") + "/' is not a directory"},
    };
    for (const Row& row : rows) {
        const Resolution found = resolve_data_dir(row.argument);
        EXPECT_EQ(error_line(found), row.error);
        EXPECT_EQ(found.data_dir, "");
    }
}

TEST_F(DataDirTest, AnyOrdinaryVdxFileInAnyCaseChoosesTheCurrentDirectory) {
    for (const char* name : {"OTHER.VDX", "grpfile.vdx", "Nodefile.Vdx"}) {
        test::TempDir here;
        chdir_to(here.path());
        test::write_text(here.file(name), "x");
        const Resolution found = resolve_data_dir();
        EXPECT_EQ(found.data_dir, fs::current_path().string() + "/") << name;
        EXPECT_TRUE(found.is_current_directory);
        chdir_to(root_.file("work"));
    }
}

TEST_F(DataDirTest, NoVdxFileHereLeadsToTheProgramDirectory) {
    const std::string program_dir = host::program_directory();
    ASSERT_EQ(program_dir.back(), '/');
    EXPECT_EQ(resolved(), program_dir);  // empty current directory

    fs::create_directory(root_.file("work/X.VDX"));  // a directory is no data file
    test::write_text(root_.file("work/GRPFILE.VDX.BAK"), "");
    fs::create_symlink("nowhere.VDX", root_.file("work/BROKEN.VDX"));
    EXPECT_EQ(resolved(), program_dir);
    EXPECT_FALSE(resolve_data_dir().is_current_directory);
}

TEST_F(DataDirTest, LongPathsAreKeptWhole) {
    // Far beyond the widths the directory once was cut to, and beyond the host's limit
    // for a path in one call: a cut would name another directory.
    const std::string deep = test::make_deep_directory(root_.file("data"), 5000);
    ::setenv("VELDOR", deep.c_str(), 1);
    EXPECT_EQ(resolved(), deep + "/");
    EXPECT_EQ(resolved(deep), deep + "/");

    // A user-mode emulator (the cross-architecture check) cannot report a current
    // directory this deep: the program's own host can.
    if (std::getenv("RECONV_EMULATED") != nullptr) return;
    clear_veldor();
    chdir_to(deep);
    test::write_text("NODEFILE.VDX", "");
    EXPECT_EQ(resolved(), fs::current_path().string() + "/");
    EXPECT_GT(resolved().size(), 5000u);
}

TEST(WildcardMatch, StarAndQuestionMarkOnly) {
    struct Row {
        const char* pattern;
        const char* name;
        bool match;
        bool match_in_any_case;
    };
    for (const Row row :
         {Row{"*.VDX", "GRPFILE.VDX", true, true}, Row{"*.VDX", ".VDX", true, true},
          Row{"*.VDX", "A.VDXX", false, false}, Row{"*.VDX", "A.vdx", false, true},
          Row{"G?PFILE.*", "grpfile.vdx", false, true}, Row{"G?PFILE.*", "GRPFILE.VDX", true, true},
          Row{"?", "", false, false}, Row{"*", "", true, true}, Row{"a*b*c", "aXbYbZc", true, true},
          Row{"a*b*c", "aXbYbZ", false, false}, Row{"[ab]", "[ab]", true, true}, Row{"[ab]", "a", false, false},
          Row{"\\*", "\\anything", true, true}, Row{"*a", "*ba", true, true}, Row{"\xe9*", "\xc9X", false, false}}) {
        EXPECT_EQ(files::wildcard_match(row.pattern, row.name), row.match) << row.pattern << " ~ " << row.name;
        EXPECT_EQ(files::wildcard_match(row.pattern, row.name, files::LetterCase::any), row.match_in_any_case)
            << row.pattern << " ~ " << row.name << " in any case";
    }
}

}  // namespace
}  // namespace reconv
