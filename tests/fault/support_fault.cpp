/*
 * Runs a program with the fault library preloaded and judges what the run left behind.
 * options_under clears the old log and sets the environment, run_with starts the process and reads
 * the logged calls back, and snapshot and restore carry directory contents between runs. From a
 * logged call and its failure, where_it_failed builds the console lines that would fit, using
 * left_behind for what remains of a half-made file. The functions ending in _faults compare
 * snapshots with the console output and return one line of text per broken rule, or an empty
 * string when the rules hold.
 */
#include "support_fault.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "records/data_files.hpp"
#include "support/digest_files.hpp"
#include "support/temp_dir.hpp"

namespace reconv::fault {
namespace fs = std::filesystem;

namespace {

// Keeps the calls in log order, which left_behind relies on when it compares indexes. A log that
// does not exist gives an empty list.
std::vector<Call> read_log(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string piece; std::getline(fields, piece, '\t');) f.push_back(piece);
        // Two tabs in a row still yield an empty piece, so an empty path2 counts as a field. A
        // line cut off before its last field has fewer than 12 and is skipped, so that the
        // conversions below do not run past the pieces.
        if (f.size() != 12) continue;
        Call c;
        c.kind = f[0];
        c.nth = std::stol(f[1]);
        c.path = f[2];
        c.path2 = f[3];
        c.fd = std::stoi(f[4]);
        c.offset = std::stol(f[5]);
        c.length = std::stol(f[6]);
        c.result = std::stol(f[7]);
        c.error = std::stoi(f[8]);
        c.flags = std::stoi(f[9]);
        c.blob = std::stol(f[10]);
        c.change = std::stol(f[11]);
        calls.push_back(std::move(c));
    }
    return calls;
}

// options_under hands these paths to the library and run_with reads from them afterwards, so both
// sides must take them from here.
std::string log_path(const std::string& scratch) { return scratch + "/calls.log"; }
std::string blob_path(const std::string& scratch) { return scratch + "/calls.blob"; }

}  // namespace

// Made absolute because options_under starts the program in another working directory, where a
// relative path would no longer lead to it.
const Program kScanner{"reconv1", fs::absolute(RECONV1_PATH).string(), false};
const Program kConverter{"reconv2", fs::absolute(RECONV2_PATH).string(), true};

// The root must exist already, as create_directory makes one level and no parents. The directories
// are made first because canonical throws for a path that is not there.
ScratchDirectories::ScratchDirectories(const std::string& root) {
    fs::create_directory(root + "/data");
    fs::create_directory(root + "/cwd");
    dir = fs::canonical(root + "/data").string();
    cwd = fs::canonical(root + "/cwd").string();
}

test::ProcessOptions options_under(const std::string& dir, const std::string& cwd, const std::string& scratch,
                                   Finding finding, const Injection& injection) {
    // The vector type is spelled out so that the call goes to the other overload and not back to
    // this one.
    return options_under(dir, cwd, scratch, finding, std::vector<Injection>{injection});
}

test::ProcessOptions options_under(const std::string& dir, const std::string& cwd, const std::string& scratch,
                                   Finding finding, const std::vector<Injection>& injections) {
    const std::string log = log_path(scratch), blob = blob_path(scratch);
    // Without this, a run that logged nothing would seem to have made the calls of the run before.
    // It also means that an earlier run's log must be read before options are built again for the
    // same scratch directory.
    fs::remove(log);
    fs::remove(blob);
    test::ProcessOptions options;
    options.environment = {{"LD_PRELOAD", RECONV_FAULT_PRELOAD},
                           {"RECONV_FAULT_DIR", dir},
                           {"RECONV_FAULT_LOG", log},
                           {"RECONV_FAULT_BLOB", blob},
                           // In a sanitizer build the preloaded library stands before the
                           // sanitizer's runtime, which it must be told is intended.
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    const char* const prefixes[] = {"RECONV_FAULT_", "RECONV_FAULT2_"};
    // A failed EXPECT does not leave the function, so the loop below has its own bound: a third
    // injection fails the test and is dropped, not read past the prefixes.
    EXPECT_LE(injections.size(), std::size(prefixes)) << "the library acts on two calls at most";
    for (std::size_t i = 0; i < injections.size() && i < std::size(prefixes); ++i) {
        const Injection& injection = injections[i];
        // An injection with an empty kind asks for no fault, so the run is just logged. The prefix
        // goes by position, so the second injection keeps RECONV_FAULT2_ even when the first is
        // empty.
        if (injection.kind.empty()) continue;
        const std::string prefix = prefixes[i];
        options.environment.push_back({prefix + "KIND", injection.kind});
        // With nth 3 in the first injection this sets RECONV_FAULT_NTH to "3"; kEveryCall is sent
        // as the word "every".
        options.environment.push_back(
            {prefix + "NTH", injection.nth == kEveryCall ? std::string("every") : std::to_string(injection.nth)});
        options.environment.push_back({prefix + "ACTION", injection.action});
        if (!injection.name.empty()) options.environment.push_back({prefix + "NAME", injection.name});
    }
    // By variable, the program starts elsewhere and has VELDOR to lead it to the data. Otherwise
    // the data directory is its working directory and VELDOR is not set here.
    if (finding == Finding::by_variable) {
        options.environment.push_back({"VELDOR", dir});
        options.working_directory = cwd;
    } else {
        options.working_directory = dir;
    }
    return options;
}

std::vector<Call> logged_calls(const std::string& scratch) { return read_log(log_path(scratch)); }

// The scratch directory must be the one given to options_under, or the log and blob read here
// belong to another run. Both are read after the process has been run.
ProgramRun run_with(const std::string& program, const std::vector<std::string>& arguments,
                    const test::ProcessOptions& options, const std::string& scratch) {
    ProgramRun run;
    run.process = test::run_process(program, arguments, options);
    run.calls = logged_calls(scratch);
    run.blob = test::read_text(blob_path(scratch));
    return run;
}

ProgramRun run_under(const std::string& program, const std::string& dir, const std::string& cwd,
                     const std::string& scratch, Finding finding, const Injection& injection) {
    return run_with(program, {}, options_under(dir, cwd, scratch, finding, injection), scratch);
}

Snapshot snapshot(const std::string& dir) {
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // Subdirectories are not entered. The slash added to other entries cannot occur in a file
        // name, so a directory is not mistaken for an empty file of the same name.
        if (entry.is_regular_file()) files[entry.path().filename().string()] = test::read_bytes(entry.path().string());
        else files[entry.path().filename().string() + "/"] = {};  // anything else shows by its name
    }
    return files;
}

// Empties the directory first, so that files a run has added do not survive. Names and bytes come
// back, but not modes, times or attributes; the snapshot should hold plain files.
void restore(const std::string& dir, const Snapshot& files) {
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
        std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Empty lines are kept and a last line without a newline counts too. Empty output gives no lines.
std::vector<std::string> console_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::stringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The whole of err must be this one line, with nothing before or after it. For number 101 the
// scanner's form is "Runtime error 101 at 0040A1B2." and the converter's has " TID=1234" before
// the full stop, each ending in a carriage return and newline.
bool is_fatal_line(const std::string& err, unsigned number, bool converter) {
    // GoogleTest's own pattern matcher: std::regex trips GCC 12's uninitialised-use
    // warning under the sanitizers.
    const testing::internal::RE form("Runtime error " + std::to_string(number) + " at [0-9A-F]{8}" +
                                     (converter ? " TID=[0-9]+" : "") + "\\.\r\n");
    return testing::internal::RE::FullMatch(err, form);
}

// In these four, file is an index into data_file_kinds() and must be below its size, as it is not
// checked.
std::string data_name(std::size_t file) { return std::string(data_file_kinds()[file].data_name); }
std::string value_name(std::size_t file) { return std::string(data_file_kinds()[file].value_name); }
std::string temp_name(std::size_t file) { return std::string(data_file_kinds()[file].temp_name); }
std::string digest_name(std::size_t file) { return std::string(data_file_kinds()[file].digest_name); }

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int file_of(const Call& call) {
    const std::string name = base_name(call.path);
    for (std::size_t f = 0; f < data_file_kinds().size(); ++f) {
        const std::string stem = data_name(f).substr(0, data_name(f).find('.'));
        if (name.rfind(stem + ".", 0) == 0) return static_cast<int>(f);
    }
    return -1;
}

// Pairs each injected action with the runtime error number and the console text expected for it.
// EIO, for example, is injected as "errno:5" on Linux and expected as error 31.
std::vector<Failure> failures_for(const std::string& kind) {
    const Failure io{"errno:" + std::to_string(EIO), 31, "(error 31: general failure)"};
    const Failure full{"errno:" + std::to_string(ENOSPC), 144, "(error 144: the disk is full)"};
    // Only a write can also end short. That is not an errno, so it has its own number, 101.
    if (kind == "write") return {io, full, {"short", 101, "(error 101: disk write error)"}};
    if (kind == "fsync" || kind == "close" || kind == "read" || kind == "fallocate") return {io, full};
    if (kind == "statvfs") return {io};
    return {io, {"errno:" + std::to_string(EACCES), 5, "(error 5: access denied)"}};
}

// Returns each wording that may fit, since a kind such as stat occurs at several stages and the
// call alone does not tell which.
std::vector<std::string> doing_for(const Call& call) {
    const std::string& kind = call.kind;
    if (kind == "open") return {(call.flags & O_CREAT) != 0 ? "creating" : "opening"};
    if (kind == "read") return {"reading"};
    if (kind == "write") return {"writing"};
    if (kind == "fsync") return {"syncing"};
    if (kind == "close") return {"closing"};
    if (kind == "unlink") return {"removing", "creating"};
    if (kind == "rename") return {"renaming"};
    // The search for a data file, the look at it for a change, at the new file before and after its rename.
    if (kind == "stat") return {"opening", "reading", "renaming"};
    if (kind == "fstat") return {"opening", "reading", "writing"};
    return {"creating"};  // owner, permission bits, access list and times of a file being made
}

// Builds the end of a failure line, about the unfinished file, by placing the failed call at index
// among the creation, sync, close and rename found in the log.
std::string left_behind(const std::vector<Call>& calls, std::size_t index, std::size_t f, std::size_t renamed,
                        bool converter, const std::string& whole_after) {
    const std::string made = converter ? temp_name(f) : value_name(f);
    // The size of the log stands for "did not happen": it is greater than any index, so the
    // comparisons below need no special case.
    std::size_t created = calls.size(), closed = calls.size(), synced = calls.size(), source_closed = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.kind == "open" && (c.flags & O_CREAT) != 0 && base_name(c.path) == made) created = i;
        // Takes the first close after the creation; closes of the same name before it do not
        // count. The sync below is instead the last one before the rename.
        if (c.kind == "close" && base_name(c.path) == made && created < i && closed == calls.size()) closed = i;
        // The converter holds its temporary file open through the rename: its content is
        // whole once synced, and the file it came from closed after that.
        if (c.kind == "fsync" && base_name(c.path) == made && created < i && i < renamed) synced = i;
    }
    // Starts from the sync, so an earlier close of whole_after is ignored. Without a sync the loop
    // does not run and the file counts as incomplete.
    for (std::size_t i = synced; i < calls.size() && source_closed == calls.size(); ++i)
        if (calls[i].kind == "close" && base_name(calls[i].path) == whole_after) source_closed = i;
    // Also covers the creation itself failing and a file that was not created at all.
    if (index <= created) return "";
    if (!converter) return index <= closed ? "; " + made + ", incomplete, is written anew by the next run" : "";
    // After the rename the temporary name is gone. The rename itself, at index equal to renamed,
    // still leaves the file there.
    if (index > renamed) return "";
    // With the creation at 10, the sync at 20, the source closed at 22 and the rename at 24, a
    // failure at 15 or 22 leaves an incomplete file, and one at 23 or 24 a complete one.
    return "; " + made +
           (index > source_closed ? ", complete but not in place, is removed by the next run"
                                  : ", incomplete, is removed by the next run");
}

// Gives a line for each pairing of a wording from doing_for with a name, so an unlink with two
// names yields four. The index must lie within calls.
std::vector<std::string> where_it_failed(const std::vector<Call>& calls, std::size_t index, std::size_t f,
                                         std::size_t renamed, bool converter, const std::string& whole_after,
                                         const std::vector<std::string>& names, const Failure& failure, bool restore) {
    const Call& call = calls[index];
    const std::string holds = data_name(f) + (restore ? " holds its kept old records; " : " holds the new records; ");
    // Once the rename is done the data file has its new content, so "left as it was" would be
    // untrue. These lines say what it holds instead.
    if (converter && index > renamed && (call.kind == "stat" || call.kind == "fstat"))
        return {holds + "checking it after the rename failed " + failure.shown};
    // The close of the new content's handle, held through the rename.
    if (converter && index > renamed && call.kind == "close" && call.path.ends_with("/" + temp_name(f)))
        return {holds + "closing it after the rename failed " + failure.shown};
    const std::string kept = converter && index <= renamed ? ", " + data_name(f) + " left as it was" : "";
    const std::string left = left_behind(calls, index, f, renamed, converter, whole_after);
    std::vector<std::string> lines;
    for (const std::string& doing : doing_for(call))
        for (const std::string& name : names)
            lines.push_back(doing + " " + name + " failed " + failure.shown + kept + left);
    return lines;
}

// Here before is the directory ahead of the run, after is what the run left, and clean is the
// result of an undisturbed run. A stopped run may leave a data file old or new, but not in
// between, and the console must not claim otherwise.
std::string invariant_faults(const Snapshot& after, const Snapshot& before, const Snapshot& clean,
                             const std::vector<std::string>& console, bool converter) {
    std::string faults;
    auto reported = [&](const std::string& text) {
        for (const auto& line : console)
            if (line == text) return true;
        return false;
    };
    // Matches the start alone, as the interruption line can go on after the part that is looked
    // for.
    auto reported_start = [&](const std::string& text) {
        for (const auto& line : console)
            if (line.starts_with(text)) return true;
        return false;
    };
    // Null means that there is no such entry, which differs from a file of zero bytes. The pointer
    // reaches into the snapshot and holds while that does.
    auto holds = [&](const Snapshot& s, const std::string& name) -> const std::vector<std::uint8_t>* {
        const auto it = s.find(name);
        return it == s.end() ? nullptr : &it->second;
    };
    for (std::size_t f = 0; f < data_file_kinds().size(); ++f) {
        const std::string data = data_name(f), values = value_name(f);
        const auto* now = holds(after, data);
        const auto* old = holds(before, data);
        const auto* made = holds(clean, data);
        // A data file that was not there before is not judged. Otherwise the first rule broken is
        // the one reported, so a file gives at most one line from this chain.
        if (old != nullptr) {
            if (now == nullptr) faults += data + " is gone\n";
            else if (*now != *old && (made == nullptr || *now != *made))
                faults += data + " holds neither old nor new bytes\n";
            else if (reported(data + " successfully converted") && (made == nullptr || *now != *made))
                faults += data + " reported converted but does not hold the new bytes\n";
            else if (reported_start("interrupted: " + data + " left as it was") && *now != *old)
                faults += data + " reported left as it was but changed\n";
        }
        // The claim of a finished scan is tested against the value file of the clean run, byte for
        // byte. A value file missing from either side is a fault too.
        if (reported(data + " scanned correctly")) {
            const auto* scanned = holds(after, values);
            const auto* expected = holds(clean, values);
            if (scanned == nullptr || expected == nullptr || *scanned != *expected)
                faults += values + " reported scanned but is not complete\n";
        }
        // The converter leaves the value files as it found them.
        if (const auto* given = holds(before, values); converter && given != nullptr) {
            const auto* now_values = holds(after, values);
            if (now_values == nullptr || *now_values != *given) faults += values + " was changed\n";
        }
    }
    for (const auto& [name, bytes] : after) {
        // snapshot gives directories a trailing slash, so a directory is unexpected even if it is
        // called A.TMP.
        const bool known = name.ends_with(".VDX") || name.ends_with(".TXT") || name.ends_with(".TMP");
        if (!known) faults += "unexpected entry " + name + "\n";
    }
    return faults;
}

namespace {

const std::vector<std::uint8_t>* held(const Snapshot& s, const std::string& name) {
    const auto it = s.find(name);
    return it == s.end() ? nullptr : &it->second;
}

// Looks for the exact whole line, so further text after it makes it a different line.
bool said(const std::vector<std::string>& console, const std::string& line) {
    return std::find(console.begin(), console.end(), line) != console.end();
}

}  // namespace

// Takes the snapshot by value, so the caller's own stays as the run left it while the copy is
// passed through test::alike.
Snapshot kept_alike(Snapshot kept) {
    for (auto& [name, bytes] : kept) bytes = test::alike(name, std::move(bytes));
    return kept;
}

// Adds the rule of the backup to those of invariant_faults: before a data file is replaced, it,
// its value file and its digest file must be whole in the backup. Each data file must be in before
// and each of the three in kept_clean_as_left, because at() throws for a missing name.
std::string backup_faults(const Snapshot& data_after, const Snapshot& kept_after_as_left, const Snapshot& before,
                          const Snapshot& clean, const Snapshot& kept_clean_as_left,
                          const std::vector<std::string>& console, bool every_kept_whole) {
    std::string faults = invariant_faults(data_after, before, clean, console, true);
    // Both sides go through kept_alike, so differences that test::alike evens out are not faults.
    // They are named locals because held returns pointers into them.
    const Snapshot kept_after = kept_alike(kept_after_as_left), kept_clean = kept_alike(kept_clean_as_left);
    for (std::size_t f = 0; f < data_file_kinds().size(); ++f) {
        const std::string data = data_name(f);
        const auto* now = held(data_after, data);
        // A missing data file counts as replaced, so its backup is checked as well. The console
        // line catches a conversion whose new bytes equal the old.
        const bool replaced = now == nullptr || *now != before.at(data);
        if (!replaced && !said(console, data + " successfully converted")) continue;
        for (const std::string& name : {data, value_name(f), digest_name(f)}) {
            const auto* kept = held(kept_after, name);
            if (kept == nullptr || *kept != kept_clean.at(name))
                faults += data + " is replaced but " + name + " is not whole in the backup\n";
        }
    }
    for (const auto& [name, bytes] : kept_after) {
        const auto* whole = held(kept_clean, name);
        // A half-made copy is accepted unless every_kept_whole is set, as its data file may not
        // have been replaced yet. A copy that is absent is a matter for the loop above alone.
        if (whole == nullptr) faults += "unexpected entry " + name + " in the backup\n";
        else if (every_kept_whole && bytes != *whole) faults += name + " is kept half made\n";
    }
    return faults;
}

// A restore that was stopped may leave each data file old or converted, but nothing else. The
// value files must stay as the conversion left them and the backup must not change. Names missing
// from old_files or converted make at() throw.
std::string restore_faults(const Snapshot& data_after, const Snapshot& kept_after, const Snapshot& old_files,
                           const Snapshot& converted, const Snapshot& kept, const std::vector<std::string>& console) {
    std::string faults;
    for (std::size_t f = 0; f < data_file_kinds().size(); ++f) {
        const std::string data = data_name(f), values = value_name(f);
        const auto* now = held(data_after, data);
        if (now == nullptr) faults += data + " is gone\n";
        else if (*now != old_files.at(data) && *now != converted.at(data))
            faults += data + " holds neither its old nor its converted bytes\n";
        else if (*now != old_files.at(data) &&
                 console.end() != std::find_if(console.begin(), console.end(), [&](const std::string& line) {
                     // The line goes on after these words, so only its start is compared.
                     return line.starts_with(data + " restored from ");
                 }))
            faults += data + " reported restored but does not hold its old bytes\n";
        const auto* now_values = held(data_after, values);
        if (now_values == nullptr || *now_values != converted.at(values)) faults += values + " was changed\n";
    }
    for (const auto& [name, bytes] : data_after)
        if (!name.ends_with(".VDX") && !name.ends_with(".TXT") && !name.ends_with(".TMP"))
            faults += "unexpected entry " + name + "\n";
    // Compares names and bytes exactly, without kept_alike, so an added, lost or altered entry
    // shows.
    if (kept_after != kept) faults += "the backup was changed\n";
    return faults;
}

void report_figure(const std::string& name, long value) {
    std::printf("[robustness] %s: %ld\n", name.c_str(), value);
    // Flushed at once, so the figure is not lost in the buffer if the test program ends abnormally
    // later.
    std::fflush(stdout);
}

}  // namespace reconv::fault
