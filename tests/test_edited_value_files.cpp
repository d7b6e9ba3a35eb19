// A value file edited by hand is never lost without a word: the scanner, about to write
// a value file anew over one that holds lines it would not write, keeps the old one
// beside it under a name of its own (GRPFILE.TXT.edited, then .edited.2 and on, never an
// earlier one), byte for byte, and says so in the data file's line; over one that holds
// the scan, or its first part (a scan cut short), it keeps nothing. What is not the
// scanner's (a link, a second name of another file, another account's file) holds none of
// the operator's edits and is replaced as before, never read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

// A scanned installation in `root`/data, with the scan's value files as they were written.
struct Site {
    test::TempDir root;
    std::string dir = root.file("data");
    std::string scanned[3];

    Site() {
        fs::create_directory(dir);
        samples::write_sample_installation(dir, 4, 3, 6);
        EXPECT_EQ(scan().exit_status, 0);
        for (std::size_t f = 0; f < 3; ++f) scanned[f] = test::read_text(path(value(f)));
    }
    static std::string value(std::size_t f) { return std::string(data_file_kinds()[f].value_name); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    test::ProcessResult scan() const { return test::run_process(RECONV1_PATH, {dir}); }
    // The entries of the data directory.
    std::set<std::string> names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
};

// `text` with the first value of line `line` (from 1) made `value`.
std::string edited(const std::string& text, std::size_t line, const std::string& value) {
    std::size_t start = 0;
    for (std::size_t i = 1; i < line; ++i) start = text.find("\r\n", start) + 2;
    std::string result = text;
    result.replace(start, text.find(',', start) - start, value);
    return result;
}

std::string kept_line(std::size_t f, std::size_t line, const std::string& kept_as, const std::string& told) {
    return told + "; the old " + Site::value(f) + " differs from the scan in line " + std::to_string(line) +
           " and is kept as " + kept_as;
}

std::string scanned(std::size_t f) { return std::string(data_file_kinds()[f].data_name) + " scanned correctly"; }

// The operator's deliberate 0.50 in place of what the scan wrote: the second scan keeps it.
TEST(EditedValueFile, IsKeptByASecondScanByteForByteAndTold) {
    Site site;
    const std::string hand = edited(site.scanned[0], 3, "0.50");
    test::write_text(site.path("GRPFILE.TXT"), hand);
    ::chmod(site.path("GRPFILE.TXT").c_str(), 0640);
    struct stat before {};
    ASSERT_EQ(::stat(site.path("GRPFILE.TXT").c_str(), &before), 0);

    const test::ProcessResult again = site.scan();
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(again.out, test::kScannerBanner + kept_line(0, 3, "GRPFILE.TXT.edited", scanned(0)) + "\n" + scanned(1) +
                             "\n" + scanned(2) + "\n");
    EXPECT_EQ(test::read_text(site.path("GRPFILE.TXT.edited")), hand) << "the edits, byte for byte";
    EXPECT_EQ(test::read_text(site.path("GRPFILE.TXT")), site.scanned[0]) << "the value file written anew";
    struct stat kept {};
    ASSERT_EQ(::stat(site.path("GRPFILE.TXT.edited").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, before.st_ino) << "the very file, under its new name";
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    EXPECT_EQ(site.names(), (std::set<std::string>{"GRPFILE.VDX", "FAREAS.VDX", "NODEFILE.VDX", "GRPFILE.TXT",
                                                   "FAREAS.TXT", "NODEFILE.TXT", "GRPFILE.TXT.edited"}));

    // The converter takes the new one; the kept one is no program's.
    const test::ProcessResult converted = test::run_process(RECONV2_PATH, {site.dir});
    EXPECT_EQ(converted.exit_status, 0);
    EXPECT_EQ(test::read_text(site.path("GRPFILE.TXT.edited")), hand);
}

// Over what the scan writes, or its first part, nothing is kept and nothing is told.
TEST(EditedValueFile, NoneIsKeptWhereTheFileHoldsNothingButTheScan) {
    const struct {
        const char* name;
        std::function<std::string(const std::string& scanned)> value;
    } rows[] = {
        {"as the scan wrote it", [](const std::string& s) { return s; }},
        {"cut short in a line", [](const std::string& s) { return s.substr(0, s.size() / 2 + 1); }},
        {"cut short after a line", [](const std::string& s) { return s.substr(0, s.find("\r\n") + 2); }},
        {"cut short in its CR LF", [](const std::string& s) { return s.substr(0, s.find("\r\n") + 1); }},
        {"empty", [](const std::string&) { return std::string(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Site site;
        for (std::size_t f = 0; f < 3; ++f) test::write_text(site.path(Site::value(f)), row.value(site.scanned[f]));
        const std::set<std::string> names = site.names();
        const test::ProcessResult again = site.scan();
        EXPECT_EQ(again.exit_status, 0);
        EXPECT_EQ(again.out, test::kScannerBanner + scanned(0) + "\n" + scanned(1) + "\n" + scanned(2) + "\n");
        EXPECT_EQ(site.names(), names) << "nothing kept";
        for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(test::read_text(site.path(Site::value(f))), site.scanned[f]);
    }
}

// Lines the scanner would not write, wherever they are: each kept, the line where the two
// part named.
TEST(EditedValueFile, EveryFormOfALineOfItsOwnIsKept) {
    const struct {
        const char* name;
        std::function<std::string(const std::string& scanned)> value;
        std::size_t line;
    } rows[] = {
        {"a value edited in the first line", [](const std::string& s) { return edited(s, 1, "7.00"); }, 1},
        {"a value edited in the last line", [](const std::string& s) { return edited(s, 3, "-0.01"); }, 3},
        {"a line behind the last record's", [](const std::string& s) { return s + "1.00,2.00\r\n"; }, 4},
        {"an end-of-file mark behind the lines", [](const std::string& s) { return s + "\x1A"; }, 4},
        {"lines ended by LF alone",
         [](const std::string& s) {
             std::string lf;
             for (const char c : s)
                 if (c != '\r') lf += c;
             return lf;
         },
         1},
        {"a byte-order mark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }, 1},
        {"a line cut short, then another", [](const std::string& s) { return s.substr(0, 3) + "\r\n"; }, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Site site;
        const std::string hand = row.value(site.scanned[1]);
        test::write_text(site.path("FAREAS.TXT"), hand);
        const test::ProcessResult again = site.scan();
        EXPECT_EQ(again.exit_status, 0);
        EXPECT_EQ(again.out, test::kScannerBanner + scanned(0) + "\n" +
                                 kept_line(1, row.line, "FAREAS.TXT.edited", scanned(1)) + "\n" + scanned(2) + "\n");
        EXPECT_EQ(test::read_text(site.path("FAREAS.TXT.edited")), hand);
        EXPECT_EQ(test::read_text(site.path("FAREAS.TXT")), site.scanned[1]);
    }
}

// Each scan over a new edit keeps it under a name no earlier one has, in any letter case;
// the earlier ones stay as they were.
TEST(EditedValueFile, NeverTakesTheNameOfAnEarlierOne) {
    Site site;
    test::write_text(site.path("NODEFILE.TXT.EDITED.2"), "the operator's own\r\n");
    std::vector<std::string> hands;
    const char* const kept_as[] = {"NODEFILE.TXT.edited", "NODEFILE.TXT.edited.3", "NODEFILE.TXT.edited.4"};
    for (std::size_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        hands.push_back(edited(site.scanned[2], round + 1, std::to_string(round) + ".25"));
        test::write_text(site.path("NODEFILE.TXT"), hands.back());
        const test::ProcessResult again = site.scan();
        EXPECT_EQ(again.exit_status, 0);
        EXPECT_EQ(again.out, test::kScannerBanner + scanned(0) + "\n" + scanned(1) + "\n" +
                                 kept_line(2, round + 1, kept_as[round], scanned(2)) + "\n");
    }
    for (std::size_t round = 0; round < 3; ++round) EXPECT_EQ(test::read_text(site.path(kept_as[round])), hands[round]);
    EXPECT_EQ(test::read_text(site.path("NODEFILE.TXT.EDITED.2")), "the operator's own\r\n");
}

// An entry under the value file's name that is none of the scanner's is never read: it is
// replaced as before, and whatever it leads to stays as it was.
TEST(EditedValueFile, WhatIsNotTheScannersIsReplacedUnread) {
    const struct {
        const char* name;
        std::function<void(const Site&, const std::string& decoy)> plant;
        bool needs_root = false;
    } rows[] = {
        {"a symbolic link to another file",
         [](const Site& site, const std::string& decoy) { fs::create_symlink(decoy, site.path("GRPFILE.TXT")); }},
        {"a second name of another file",
         [](const Site& site, const std::string& decoy) { fs::create_hard_link(decoy, site.path("GRPFILE.TXT")); }},
        {"another account's file",
         [](const Site& site, const std::string&) {
             test::write_text(site.path("GRPFILE.TXT"), "0.50,0.50\r\n");
             ASSERT_EQ(::chown(site.path("GRPFILE.TXT").c_str(), test::kNobodyUid, test::kNobodyUid), 0);
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && !test::running_as_root()) continue;
        Site site;
        const std::string decoy = site.root.file("decoy");
        test::write_text(decoy, "precious\r\n");
        fs::remove(site.path("GRPFILE.TXT"));
        row.plant(site, decoy);
        const test::ProcessResult again = site.scan();
        EXPECT_EQ(again.exit_status, 0);
        EXPECT_EQ(again.out, test::kScannerBanner + scanned(0) + "\n" + scanned(1) + "\n" + scanned(2) + "\n");
        EXPECT_FALSE(test::file_exists(site.path("GRPFILE.TXT.edited")));
        EXPECT_EQ(test::read_text(decoy), "precious\r\n");
        struct stat st {};
        ASSERT_EQ(::lstat(site.path("GRPFILE.TXT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(test::read_text(site.path("GRPFILE.TXT")), site.scanned[0]);
    }
}

// One of the scanner's that the account may not read: whether it holds edits cannot be
// told, so it stays as it is, with its data file.
TEST(EditedValueFile, OneThatCannotBeReadStaysWithItsDataFile) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root to give the installation to another account";
    Site site;
    ::chmod(site.root.path().c_str(), 0755);
    for (const auto& entry : fs::directory_iterator(site.dir))
        ASSERT_EQ(::chown(entry.path().c_str(), test::kNobodyUid, test::kNobodyUid), 0);
    ASSERT_EQ(::chown(site.dir.c_str(), test::kNobodyUid, test::kNobodyUid), 0);
    ::chmod(site.path("GRPFILE.TXT").c_str(), 0);
    test::ProcessOptions as_owner;
    as_owner.run_as_uid = test::kNobodyUid;
    const test::ProcessResult again = test::run_process(RECONV1_PATH, {site.dir}, as_owner);
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(again.out, test::kScannerBanner +
                             "GRPFILE.TXT cannot be read to tell whether it holds edits (error 5: access denied); "
                             "GRPFILE.VDX passed over, GRPFILE.TXT left as it is\n" +
                             scanned(1) + "\n" + scanned(2) + "\n");
    EXPECT_EQ(test::read_text(site.path("GRPFILE.TXT")), site.scanned[0]);
    EXPECT_FALSE(test::file_exists(site.path("GRPFILE.TXT.edited")));
}

// The converter's remedy says what the scanner will do with the edits it cannot use.
TEST(EditedValueFile, TheConvertersRemedySaysTheEditsAreKept) {
    Site site;
    test::write_text(site.path("GRPFILE.TXT"), edited(site.scanned[0], 2, "O.5"));
    const test::ProcessResult refused = test::run_process(RECONV2_PATH, {site.dir});
    EXPECT_EQ(refused.exit_status, 0);
    EXPECT_NE(refused.out.find("GRPFILE.TXT line 2 value 1 is not a number; correct the line, or run RECONV1 to write "
                               "the whole file anew (an edited one is kept as GRPFILE.TXT.edited)\n"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(site.scan().exit_status, 0);
    EXPECT_EQ(test::read_text(site.path("GRPFILE.TXT.edited")), edited(site.scanned[0], 2, "O.5"));
}

}  // namespace
}  // namespace reconv
