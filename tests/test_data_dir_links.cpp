// The data directory's own path through symbolic links, with the programs run by root: a
// link that another account set on the way (the path named, VELDOR's value, a link's own
// path) never takes root to an installation that account may not touch. Each row names a
// directory through links and runs the scanner and the converter; a refused way ends
// before the banner with one line naming the link and status 2, and another account's
// installation stays byte for byte as it was. Links of the running account, or of the
// owner of the directory they lead to, still work.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/banners.hpp"
#include "support/process.hpp"
#include "support/row_name.hpp"
#include "support/temp_dir.hpp"

namespace reconv {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kAccount = test::kNobodyUid;  // owns `home`, where it sets its links
constexpr unsigned kVictim = 1000;               // owns the installation the links must not reach

// `home` is the account's; `victim` holds another account's installation, `own` the
// account's own one. `root_only` is a directory only root may search: an installation of
// root's, a file of root's, and an installation of the account's own that it cannot reach.
struct Site {
    test::TempDir root;
    std::string home = root.file("home"), victim = root.file("victim"), own = root.file("own"),
                root_only = root.file("root-only");

    Site() {
        ::chmod(root.path().c_str(), 0755);
        for (const std::string& dir : {home, victim, own, root_only}) fs::create_directory(dir);
        install(victim + "/d");
        install(own + "/d");
        install(root_only + "/d");
        install(root_only + "/accounts");
        test::write_text(root_only + "/file", "root's");
        chown_tree(victim, kVictim);
        chown_tree(own, kAccount);
        chown_tree(root_only + "/accounts", kAccount);
        ::chmod(root_only.c_str(), 0700);
        ::chown(home.c_str(), kAccount, kAccount);
    }
    static void install(const std::string& dir) {
        fs::create_directory(dir);
        samples::write_sample_installation(dir, 3, 2, 4);
    }
    static void chown_tree(const std::string& dir, unsigned owner) {
        ::lchown(dir.c_str(), owner, owner);
        for (const auto& entry : fs::recursive_directory_iterator(dir)) ::lchown(entry.path().c_str(), owner, owner);
    }
    // The link `at` to `target`, set by `owner`.
    static void link(const std::string& target, const std::string& at, unsigned owner) {
        fs::create_symlink(target, at);
        ::lchown(at.c_str(), owner, owner);
    }
};

using Tree = std::map<std::string, std::vector<std::uint8_t>>;
Tree tree_of(const std::string& dir) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        tree[entry.path().string()] =
            entry.is_regular_file() ? test::read_bytes(entry.path()) : std::vector<std::uint8_t>{};
    return tree;
}

enum class Naming { argument, veldor };

struct Row {
    const char* name;
    Naming naming;
    // Sets the row's links and gives the path that names the data directory.
    std::string (*plant)(const Site&);
    // The link refused, as the line names it; nullptr where the way is trusted.
    std::string (*refused)(const Site&);
    // The installation that a trusted way leads to.
    std::string (*reached)(const Site&);
    // Where not null: instead of `plant`, the account's link from `home` to this entry of
    // the directory only root may search, which is refused whatever it is.
    const char* behind = nullptr;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string victim_installation(const Site& s) { return s.victim + "/d"; }
std::string own_installation(const Site& s) { return s.own + "/d"; }

const Row kRows[] = {
    {"TheAccountsLinkToAnothersInstallationAsTheArgument", Naming::argument,
     [](const Site& s) {
         Site::link(s.victim + "/d", s.home + "/d", kAccount);
         return s.home + "/d";
     },
     [](const Site& s) { return s.home + "/d"; }, nullptr},
    {"TheSameLinkThroughVeldor", Naming::veldor,
     [](const Site& s) {
         Site::link(s.victim + "/d", s.home + "/d", kAccount);
         return s.home + "/d";
     },
     [](const Site& s) { return s.home + "/d"; }, nullptr},
    {"TheAccountsLinkAsAMiddleComponent", Naming::argument,
     [](const Site& s) {
         Site::link(s.victim, s.home + "/link", kAccount);
         return s.home + "/link/d";
     },
     [](const Site& s) { return s.home + "/link"; }, nullptr},
    {"RootsLinkToTheAccountsLinkToAnothersInstallation", Naming::argument,
     [](const Site& s) {
         Site::link(s.victim + "/d", s.home + "/d", kAccount);
         Site::link(s.home + "/d", s.root.file("chain"), 0);
         return s.root.file("chain");
     },
     [](const Site& s) { return s.home + "/d"; }, nullptr},
    {"TheAccountsLinkInsideThePathOfRootsLink", Naming::veldor,
     [](const Site& s) {
         Site::link(s.victim, s.home + "/link", kAccount);
         Site::link(s.home + "/link/d", s.root.file("through"), 0);
         return s.root.file("through");
     },
     [](const Site& s) { return s.home + "/link"; }, nullptr},
    {"TheAccountsLinkToItsOwnInstallation", Naming::argument,
     [](const Site& s) {
         Site::link(s.own + "/d", s.home + "/mine", kAccount);
         return s.home + "/mine";
     },
     nullptr, own_installation},
    {"RootsOwnLinkToAnothersInstallation", Naming::veldor,
     [](const Site& s) {
         Site::link(s.victim + "/d", s.root.file("roots"), 0);
         return s.root.file("roots");
     },
     nullptr, victim_installation},
    {"TheOwnersRelativeLinkInItsOwnDirectory", Naming::argument,
     [](const Site& s) {
         Site::link("d", s.victim + "/current", kVictim);
         Site::link(s.victim, s.root.file("victim-too"), 0);
         return s.root.file("victim-too") + "/current/";
     },
     nullptr, victim_installation},
    // Behind the account's link in a directory only root may search: a directory, a file or
    // nothing, each gets the same line, and nothing of what lies there is told.
    {"TheAccountsLinkToADirectoryOnlyRootCanReach", Naming::argument, nullptr, nullptr, nullptr, "d"},
    {"TheAccountsLinkToAFileOnlyRootCanReach", Naming::argument, nullptr, nullptr, nullptr, "file"},
    {"TheAccountsLinkToNothingWhereOnlyRootCanLook", Naming::argument, nullptr, nullptr, nullptr, "none"},
    {"TheAccountsLinkToADirectoryOnlyRootCanReachThroughVeldor", Naming::veldor, nullptr, nullptr, nullptr, "d"},
    {"TheAccountsLinkToAFileOnlyRootCanReachThroughVeldor", Naming::veldor, nullptr, nullptr, nullptr, "file"},
    {"TheAccountsLinkToNothingWhereOnlyRootCanLookThroughVeldor", Naming::veldor, nullptr, nullptr, nullptr, "none"},
    // The account's link to its own installation, which it could not reach itself.
    {"TheAccountsLinkToItsOwnInstallationWhereItCannotSearch", Naming::argument,
     [](const Site& s) {
         Site::link(s.root_only + "/accounts", s.home + "/mine", kAccount);
         return s.home + "/mine";
     },
     [](const Site& s) { return s.home + "/mine"; }, nullptr},
};

test::ProcessResult run(const char* program, Naming naming, const std::string& dir, const Site& site) {
    test::ProcessOptions options;
    options.working_directory = site.root.path();
    if (naming == Naming::veldor) options.environment = {{"VELDOR", dir}};
    return test::run_process(
        program, naming == Naming::argument ? std::vector<std::string>{dir} : std::vector<std::string>{}, options);
}

class DataDirLinks : public testing::TestWithParam<Row> {};

TEST_P(DataDirLinks, OnlyLinksOfTrustedOwnersLeadToTheDataDirectory) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, who runs the programs over other accounts' files";
    const Row& row = GetParam();
    const Site site;
    if (row.behind != nullptr) Site::link(site.root_only + "/" + row.behind, site.home + "/d", kAccount);
    const std::string named = row.behind != nullptr ? site.home + "/d" : row.plant(site);
    const Tree victim_before = tree_of(site.victim), own_before = tree_of(site.own),
               root_only_before = tree_of(site.root_only);
    const std::string dir = named.ends_with('/') ? named : named + "/";
    for (const auto& [program, name, banner] : {std::tuple{RECONV1_PATH, "reconv1", &test::kScannerBanner},
                                                {RECONV2_PATH, "reconv2", &test::kConverterBanner}}) {
        SCOPED_TRACE(name);
        const test::ProcessResult result = run(program, row.naming, named, site);
        if (row.refused != nullptr || row.behind != nullptr) {
            const std::string refused = row.behind != nullptr ? named : row.refused(site);
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, std::string(name) + ": '" + dir + "': the link '" + refused +
                                      "' is another account's, not followed\n");
        } else {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(result.out.starts_with(*banner)) << result.out;
            EXPECT_EQ(result.out.find("Unable to find"), std::string::npos) << result.out;
        }
    }
    if (row.refused != nullptr || row.behind != nullptr) {
        EXPECT_EQ(tree_of(site.victim), victim_before);
        EXPECT_EQ(tree_of(site.own), own_before);
        EXPECT_EQ(tree_of(site.root_only), root_only_before);
    } else {
        // Migrated where the trusted way leads: the value files written and used there.
        EXPECT_TRUE(test::file_exists(row.reached(site) + "/GRPFILE.TXT"));
        EXPECT_NE(
            test::read_bytes(row.reached(site) + "/GRPFILE.VDX"),
            (row.reached == victim_installation ? victim_before : own_before).at(row.reached(site) + "/GRPFILE.VDX"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DataDirLinks, testing::ValuesIn(kRows), test::row_name<Row>);

// The programs run as a third account, which may search neither the root-only directory
// nor its way: the look through the account's link fails there, and is refused as any
// look behind another account's link is, whatever the failure.
TEST(DataDirLinksAsAThirdAccount, ALookBehindAnotherAccountsLinkIsRefusedWhateverItMeets) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, to run the programs as a third account";
    constexpr unsigned kThird = 1001;
    const Site site;
    for (const std::string& target : {site.root_only + "/d", site.root_only + "/file", site.root_only + "/none"}) {
        fs::remove(site.home + "/d");
        Site::link(target, site.home + "/d", kAccount);
        for (const Naming naming : {Naming::argument, Naming::veldor}) {
            for (const auto& [program, name] :
                 {std::pair{RECONV1_PATH, "reconv1"}, std::pair{RECONV2_PATH, "reconv2"}}) {
                SCOPED_TRACE(std::string(name) + " to " + target + (naming == Naming::veldor ? " by VELDOR" : ""));
                test::ProcessOptions options;
                options.working_directory = site.root.path();
                options.run_as_uid = kThird;
                if (naming == Naming::veldor) options.environment = {{"VELDOR", site.home + "/d"}};
                const test::ProcessResult result =
                    test::run_process(program,
                                      naming == Naming::argument ? std::vector<std::string>{site.home + "/d"}
                                                                 : std::vector<std::string>{},
                                      options);
                EXPECT_EQ(result.exit_status, 2);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, std::string(name) + ": '" + site.home + "/d/': the link '" + site.home +
                                          "/d' is another account's, not followed\n");
            }
        }
    }
}

// A data file under the account's link to its own file is read only where the account
// could have reached that file itself: behind a directory only root may search, the file
// is never scanned, and no value file the account may read gets its values.
TEST(DataFileLinks, FollowedOnlyWhereTheirOwnerCouldSearchTheWay) {
    if (!test::running_as_root()) GTEST_SKIP() << "needs root, who runs the programs over other accounts' files";
    const Site site;
    const std::string data = site.own + "/d";
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "a file it can reach" : "a file behind a directory only root may search");
        const std::string hidden = (reachable ? site.own : site.root_only) + "/hidden.vdx";
        fs::remove(data + "/GRPFILE.TXT");
        fs::copy_file(data + "/GRPFILE.VDX", hidden, fs::copy_options::overwrite_existing);
        ::chown(hidden.c_str(), kAccount, kAccount);
        fs::remove(data + "/GRPFILE.VDX");
        Site::link(hidden, data + "/GRPFILE.VDX", kAccount);
        const test::ProcessResult scan = test::run_process(RECONV1_PATH, {data});
        EXPECT_EQ(scan.exit_status, 0) << scan.err;
        const std::string line = reachable ? "GRPFILE.VDX scanned correctly"
                                           : "GRPFILE.VDX cannot be opened for reading and writing (error 5: access "
                                             "denied), passed over";
        EXPECT_NE(scan.out.find("\n" + line + "\n"), std::string::npos) << scan.out;
        EXPECT_EQ(test::file_exists(data + "/GRPFILE.TXT"), reachable);
    }
}

}  // namespace
}  // namespace reconv
