// The data directory, and the backup directory of a restore, listed once per run however
// many data files the run takes up, its calls counted by the fault library (a listing
// takes a second descriptor of the directory); and what that one listing, older than the
// later files' steps, may cost: nothing that is there is told missing, an entry made after
// it under another spelling than the programs' own among it, and an entry changed after
// it is met as it is then. The fault library holds the program in the group file's step
// while the test plays another program in the directory.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;

// Where a run starts: the old files, the old files with the scanner's value files, or the
// converted files with the backup that kept the old ones.
enum class Start { old_files, scanned, converted };

class DirectoryListedOnce : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::canonical(root_dir_.path()).string();
        dir_ = root_ + "/data";
        kept_ = root_ + "/kept";
        cwd_ = fs::canonical(cwd_dir_.path()).string();
        fs::create_directory(dir_);
        samples::write_sample_installation(dir_, 3, 2, 40);
        old_files_ = snapshot(dir_);
        ASSERT_EQ(test::run_process(RECONV1_PATH, {dir_}).exit_status, 0);
        scanned_ = snapshot(dir_);
        ASSERT_EQ(test::run_process(RECONV2_PATH, {"--backup", kept_, dir_}).exit_status, 0);
        converted_ = snapshot(dir_);
        kept_files_ = snapshot(kept_);
    }

    // The data directory as the run starts, without the entries named in `without`
    // ("@NAME" for one of the backup); the backup directory as the converter left it for a
    // start from the converted files, else none.
    void set_start(Start start, const std::vector<std::string>& without = {}) {
        Snapshot files = start == Start::old_files ? old_files_ : start == Start::scanned ? scanned_ : converted_;
        Snapshot kept = kept_files_;
        for (const std::string& name : without) {
            if (name.starts_with('@')) kept.erase(name.substr(1));
            else files.erase(name);
        }
        restore(dir_, files);
        fs::remove_all(kept_);
        if (start != Start::converted) return;
        fs::create_directory(kept_);
        fs::permissions(kept_, fs::perms::owner_all);
        restore(kept_, kept);
    }

    // The command line: `options` ("@" for the backup directory), then the data directory.
    std::vector<std::string> arguments(const std::vector<std::string>& options) const {
        std::vector<std::string> arguments;
        for (const std::string& option : options) arguments.push_back(option == "@" ? kept_ : option);
        arguments.push_back(dir_);
        return arguments;
    }

    // The options of a run whose calls on the data directory and the backup count.
    test::ProcessOptions options(const Injection& injection = {}) const {
        test::ProcessOptions options =
            options_under(root_, cwd_, scratch_.path(), Finding::by_current_directory, injection);
        options.working_directory = cwd_;
        return options;
    }

    // Runs `program` with `arguments`, held in the group file's step, at the first sync of
    // its new file (the scanner's value file, the converter's temporary file), until
    // `meanwhile` has acted; then to its end.
    ProgramRun run_held(const std::string& program, const std::vector<std::string>& arguments,
                        const std::function<void()>& meanwhile) {
        const std::string gate = scratch_.file("gate");
        fs::remove(gate);
        fs::remove(gate + ".reached");
        const std::string held_on = program == std::string(RECONV1_PATH) ? value_name(0) : temp_name(0);
        test::RunningProcess running(program, arguments, options({"fsync", 1, "hold:" + gate, held_on}));
        EXPECT_TRUE(running.wait_until([&] { return test::file_exists(gate + ".reached"); }));
        meanwhile();
        test::write_text(gate, "");
        return {running.finish(), logged_calls(scratch_.path()), {}};
    }

    test::TempDir root_dir_, cwd_dir_, scratch_;
    std::string root_, dir_, kept_, cwd_;
    Snapshot old_files_, scanned_, converted_, kept_files_;
};

// The listings of the directory `dir` among `calls`: the library names it as it was
// opened, with or without a separator behind.
int listings_of(const std::vector<Call>& calls, const std::string& dir) {
    int listings = 0;
    for (const Call& call : calls) listings += call.kind == "dup" && (call.path == dir || call.path == dir + "/");
    return listings;
}

std::string text_of(const Snapshot& files, const std::string& name) {
    const auto found = files.find(name);
    return found == files.end() ? std::string("(none)") : std::string(found->second.begin(), found->second.end());
}
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The files a data file's kind names, spelled as the programs spell them.
const std::string kArea = data_name(1), kAreaValues = value_name(1), kGroup = data_name(0);

TEST_F(DirectoryListedOnce, EachRunListsItsDirectoriesOnceAndAgainOnlyForAFileMissing) {
    struct Row {
        const char* what;
        const char* program;
        std::vector<std::string> options;  // before the data directory; "@" stands for the backup
        Start start;
        std::vector<std::string> without;  // "@NAME": an entry of the backup
        int data_listings, kept_listings;
        bool found_as_current_directory = false;  // run there, named by no argument
    };
    const Row rows[] = {
        {"the scanner", RECONV1_PATH, {}, Start::old_files, {}, 1, 0},
        {"the converter", RECONV2_PATH, {}, Start::scanned, {}, 1, 0},
        {"the converter's dry run", RECONV2_PATH, {"-n"}, Start::scanned, {}, 1, 0},
        // A backup directory that is there is listed to see that it is empty; a new one is not.
        {"the converter keeping the old files", RECONV2_PATH, {"--backup", "@"}, Start::scanned, {}, 1, 0},
        {"the way back", RECONV2_PATH, {"--restore", "@"}, Start::converted, {}, 1, 1},
        {"the way back's dry run", RECONV2_PATH, {"-n", "--restore", "@"}, Start::converted, {}, 1, 1},
        // A name the one listing has no entry for is looked for again before it is told
        // missing, unless that listing was taken in the file's own step.
        {"the scanner, the group file missing", RECONV1_PATH, {}, Start::old_files, {kGroup}, 1, 0},
        {"the scanner, the area file missing", RECONV1_PATH, {}, Start::old_files, {kArea}, 2, 0},
        {"the converter, the area's value file missing", RECONV2_PATH, {}, Start::scanned, {kAreaValues}, 2, 0},
        {"the way back, no area kept", RECONV2_PATH, {"--restore", "@"}, Start::converted, {"@" + kArea}, 1, 2},
        // The search that finds the current directory holding a data file lists it for the
        // run, before the run's lock: older than the first file's step too.
        {"the scanner in the current directory", RECONV1_PATH, {}, Start::old_files, {}, 1, 0, true},
        {"the same, the group file missing", RECONV1_PATH, {}, Start::old_files, {kGroup}, 2, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        set_start(row.start, row.without);
        test::ProcessOptions run_options = options();
        std::vector<std::string> run_arguments = arguments(row.options);
        if (row.found_as_current_directory) {
            run_options.working_directory = dir_;
            run_arguments.pop_back();
        }
        const ProgramRun run = run_with(row.program, run_arguments, run_options, scratch_.path());
        EXPECT_EQ(run.process.exit_status, 0) << run.process.out << run.process.err;
        EXPECT_EQ(listings_of(run.calls, dir_), row.data_listings);
        EXPECT_EQ(listings_of(run.calls, kept_), row.kept_listings);
    }
}

// While the group file's step works, another program makes a file the run asks for later,
// under a spelling of its own: the run finds it, as a listing at that file's turn would,
// and leaves every file as a run that found it there from the start.
TEST_F(DirectoryListedOnce, AFileMadeAfterTheListingUnderAnotherSpellingIsFound) {
    struct Row {
        const char* what;
        const char* program;
        std::vector<std::string> options;
        Start start;           // without the area's file, which is made while the group file's step works
        bool in_kept;          // in the backup directory, else in the data directory
        std::string name;      // under this spelling
        const Snapshot* from;  // with the bytes it has there under the programs' spelling
        std::string done;      // the area file's line, behind its name
        const Snapshot* data;  // what the data directory holds after the run, the file made under that spelling
    };
    const Row rows[] = {
        {"a data file",
         RECONV1_PATH,
         {},
         Start::old_files,
         false,
         "fareas.vdx",
         &old_files_,
         " scanned correctly",
         &scanned_},
        {"a value file",
         RECONV2_PATH,
         {},
         Start::scanned,
         false,
         "fareas.txt",
         &scanned_,
         " successfully converted",
         &converted_},
        {"a kept file",
         RECONV2_PATH,
         {"--restore", "@"},
         Start::converted,
         true,
         "fareas.vdx",
         &kept_files_,
         " restored from " + kept_ + "/",
         &scanned_},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string spelling = row.name;
        for (char& c : spelling) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        set_start(row.start, {(row.in_kept ? "@" : "") + spelling});
        const std::string made = (row.in_kept ? kept_ : dir_) + "/" + row.name;
        const ProgramRun run =
            run_held(row.program, arguments(row.options), [&] { samples::write_file(made, row.from->at(spelling)); });
        EXPECT_EQ(run.process.exit_status, 0) << run.process.out << run.process.err;
        const std::vector<std::string> lines = console_lines(run.process.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), kArea + row.done), lines.end()) << run.process.out;
        EXPECT_EQ(listings_of(run.calls, row.in_kept ? kept_ : dir_), 2);

        Snapshot data = snapshot(dir_), kept = row.in_kept ? snapshot(kept_) : Snapshot{};
        Snapshot& made_in = row.in_kept ? kept : data;
        ASSERT_TRUE(made_in.contains(row.name));
        made_in[spelling] = made_in[row.name];
        made_in.erase(row.name);
        EXPECT_EQ(data, *row.data);
        if (row.in_kept) {
            EXPECT_EQ(kept, kept_files_);
        }
    }
}

// While the group file's step works, another program changes an entry of the area file
// that the listing holds: what the run does with it rests on a look at the entry as it is
// then, never on the listing. A decoy beside the data directory, which planted links lead
// to, holds the area's value file.
TEST_F(DirectoryListedOnce, AnEntryChangedAfterTheListingIsMetAsItIsThen) {
    const std::string decoy = root_ + "/decoy";
    const auto link_to_decoy = [&](const std::string& name) {
        fs::remove(dir_ + "/" + name);
        fs::create_symlink(decoy, dir_ + "/" + name);
    };
    struct Row {
        const char* what;
        const char* program;
        std::function<void()> change;
        std::function<Snapshot()> left;  // what the data directory holds after the run
    };
    const Row rows[] = {
        // Replaced, never written through.
        {"a link under the area's value file name, for the scanner", RECONV1_PATH,
         [&] { link_to_decoy(value_name(1)); }, [&] { return scanned_; }},
        {"a link under the area's temporary name, for the converter", RECONV2_PATH,
         [&] { link_to_decoy(temp_name(1)); }, [&] { return converted_; }},
        // Told missing, nothing made for it.
        {"the area file removed", RECONV2_PATH, [&] { fs::remove(dir_ + "/" + kArea); },
         [&] {
             Snapshot left = converted_;
             left.erase(kArea);
             return left;
         }},
        // No value file of the scanner's: the area file is passed over, left as it was, its
        // temporary file left empty for the next run to remove.
        {"the area's value file replaced by a link to a copy", RECONV2_PATH, [&] { link_to_decoy(kAreaValues); },
         [&] {
             Snapshot left = converted_;
             left[kArea] = scanned_.at(kArea);
             left[temp_name(1)] = {};
             return left;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool scanner = row.program == std::string(RECONV1_PATH);
        set_start(scanner ? Start::old_files : Start::scanned);
        samples::write_file(decoy, scanned_.at(kAreaValues));
        const ProgramRun run = run_held(row.program, arguments({}), row.change);
        EXPECT_EQ(run.process.exit_status, 0) << run.process.out << run.process.err;
        EXPECT_EQ(test::read_bytes(decoy), scanned_.at(kAreaValues)) << "the decoy is never written";
        EXPECT_EQ(snapshot(dir_), row.left()) << run.process.out;
    }
}

// A scan over a value file edited by hand keeps the edits aside under a name no entry
// has. While the group file's step works, another program makes the area's edited value
// file where the listing had none, or an entry under the name the edits would be kept
// under: the edits are kept all the same, and the other entry is never taken.
TEST_F(DirectoryListedOnce, EditsMadeAfterTheListingAreKeptAndNoEntryIsTaken) {
    const std::string scan = text_of(scanned_, kAreaValues);
    const std::string edited = "0.50,0.25" + scan.substr(scan.find("\r\n"));
    const std::string kept = kAreaValues + ".edited", other = "another program's\r\n";
    struct Row {
        const char* what;
        bool edited_at_start;  // the area's edited value file is there when the run starts
        std::string made;      // what the other program makes meanwhile
        std::string made_text;
        std::string kept_as;  // where the edits must be kept
    };
    const Row rows[] = {
        {"the edited value file made after the listing", false, kAreaValues, edited, kept},
        {"the name for the edits taken after the listing", true, kept, other, kept + ".2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        set_start(row.edited_at_start ? Start::scanned : Start::old_files);
        if (row.edited_at_start) samples::write_file(dir_ + "/" + kAreaValues, bytes_of(edited));
        const ProgramRun run = run_held(RECONV1_PATH, arguments({}),
                                        [&] { samples::write_file(dir_ + "/" + row.made, bytes_of(row.made_text)); });
        EXPECT_EQ(run.process.exit_status, 0) << run.process.out << run.process.err;
        const Snapshot after = snapshot(dir_);
        EXPECT_EQ(text_of(after, kAreaValues), scan) << "the value file is the scan's";
        EXPECT_EQ(text_of(after, row.kept_as), edited) << "the edits are kept\n" << run.process.out;
        if (row.made != kAreaValues) {
            EXPECT_EQ(text_of(after, row.made), other) << "the other program's entry stays";
        }
    }
}

}  // namespace
}  // namespace reconv::fault
