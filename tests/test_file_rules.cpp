// The rules of what may be opened, created, kept and replaced, on a scratch directory with
// the host's own file calls beneath them: what stands under a name, what the files to keep
// are, and (where the host has them) links of this account, of another and through a name
// the programs write. The same tables run on every host; the rows that need links or
// owners only where the host has them.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/ioctl.h>

#include <linux/fs.h>
#endif

#include <gtest/gtest.h>

#include "files/break_removal.hpp"
#include "files/entry_kind.hpp"
#include "files/file_rules.hpp"
#include "files/link_rule.hpp"
#include "files/nothing_there.hpp"
#include "host/owned_handle.hpp"
#include "host/platform_codes.hpp"
#include "support/process.hpp"
#if defined(_WIN32)
#include "host/console_events_windows.hpp"
#else
#include <csignal>
#endif

namespace reconv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kData = "DATA.VDX";
constexpr const char* kNew = "DATA.TMP";

#if defined(_WIN32)
constexpr bool kReadOnlyFileStays = true;
#else
constexpr bool kReadOnlyFileStays = false;
#endif

// Gives a file left read-only by a row its owner's right to write back, so that it goes.
void make_removable(const fs::path& path) {
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(path, ignored)))
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
}

class FileRules : public testing::Test {
protected:
    void SetUp() override {
        const std::string unique = testing::UnitTest::GetInstance()->current_test_info()->name();
        root_ = fs::temp_directory_path() / ("reconv-file-rules-" + unique);
        fs::remove_all(root_);
        fs::create_directory(root_);
        write(kData, "the data");
        ASSERT_EQ(host::open_directory(root_.string(), directory_.receive()), 0);
        ASSERT_EQ(host::entry_info(directory_.get(), kData, data_), 0);
    }
    void TearDown() override {
        EXPECT_EQ(directory_.close(), 0);
        make_removable(root_ / kNew);
        fs::remove_all(root_);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(root_ / name) << text; }
    std::string text_of(const std::string& name) const {
        std::ifstream in(root_ / name);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_;
    host::OwnedHandle directory_;
    host::FileInfo data_;
};

// What stands under the new file's name, what create_new() answers and what the dry run
// predicts of it, the data file kept.
TEST_F(FileRules, CreationOverWhatStandsUnderTheName) {
    struct Row {
        const char* what;
        void (*plant)(const fs::path& root);
        int created;    // create_new()'s answer
        bool replaced;  // an empty new file stands under the name afterwards
    };
    const Row rows[] = {
        {"nothing", [](const fs::path&) {}, 0, true},
        {"a stale file", [](const fs::path& root) { std::ofstream(root / kNew) << "stale"; }, 0, true},
        {"a directory", [](const fs::path& root) { fs::create_directory(root / kNew); }, host::kAccessDenied, false},
        {"a second name of the data file",
         [](const fs::path& root) { fs::create_hard_link(root / kData, root / kNew); }, 0, true},
        // Windows removes no read-only file; POSIX hosts weigh the directory, not the file.
        {"a read-only stale file",
         [](const fs::path& root) {
             std::ofstream(root / kNew) << "stale";
             fs::permissions(root / kNew, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         kReadOnlyFileStays ? int{host::kAccessDenied} : 0, !kReadOnlyFileStays},
#if !defined(_WIN32)
        {"a link to the data file", [](const fs::path& root) { fs::create_symlink(kData, root / kNew); }, 0, true},
        {"a link to a directory", [](const fs::path& root) { fs::create_directory_symlink(".", root / kNew); }, 0,
         true},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make_removable(root_ / kNew);
        fs::remove_all(root_ / kNew);
        row.plant(root_);
        EXPECT_EQ(files::creation_refused(directory_.get(), kNew, {&data_, 1}), row.created);
        host::OwnedHandle file;
        EXPECT_EQ(files::create_new(directory_.get(), kNew, file.receive(), {&data_, 1}), row.created);
        EXPECT_EQ(file.is_open(), row.created == 0);
        if (row.replaced) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / kNew)));
            EXPECT_EQ(fs::file_size(root_ / kNew), 0u);
        }
        EXPECT_EQ(file.close(), 0);
        EXPECT_EQ(text_of(kData), "the data") << "the data file is never taken along";
    }
}

// The data file's only name is never removed for a new file, whichever name it is asked
// under; a name of no file to keep is.
TEST_F(FileRules, TheOnlyNameOfAFileToKeepStays) {
    host::OwnedHandle file;
    EXPECT_EQ(files::creation_refused(directory_.get(), kData, {&data_, 1}), host::kAccessDenied);
    EXPECT_EQ(files::create_new(directory_.get(), kData, file.receive(), {&data_, 1}), host::kAccessDenied);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(text_of(kData), "the data");
    EXPECT_EQ(files::creation_refused(directory_.get(), kData, {}), 0);
    EXPECT_EQ(files::create_new(directory_.get(), kData, file.receive(), {}), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(text_of(kData), "");
}

TEST_F(FileRules, OneOfTheFilesToKeep) {
    host::FileInfo other;
    write("OTHER.VDX", "other");
    ASSERT_EQ(host::entry_info(directory_.get(), "OTHER.VDX", other), 0);
    const host::FileInfo both[] = {other, data_};
    EXPECT_TRUE(files::one_of(data_, both));
    EXPECT_FALSE(files::one_of(data_, {&other, 1}));
    EXPECT_FALSE(files::one_of(data_, {}));
}

// What an open of an existing file answers for what stands under the name, under each
// rule for links. The names the programs write are never read through a link.
TEST_F(FileRules, OpeningWhatStandsUnderTheName) {
    const std::string_view written[] = {"DATA.TXT"};
    const files::OpenRules trusted{files::Links::of_trusted_owners, written};
    const files::OpenRules no_links{files::Links::never, {}};
    struct Row {
        const char* what;
        const char* name;
        void (*plant)(const fs::path& root);
        int with_trusted;   // open_existing() with links of trusted owners
        int without_links;  // with no links
    };
    const Row rows[] = {
        {"a regular file", kData, [](const fs::path&) {}, 0, 0},
        {"nothing", "NONE.VDX", [](const fs::path&) {}, host::kFileNotFound, host::kFileNotFound},
        {"a directory", "DIR.VDX", [](const fs::path& root) { fs::create_directory(root / "DIR.VDX"); },
         host::kAccessDenied, host::kAccessDenied},
#if !defined(_WIN32)
        {"a link of this account", "LINK.VDX",
         [](const fs::path& root) { fs::create_symlink(kData, root / "LINK.VDX"); }, 0, host::kAccessDenied},
        {"two links of this account", "TWICE.VDX",
         [](const fs::path& root) {
             fs::create_symlink(kData, root / "ONCE.VDX");
             fs::create_symlink("ONCE.VDX", root / "TWICE.VDX");
         },
         0, host::kAccessDenied},
        {"a link through a name the programs write", "THROUGH.VDX",
         [](const fs::path& root) {
             std::ofstream(root / "data.txt") << "a value file";
             fs::create_symlink("data.txt", root / "THROUGH.VDX");
         },
         host::kAccessDenied, host::kAccessDenied},
        {"a link that leads nowhere", "BROKEN.VDX",
         [](const fs::path& root) { fs::create_symlink("NOWHERE", root / "BROKEN.VDX"); }, host::kFileNotFound,
         host::kAccessDenied},
        {"a FIFO", "FIFO.VDX", [](const fs::path& root) { ::mkfifo((root / "FIFO.VDX").c_str(), 0600); },
         host::kAccessDenied, host::kAccessDenied},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.plant(root_);
        for (const bool trusting : {true, false}) {
            host::OwnedHandle file;
            host::FileInfo info;
            const int code = files::open_existing(directory_.get(), row.name, host::Access::read_only, file.receive(),
                                                  &info, trusting ? trusted : no_links);
            EXPECT_EQ(code, trusting ? row.with_trusted : row.without_links) << (trusting ? "trusted" : "no links");
            EXPECT_EQ(file.is_open(), code == 0);
            if (code == 0) {
                EXPECT_TRUE(info.same_file(data_));
            }
            EXPECT_EQ(file.close(), 0);
        }
    }
}

#if defined(__linux__)
// Sets (or clears, with 0) a file's immutable and append-only flags; false where the file
// system or the account cannot.
bool set_fixed_flags(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int now = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
    now = (now & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
    ::close(fd);
    return done;
}

// An entry that no one may remove (immutable, append-only, or in an append-only
// directory) is no stale file a new one replaces: the dry run predicts the refusal that
// the creation meets, and the entry stays.
TEST_F(FileRules, EntriesNoOneMayRemove) {
    struct Row {
        const char* what;
        const char* flagged;  // the entry to flag: the stale file, or the directory itself
        int flags;
    };
    const Row rows[] = {
        {"an immutable stale file", kNew, FS_IMMUTABLE_FL},
        {"an append-only stale file", kNew, FS_APPEND_FL},
        {"a stale file in an append-only directory", ".", FS_APPEND_FL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write(kNew, "stale");
        if (!set_fixed_flags(root_ / row.flagged, row.flags))
            GTEST_SKIP() << "this file system or account sets no immutable or append-only flag";
        EXPECT_EQ(files::creation_refused(directory_.get(), kNew, {&data_, 1}), host::kAccessDenied);
        host::OwnedHandle file;
        EXPECT_EQ(files::create_new(directory_.get(), kNew, file.receive(), {&data_, 1}), host::kAccessDenied);
        EXPECT_FALSE(file.is_open());
        EXPECT_TRUE(set_fixed_flags(root_ / row.flagged, 0));
        EXPECT_EQ(text_of(kNew), "stale");
        fs::remove(root_ / kNew);
    }
}
#endif

#if !defined(_WIN32)
// In a directory with the sticky bit, only the owner of an entry or of the directory
// removes it: another account's stale file is refused to an account without the right to
// pass over owners, and predicted so; its own is replaced. Run in a child that drops to
// another account, as root alone may change owners.
TEST_F(FileRules, AnotherAccountsEntryInAStickyDirectory) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files other owners and drop to another account";
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(::chmod(root_.c_str(), 01777), 0);
    struct Row {
        const char* what;
        uid_t stale_owner;
        int created;
    };
    const Row rows[] = {
        {"root's stale file", 0, host::kAccessDenied},
        {"its own stale file", kOther, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(root_ / kNew);
        write(kNew, "stale");
        ASSERT_EQ(::chown((root_ / kNew).c_str(), row.stale_owner, row.stale_owner), 0);
        // Root is above the owners: it removes either.
        EXPECT_EQ(files::creation_refused(directory_.get(), kNew, {&data_, 1}), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0) ::_exit(100);
            const int predicted = files::creation_refused(directory_.get(), kNew, {&data_, 1});
            host::Handle file = host::kNoHandle;
            const int created = files::create_new(directory_.get(), kNew, file, {&data_, 1});
            ::_exit(predicted == created ? (created == 0 ? 0 : 1) : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.created == 0 ? 0 : 1) << "2: the prediction differs from the creation";
        EXPECT_EQ(text_of(kNew), row.created == 0 ? "" : "stale");
    }
}
#endif
// A file asked for as the sole file of this account or of a given owner: one name, and
// one of those owners; anything else is refused without a byte read, and the refusal
// says why. Owners are given only where the host has them and this process may.
TEST_F(FileRules, TheSoleFileOfTrustedOwners) {
    using Why = files::SoleFileRefusal::Why;
    constexpr std::uint32_t kOwner = 4321, kOther = 4322;
    struct Row {
        const char* what;
        void (*plant)(const fs::path& root);
        bool needs_owners;
        Why why;
    };
    const Row rows[] = {
        {"a file of one name", [](const fs::path&) {}, false, Why::none},
        {"a second name of it", [](const fs::path& root) { fs::create_hard_link(root / kData, root / "SECOND"); },
         false, Why::more_names},
#if !defined(_WIN32)
        {"the given owner's", [](const fs::path& root) { (void)::chown((root / kData).c_str(), kOwner, kOwner); }, true,
         Why::none},
        {"another's", [](const fs::path& root) { (void)::chown((root / kData).c_str(), kOther, kOther); }, true,
         Why::other_owner},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
#if !defined(_WIN32)
        if (row.needs_owners && ::geteuid() != 0) continue;  // only root gives files other owners
#else
        if (row.needs_owners) continue;
#endif
        fs::remove(root_ / "SECOND");
        row.plant(root_);
        host::OwnedHandle file;
        files::SoleFileRefusal refusal;
        const int code = files::open_existing(directory_.get(), kData, host::Access::read_only, file.receive(), nullptr,
                                              {files::Links::never, {}, kOwner}, &refusal);
        EXPECT_EQ(refusal.why, row.why);
        EXPECT_EQ(code, row.why == Why::none ? 0 : int{host::kAccessDenied});
        EXPECT_EQ(file.is_open(), code == 0);
        if (row.why == Why::more_names) {
            EXPECT_EQ(refusal.links, 2u);
        }
        if (row.why == Why::other_owner) {
            EXPECT_EQ(refusal.owner, kOther);
        }
        EXPECT_EQ(file.close(), 0);
        // Without the rule, the same file opens.
        EXPECT_EQ(files::open_existing(directory_.get(), kData, host::Access::read_only, file.receive(), nullptr,
                                       {files::Links::never}),
                  0);
        EXPECT_EQ(file.close(), 0);
    }
}

#if !defined(_WIN32)
// A link is followed where it belongs to this account or to the owner of the file it
// leads to, never where another account set it before another's file.
TEST_F(FileRules, LinksOfTrustedOwnersOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give links and files other owners";
    constexpr uid_t kOther = 65534;
    struct Row {
        const char* what;
        uid_t link_owner, file_owner;
        int opened;
    };
    const Row rows[] = {
        {"this account's link to its file", 0, 0, 0},
        {"this account's link to another's file", 0, kOther, 0},
        {"another's link to its own file", kOther, kOther, 0},
        {"another's link to this account's file", kOther, 0, host::kAccessDenied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(root_ / "LINK.VDX");
        fs::create_symlink(kData, root_ / "LINK.VDX");
        ASSERT_EQ(::lchown((root_ / "LINK.VDX").c_str(), row.link_owner, row.link_owner), 0);
        ASSERT_EQ(::chown((root_ / kData).c_str(), row.file_owner, row.file_owner), 0);
        host::OwnedHandle file;
        EXPECT_EQ(files::open_existing(directory_.get(), "LINK.VDX", host::Access::read_only, file.receive()),
                  row.opened);
        EXPECT_EQ(file.close(), 0);
    }
}
#endif

#if defined(__linux__)
// Another account's link to its own file is followed only where that account could have
// reached the file itself: every directory the link's path passes searchable by it, as the
// directory's bits and access list tell. Which groups it is in is not known: a right that
// a group alone gives counts only where every group the directory names, and every other
// account, have it too.
TEST_F(FileRules, LinksOnlyWhereTheirOwnerCouldSearchTheWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give links and files other owners";
    constexpr uid_t kOther = 65534;
    struct Row {
        const char* what;
        mode_t mode;       // of the directory the link's path passes
        const char* list;  // an access list given it (setfacl -n -m), or none
        int opened;
    };
    const Row rows[] = {
        {"a directory every account may search", 0755, nullptr, 0},
        {"a directory only its owner may search", 0700, nullptr, host::kAccessDenied},
        {"a directory only its group may search", 0750, nullptr, host::kAccessDenied},
        {"a directory its group and every other account may search", 0711, nullptr, 0},
        {"a list that names the account without search", 0755, "u:65534:---,m::r-x", host::kAccessDenied},
        {"a list that names the account with search", 0700, "u:65534:--x,m::--x", 0},
        {"a list that names it with search, masked", 0700, "u:65534:--x,m::---", host::kAccessDenied},
        {"a list that names a group without search", 0755, "g:12345:---,m::r-x", host::kAccessDenied},
    };
    const fs::path way = root_ / "way";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(way);
        fs::remove(root_ / "LINK.VDX");
        fs::create_directory(way);
        std::ofstream(way / "OTHER.VDX") << "the account's own";
        ASSERT_EQ(::chown((way / "OTHER.VDX").c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(way.c_str(), row.mode), 0);
        if (row.list != nullptr &&
            test::run_process("/usr/bin/setfacl", {"-n", "-m", row.list, way.string()}).exit_status != 0) {
            std::cout << "[ skipped ] " << row.what << ": no setfacl, or a file system without access lists\n";
            continue;
        }
        fs::create_symlink("way/OTHER.VDX", root_ / "LINK.VDX");
        ASSERT_EQ(::lchown((root_ / "LINK.VDX").c_str(), kOther, kOther), 0);
        host::OwnedHandle file;
        EXPECT_EQ(files::open_existing(directory_.get(), "LINK.VDX", host::Access::read_only, file.receive()),
                  row.opened);
        EXPECT_EQ(file.close(), 0);
    }
}
#endif

// Who could search a directory by its access list, as the link rule weighs a link of
// another account: an entry that names the account decides for it; else every group entry
// and the others' entry must allow it; the mask limits them all.
TEST(SearchRight, AnAccessListDecidesByTheAccountsEntryElseByEveryGroupAndTheOthers) {
    using Names = host::primitive::SearchEntry::Names;
    constexpr std::uint32_t kAccount = 65534;
    struct Row {
        const char* what;
        std::vector<host::primitive::SearchEntry> entries;
        bool allowed;
    };
    const Row rows[] = {
        {"its group and the others may", {{Names::group, 0, true}, {Names::others, 0, true}}, true},
        {"a named group may not",
         {{Names::group, 0, true}, {Names::group, 12345, false}, {Names::others, 0, true}},
         false},
        {"the others may not", {{Names::group, 0, true}, {Names::others, 0, false}}, false},
        {"the account's entry allows it", {{Names::account, kAccount, true}, {Names::others, 0, false}}, true},
        {"the account's entry refuses it",
         {{Names::account, kAccount, false}, {Names::group, 0, true}, {Names::others, 0, true}},
         false},
        {"another account's entry",
         {{Names::account, 1000, false}, {Names::group, 0, true}, {Names::others, 0, true}},
         true},
        {"the mask takes the account's search away",
         {{Names::account, kAccount, true}, {Names::mask, 0, false}, {Names::others, 0, true}},
         false},
        {"the owner's entry", {{Names::other, 0, false}, {Names::group, 0, true}, {Names::others, 0, true}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host::primitive::SearchList list;
        for (const host::primitive::SearchEntry& entry : row.entries) list.entries[list.size++] = entry;
        EXPECT_EQ(files::list_allows_search(list, kAccount), row.allowed);
    }
}

#if !defined(_WIN32)
// Without an access list the bits decide: root searches any directory, its owner by its own
// bit, any other account only where its group and every other account may.
TEST_F(FileRules, WithoutAListTheBitsTellWhoCouldSearch) {
    const std::uint32_t owner = static_cast<std::uint32_t>(::geteuid());
    const std::uint32_t other = owner == 4321 ? 4322 : 4321;
    struct Row {
        mode_t mode;
        bool owner_may, other_may;
    };
    const Row rows[] = {{0755, true, true},  {0711, true, true},  {0750, true, false},
                        {0701, true, false}, {0700, true, false}, {0655, false, true}};
    const fs::path way = root_ / "way";
    fs::create_directory(way);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        ASSERT_EQ(::chmod(way.c_str(), row.mode), 0);
        host::OwnedHandle directory;
        ASSERT_EQ(host::open_directory(way.string(), directory.receive()), 0);
        EXPECT_TRUE(files::could_search(directory.get(), 0));
        EXPECT_EQ(files::could_search(directory.get(), owner), owner == 0 || row.owner_may);
        EXPECT_EQ(files::could_search(directory.get(), other), row.other_may);
        EXPECT_EQ(directory.close(), 0);
    }
    ::chmod(way.c_str(), 0700);
}
#endif

// Which failed looks say only that nothing is there, the one table the rules read them by:
// for a name of a directory, no such entry or a way through a file; for a path the operator
// gave, also a name no entry can have, but never a loop of links on its way.
TEST(NothingThere, TheCodesThatSayNothingIsThere) {
    struct Row {
        int code;
        bool looped;
        bool for_a_name;
        bool for_a_path;
    };
    for (const Row row :
         {Row{host::kFileNotFound, false, true, true}, Row{host::kPathNotFound, false, true, true},
          Row{host::kPathNotFound, true, true, false}, Row{host::kFileNameTooLong, false, false, true},
          Row{host::kInvalidName, false, false, true}, Row{host::kInvalidDrive, false, false, true},
          Row{host::kAccessDenied, false, false, false}, Row{host::kGeneralFailure, false, false, false},
          Row{host::kNotEnoughMemory, false, false, false}}) {
        SCOPED_TRACE("code " + std::to_string(row.code) + (row.looped ? ", links in a loop" : ""));
        if (!row.looped) {
            EXPECT_EQ(files::nothing_there(row.code), row.for_a_name);
        }
        EXPECT_EQ(files::path_names_nothing(row.code, row.looped), row.for_a_path);
    }
}

// What a name and a path stand for as the rules weigh them, on what the host finds: nothing
// there is no failure, only nothing; a loop of links is nothing under a name of the
// directory, but a failure on the way of a path, which may still name a directory.
TEST_F(FileRules, WhatANameAndAPathStandFor) {
    struct Row {
        const char* what;
        const char* name;
        void (*plant)(const fs::path& root);
        files::EntryType type;  // entry_type(), its links followed
        files::PathKind kind;   // path_kind() of the name below the scratch directory
        int path_failure;
    };
    const Row rows[] = {
        {"nothing", "NONE", [](const fs::path&) {}, files::EntryType::none, files::PathKind::missing, 0},
        {"a file", kData, [](const fs::path&) {}, files::EntryType::regular_file, files::PathKind::other, 0},
        {"a directory", "SUB", [](const fs::path& root) { fs::create_directory(root / "SUB"); },
         files::EntryType::directory, files::PathKind::directory, 0},
        {"a way through a file", "DATA.VDX/X", [](const fs::path&) {}, files::EntryType::none, files::PathKind::missing,
         0},
#if !defined(_WIN32)
        {"a link that leads nowhere", "BROKEN",
         [](const fs::path& root) { fs::create_symlink("NONE", root / "BROKEN"); }, files::EntryType::none,
         files::PathKind::missing, 0},
        {"a loop of links", "LOOP", [](const fs::path& root) { fs::create_symlink("LOOP", root / "LOOP"); },
         files::EntryType::none, files::PathKind::missing, host::kPathNotFound},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.plant(root_);
        int failure = -1;
        EXPECT_EQ(files::entry_type(directory_.get(), row.name, true, &failure), row.type);
        EXPECT_EQ(failure, 0);
        failure = -1;
        EXPECT_EQ(files::path_kind((root_ / row.name).string(), &failure), row.kind);
        EXPECT_EQ(failure, row.path_failure);
    }
}

// The file a break signal removes is the one recorded for it, and never another entry
// that has taken its name since; after keep_on_break() nothing is removed, and nothing is
// told. Each case is a program of its own, which the break ends.
enum class Meanwhile { nothing, name_taken, kept };

void tell_break(bool file_left) noexcept {
    const char* line = file_left ? "left\n" : "not left\n";
    host::write_all(host::standard_error(), line, std::strlen(line));
}

[[noreturn]] void break_after(const fs::path& root, Meanwhile meanwhile) {
    host::prepare_process(nullptr);
    host::OwnedHandle directory, file;
    host::FileInfo made;
    if (host::open_directory(root.string(), directory.receive()) != 0 ||
        files::create_new(directory.get(), kNew, file.receive()) != 0 || host::file_info(file.get(), made) != 0 ||
        !files::remove_on_break(directory.get(), kNew, made, tell_break))
        std::exit(1);
    host::write_all(file.get(), "unfinished", 10);
    // The file is moved away while the program still holds it open, and another takes its
    // name, as an account that may write the directory can do on every host.
    if (meanwhile == Meanwhile::name_taken) {
        if (host::rename_replace(directory.get(), kNew, "MOVED") != 0) std::exit(3);
        std::ofstream(root / kNew) << "another's";
    }
    if (meanwhile == Meanwhile::kept) files::keep_on_break();
#if defined(_WIN32)
    host::on_console_control(CTRL_C_EVENT);
    ::ExitProcess(STATUS_CONTROL_C_EXIT);  // as the system would, once the handler returns
#else
    ::raise(SIGINT);
    std::exit(2);  // not reached: the signal ends the program
#endif
}

TEST(BreakRemoval, OnlyTheRecordedFileIsRemoved) {
#if defined(_WIN32)
    const auto ended_by_break = testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT));
    const std::string qemu;
#else
    const auto ended_by_break = testing::KilledBySignal(SIGINT);
    const std::string qemu = "(qemu: .*)?";  // under qemu-user, the emulator's own word on the signal
#endif
    struct Row {
        const char* what;
        Meanwhile meanwhile;
        const char* told;  // the break's line
        const char* left;  // what stands under the name afterwards; nullptr: nothing
    };
    for (const Row row : {Row{"the file as recorded", Meanwhile::nothing, "not left\n", nullptr},
                          Row{"another entry under its name", Meanwhile::name_taken, "not left\n", "another's"},
                          Row{"the file kept", Meanwhile::kept, "", "unfinished"}}) {
        SCOPED_TRACE(row.what);
        const fs::path root = fs::temp_directory_path() / "reconv-break-removal";
        fs::remove_all(root);
        fs::create_directory(root);
        EXPECT_EXIT(break_after(root, row.meanwhile), ended_by_break, "^" + std::string(row.told) + qemu + "$");
        if (row.left == nullptr) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / kNew)));
        } else {
            std::ifstream in(root / kNew);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), row.left);
        }
        fs::remove_all(root);
    }
}

#if defined(_WIN32)
// Whether the program runs under wine, which keeps no access list of its own for a file:
// it shows one made of the file's POSIX permissions, with an entry for the system account.
bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The access list of the directory `path`: one entry, every right for the running account
// alone, none passed on from the parent.
void expect_private(const fs::path& path) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(path.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &list, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    const PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    std::vector<unsigned char> system_account(SECURITY_MAX_SID_SIZE);
    DWORD system_size = static_cast<DWORD>(system_account.size());
    ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_account.data(), &system_size));
    ASSERT_NE(list, nullptr);
    bool mine = false;
    for (WORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(::GetAce(list, i, &entry));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const PSID whose = const_cast<DWORD*>(&allowed->SidStart);
        mine |= ::EqualSid(whose, me) != 0;
        EXPECT_TRUE(::EqualSid(whose, me) || (under_wine() && ::EqualSid(whose, system_account.data())))
            << "entry " << i << " is another account's";
    }
    EXPECT_TRUE(mine);
    if (!under_wine()) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        EXPECT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing of the parent's passed on";
        EXPECT_EQ(list->AceCount, 1);
    }
    ::LocalFree(descriptor);
}
#else
void expect_private(const fs::path& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}
#endif

// A directory made on its path is new, the running account's alone, and opened as the one
// made; what stands under its name already is never taken for it, and the dry run's
// answer is the real one's.
TEST_F(FileRules, ADirectoryMadeOnItsPath) {
    const std::string made = (root_ / "kept").string();
    EXPECT_EQ(files::directory_creation_refused(made), 0);
    host::OwnedHandle directory;
    ASSERT_EQ(files::make_directory_path(made, directory.receive()), 0);
    expect_private(made);
    host::FileInfo info;
    EXPECT_EQ(host::file_info(directory.get(), info), 0);
    EXPECT_EQ(directory.close(), 0);

    const std::string missing_parent = (root_ / "none" / "kept").string();
    const std::string separator_behind = (root_ / "kept").string() + "/";
    for (const std::string& path : {made, separator_behind, (root_ / kData).string(), missing_parent}) {
        SCOPED_TRACE(path);
        const int expected = path == missing_parent ? int{host::kFileNotFound} : int{host::kFileExists};
        EXPECT_EQ(files::directory_creation_refused(path), expected);
        host::Handle handle = host::kNoHandle;
        EXPECT_EQ(files::make_directory_path(path, handle), expected);
        EXPECT_EQ(handle, host::kNoHandle);
    }
    EXPECT_FALSE(fs::exists(root_ / "none"));
#if !defined(_WIN32)
    // A link that leads nowhere makes nothing where it leads.
    fs::create_directory_symlink(root_ / "nowhere", root_ / "link");
    host::Handle handle = host::kNoHandle;
    EXPECT_EQ(files::make_directory_path((root_ / "link").string(), handle), host::kFileExists);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "nowhere")));
#endif
}

}  // namespace
}  // namespace reconv
