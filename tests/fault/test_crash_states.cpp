// Power loss and killed processes. A clean run's file calls are replayed into a model of
// what the disk holds for certain (what was synced) and what it may or may not hold yet
// (writes since the file's last sync, directory changes since the directory's last sync).
// Every state a power loss at any point could leave is written out and must keep the
// invariant, given what the console had reported by then. Then reconv2 is killed at
// random moments of runs over large files, and what it leaves must keep it as well.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "samples/installation.hpp"
#include "support/temp_dir.hpp"
#include "support_fault.hpp"

extern char** environ;

namespace reconv::fault {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct PendingWrite {
    long offset;  // -1: the file was truncated to length 0
    Bytes bytes;
};

struct FileState {
    Bytes durable, current;
    std::vector<PendingWrite> pending;
};

struct DirectoryChange {
    std::string name, from;  // full paths; from empty: `name` newly links `file`; file kRemoved: `name` removed
    int file;
};

constexpr int kRemoved = -1;
constexpr int kDirectory = -2;  // a directory the run made

void apply(Bytes& content, const PendingWrite& w, std::size_t length) {
    if (w.offset < 0) {
        content.clear();
        return;
    }
    const auto end = static_cast<std::size_t>(w.offset) + length;
    if (content.size() < end) content.resize(end);
    std::copy(w.bytes.begin(), w.bytes.begin() + static_cast<long>(length), content.begin() + w.offset);
}

// A path in one form: no trailing separator, a last ".." taken back to the parent.
std::string plain(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.ends_with("/..")) {
        path.resize(path.size() - 3);
        path.resize(path.rfind('/'));
    }
    return path;
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// What a power loss leaves: every file by its full path.
using DiskState = std::map<std::string, Bytes>;

// The files of `state` directly in `dir`, by name, as snapshot() gives them.
Snapshot files_in(const DiskState& state, const std::string& dir) {
    Snapshot files;
    for (const auto& [path, bytes] : state)
        if (parent_of(path) == dir) files[path.substr(dir.size() + 1)] = bytes;
    return files;
}

// The disk as the calls so far have left it. Each directory's entries become durable
// with that directory's own sync, whatever another directory's entries do meanwhile.
class DiskModel {
public:
    // `start`: what each directory holds before the run.
    explicit DiskModel(const std::map<std::string, Snapshot>& start) {
        for (const auto& [dir, files] : start)
            for (const auto& [name, bytes] : files) {
                names_[dir + "/" + name] = static_cast<int>(files_.size());
                files_.push_back({bytes, bytes, {}});
            }
        durable_names_ = names_;
    }

    void replay(const Call& call, const std::string& blob) {
        if (call.result < 0) return;
        const std::string path = plain(call.path);
        if (call.kind == "open") {
            if ((call.flags & O_DIRECTORY) != 0) {
                directory_fds_[call.fd] = path;
                return;
            }
            directory_fds_.erase(call.fd);  // a descriptor number the listing used before
            auto it = names_.find(path);
            if (it == names_.end()) {
                const int file = static_cast<int>(files_.size());
                files_.push_back({});
                names_[path] = file;
                change({path, "", file});
                fds_[call.fd] = file;
            } else {
                fds_[call.fd] = it->second;
                if (call.flags & O_TRUNC) write(it->second, {-1, {}});
            }
        } else if (call.kind == "write" && call.result > 0) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(blob.data()) + call.blob;
            write(fds_.at(call.fd), {call.offset, Bytes(data, data + call.result)});
        } else if (call.kind == "fsync") {
            if (const auto dir = directory_fds_.find(call.fd); dir != directory_fds_.end()) {
                for (const DirectoryChange& c : changes_[dir->second]) make(durable_names_, c);
                changes_.erase(dir->second);
            } else {
                FileState& f = files_[static_cast<std::size_t>(fds_.at(call.fd))];
                f.durable = f.current;
                f.pending.clear();
            }
        } else if (call.kind == "dup") {
            // A second descriptor on the same file or directory, closed on its own.
            if (const auto dir = directory_fds_.find(call.fd); dir != directory_fds_.end())
                directory_fds_[static_cast<int>(call.result)] = dir->second;
            else fds_[static_cast<int>(call.result)] = fds_.at(call.fd);
        } else if (call.kind == "close") {
            fds_.erase(call.fd);
            directory_fds_.erase(call.fd);
        } else if (call.kind == "rename") {
            const std::string to = plain(call.path2);
            names_[to] = names_.at(path);
            names_.erase(path);
            change({to, path, names_[to]});
        } else if (call.kind == "link") {
            const std::string to = plain(call.path2);
            const auto by_descriptor = fds_.find(call.fd);
            names_[to] = by_descriptor != fds_.end() ? by_descriptor->second : names_.at(path);
            change({to, "", names_[to]});
        } else if (call.kind == "mkdir") {
            names_[path] = kDirectory;
            made_.insert(path);
            change({path, "", kDirectory});
        } else if (call.kind == "unlink") {
            names_.erase(path);
            change({path, "", kRemoved});
        } else if (call.kind == "console") {
            console_ += blob.substr(static_cast<std::size_t>(call.blob), static_cast<std::size_t>(call.result));
        }
    }

    // Every state a power loss now could leave: each directory with a prefix of its
    // unsynced changes (nothing in a directory the run made whose own entry is not
    // there), each file with a prefix of its unsynced writes, the last of them possibly
    // half done.
    std::vector<DiskState> crash_states() const {
        std::vector<std::map<std::string, int>> layouts{durable_names_};
        for (const auto& [dir, changes] : changes_) {
            std::vector<std::map<std::string, int>> next;
            for (const auto& layout : layouts) {
                std::map<std::string, int> names = layout;
                next.push_back(names);
                for (const DirectoryChange& c : changes) {
                    make(names, c);
                    next.push_back(names);
                }
            }
            layouts = std::move(next);
        }
        std::vector<DiskState> states;
        for (const auto& names : layouts) {
            std::vector<DiskState> partial{{}};
            for (const auto& [name, file] : names) {
                if (file == kDirectory || !reachable(names, name)) continue;
                std::vector<DiskState> next;
                for (const Bytes& content : contents(files_[static_cast<std::size_t>(file)]))
                    for (DiskState s : partial) {
                        s[name] = content;
                        next.push_back(std::move(s));
                    }
                partial = std::move(next);
            }
            states.insert(states.end(), partial.begin(), partial.end());
        }
        return states;
    }

    const std::string& console() const { return console_; }

private:
    void change(DirectoryChange c) { changes_[parent_of(c.name)].push_back(std::move(c)); }

    static void make(std::map<std::string, int>& names, const DirectoryChange& c) {
        if (!c.from.empty()) names.erase(c.from);
        if (c.file == kRemoved) names.erase(c.name);
        else names[c.name] = c.file;
    }

    // Whether every directory the run made on the way to `path` has its entry in `names`.
    bool reachable(const std::map<std::string, int>& names, const std::string& path) const {
        for (std::string dir = parent_of(path); !dir.empty(); dir = parent_of(dir))
            if (made_.count(dir) != 0 && names.count(dir) == 0) return false;
        return true;
    }

    void write(int file, PendingWrite w) {
        FileState& f = files_[static_cast<std::size_t>(file)];
        apply(f.current, w, w.bytes.size());
        f.pending.push_back(std::move(w));
    }

    static std::vector<Bytes> contents(const FileState& f) {
        std::vector<Bytes> options{f.durable};
        Bytes content = f.durable;
        for (const PendingWrite& w : f.pending) {
            if (w.bytes.size() > 1) {
                Bytes half = content;
                apply(half, w, w.bytes.size() / 2);
                options.push_back(std::move(half));
            }
            apply(content, w, w.bytes.size());
            options.push_back(content);
        }
        return options;
    }

    std::vector<FileState> files_;
    std::map<std::string, int> names_, durable_names_;
    std::map<std::string, std::vector<DirectoryChange>> changes_;  // by directory
    std::set<std::string> made_;
    std::map<int, int> fds_;
    std::map<int, std::string> directory_fds_;
    std::string console_;
};

class CrashStates : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"data", "cwd", "copy"}) fs::create_directory(root_.file(sub));
        dir_ = fs::canonical(root_.file("data")).string();
        cwd_ = fs::canonical(root_.file("cwd")).string();
        copy_ = fs::canonical(root_.file("copy")).string();
    }

    // Replays `calls` and checks every crash state at every point from `first_point` on;
    // returns the states checked and the faults of the first failing state in `faults`.
    long check_all_states(const std::vector<Call>& calls, const std::string& blob, const Snapshot& start,
                          const Snapshot& clean, bool converter, std::string& faults, std::size_t first_point = 0) {
        DiskModel model({{dir_, start}});
        long checked = 0;
        for (std::size_t point = 0; point <= calls.size(); ++point) {
            if (point > 0) model.replay(calls[point - 1], blob);
            if (point < first_point) continue;
            for (const DiskState& state : model.crash_states()) {
                restore(copy_, files_in(state, dir_));
                ++checked;
                const std::string found =
                    invariant_faults(snapshot(copy_), start, clean, console_lines(model.console()), converter);
                if (!found.empty() && faults.empty()) faults = "after call " + std::to_string(point) + ": " + found;
            }
        }
        return checked;
    }

    // The same with the rule `faults_of` gives each state, over the directories of `start`.
    template <typename Rule>
    static long check_every_state(const std::vector<Call>& calls, const std::string& blob,
                                  const std::map<std::string, Snapshot>& start, Rule faults_of, std::string& faults) {
        DiskModel model(start);
        long checked = 0;
        for (std::size_t point = 0; point <= calls.size(); ++point) {
            if (point > 0) model.replay(calls[point - 1], blob);
            for (const DiskState& state : model.crash_states()) {
                ++checked;
                const std::string found = faults_of(state, console_lines(model.console()));
                if (!found.empty() && faults.empty()) faults = "after call " + std::to_string(point) + ": " + found;
            }
        }
        return checked;
    }

    test::TempDir root_, scratch_;
    std::string dir_, cwd_, copy_;
    const std::string scanner_ = fs::absolute(RECONV1_PATH).string();
    const std::string converter_ = fs::absolute(RECONV2_PATH).string();
};

std::vector<Call> without_syncs(const std::vector<Call>& calls, bool of_directory) {
    std::vector<Call> kept;
    for (const Call& c : calls)
        if (c.kind != "fsync" || c.path.ends_with("/") != of_directory) kept.push_back(c);
    return kept;
}

TEST_F(CrashStates, EveryPowerLossStateKeepsTheData) {
    samples::write_sample_installation(dir_, 120, 2, 700);
    const Snapshot scan_start = snapshot(dir_);
    const ProgramRun scan = run_under(scanner_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(scan.process.exit_status, 0);
    const Snapshot convert_start = snapshot(dir_);
    const ProgramRun convert = run_under(converter_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(convert.process.exit_status, 0);
    const Snapshot convert_clean = snapshot(dir_);

    std::string faults;
    long states = check_all_states(scan.calls, scan.blob, scan_start, convert_start, false, faults);
    EXPECT_EQ(faults, "") << "reconv1";
    faults.clear();
    states += check_all_states(convert.calls, convert.blob, convert_start, convert_clean, true, faults);
    EXPECT_EQ(faults, "") << "reconv2";
    report_figure("crash states checked", states);

    // The model finds the faults the syncs are there to prevent: without the temporary
    // file's sync a data file can end up half written, without the directory's sync a
    // file reported converted can still hold its old bytes.
    for (const bool of_directory : {false, true}) {
        faults.clear();
        check_all_states(without_syncs(convert.calls, of_directory), convert.blob, convert_start, convert_clean, true,
                         faults);
        EXPECT_NE(faults, "") << (of_directory ? "directory sync" : "file sync");
    }
}

// A break signal in the middle of the node file: its unfinished file is removed in the
// signal's handler, and every state a power loss around that removal could leave keeps the
// data, with the line that says the data file was left as it was.
TEST_F(CrashStates, EveryPowerLossStateAroundTheRemovalOnABreakKeepsTheData) {
    samples::write_sample_installation(dir_, 120, 2, 700);
    const Snapshot scan_start = snapshot(dir_);
    const ProgramRun scan = run_under(scanner_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(scan.process.exit_status, 0);
    const Snapshot convert_start = snapshot(dir_);
    const ProgramRun convert = run_under(converter_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(convert.process.exit_status, 0);
    const Snapshot convert_clean = snapshot(dir_);

    struct Side {
        const std::string& program;
        const Snapshot &start, &clean;
        Injection at;
        std::string removed;
    };
    const std::string interrupt = "signal:" + std::to_string(SIGTERM);
    const Side sides[] = {
        {scanner_, scan_start, convert_start, {"read", 1, interrupt, data_name(2)}, value_name(2)},
        {converter_, convert_start, convert_clean, {"write", 1, interrupt, temp_name(2)}, temp_name(2)},
    };
    long states = 0;
    for (const Side& side : sides) {
        SCOPED_TRACE(side.program);
        restore(dir_, side.start);
        const ProgramRun broken = run_under(side.program, dir_, cwd_, scratch_.path(), Finding::by_variable, side.at);
        ASSERT_EQ(broken.process.signal, SIGTERM);
        ASSERT_EQ(console_lines(broken.process.out).back(), "interrupted: " + data_name(2) + " left as it was");
        bool removed = false;
        for (const Call& c : broken.calls)
            removed = removed || (c.kind == "unlink" && c.result == 0 && c.path.ends_with("/" + side.removed));
        ASSERT_TRUE(removed) << "the removal is among the calls replayed";
        std::string faults;
        const bool converter = &side.program == &converter_;
        states += check_all_states(broken.calls, broken.blob, side.start, side.clean, converter, faults);
        EXPECT_EQ(faults, "");
    }
    EXPECT_GT(states, 0);
}

std::vector<Call> without_syncs_of(const std::vector<Call>& calls, const std::string& dir) {
    std::vector<Call> kept;
    for (const Call& c : calls)
        if (c.kind != "fsync" || plain(c.path) != dir) kept.push_back(c);
    return kept;
}

// reconv2 --backup into a new directory beside the data directory, then --restore from it:
// at every moment of the first, the old records are under the data file's name or whole,
// with their value file, in the backup; at every moment of the second, each data file's
// name holds its old or its converted file, never neither.
TEST_F(CrashStates, EveryPowerLossStateOfABackupAndARestoreKeepsTheOldRecords) {
    samples::write_sample_installation(dir_, 120, 2, 700);
    ASSERT_EQ(test::run_process(scanner_, {dir_}).exit_status, 0);
    const Snapshot old_files = snapshot(dir_);
    const std::string root = parent_of(dir_), kept = root + "/kept";
    const auto run = [&](const char* option) {
        test::ProcessOptions options =
            options_under(root, cwd_, scratch_.path(), Finding::by_current_directory, Injection{});
        options.working_directory = cwd_;
        return run_with(converter_, {option, kept, dir_}, options, scratch_.path());
    };
    const ProgramRun backup = run("--backup");
    ASSERT_EQ(backup.process.exit_status, 0) << backup.process.err;
    const Snapshot converted = snapshot(dir_), kept_files = snapshot(kept);
    const ProgramRun back = run("--restore");
    ASSERT_EQ(back.process.exit_status, 0) << back.process.out;
    ASSERT_EQ(snapshot(dir_), old_files);

    const auto backup_rule = [&](const DiskState& state, const std::vector<std::string>& console) {
        return backup_faults(files_in(state, dir_), files_in(state, kept), old_files, converted, kept_files, console,
                             false);
    };
    const auto restore_rule = [&](const DiskState& state, const std::vector<std::string>& console) {
        return restore_faults(files_in(state, dir_), files_in(state, kept), old_files, converted, kept_files, console);
    };
    std::string faults;
    long states = check_every_state(backup.calls, backup.blob, {{dir_, old_files}}, backup_rule, faults);
    EXPECT_EQ(faults, "") << "--backup";
    faults.clear();
    states += check_every_state(back.calls, back.blob, {{dir_, converted}, {kept, kept_files}}, restore_rule, faults);
    EXPECT_EQ(faults, "") << "--restore";
    report_figure("backup and restore crash states checked", states);

    // The model finds what the backup's syncs are there to prevent: without the backup's
    // own, a replaced data file's old records can be in no directory; without its
    // parent's, the new backup directory itself can be gone; without the digest file's
    // own, it can be there without its digests.
    for (const std::string& synced : {kept, root, kept + "/" + digest_name(2)}) {
        faults.clear();
        check_every_state(without_syncs_of(backup.calls, synced), backup.blob, {{dir_, old_files}}, backup_rule,
                          faults);
        EXPECT_NE(faults, "") << "without the sync of " << synced;
    }
}

// A node file large enough to be let go on a helper thread: a second handle on it, and its
// close on that thread somewhere after the rename, among the main thread's last calls.
// Every state from the rename on keeps the data. (The states before it are those of the
// small installation above, and would take minutes to write out at this size.)
TEST_F(CrashStates, EveryPowerLossStateAroundTheOldFilesReleaseKeepsTheData) {
    samples::write_sample_installation(dir_, 40, 40, 24000);  // a node file of 9.1 MiB
    const ProgramRun scan = run_under(scanner_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(scan.process.exit_status, 0);
    const Snapshot start = snapshot(dir_);
    const ProgramRun convert = run_under(converter_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(convert.process.exit_status, 0);
    const Snapshot clean = snapshot(dir_);
    std::size_t renamed = convert.calls.size(), dups = 0;
    for (std::size_t i = 0; i < convert.calls.size(); ++i) {
        const Call& c = convert.calls[i];
        if (c.kind == "dup" && c.path.ends_with("/" + data_name(2))) ++dups;
        if (c.kind == "rename" && c.path2.ends_with("/" + data_name(2))) renamed = i;
    }
    ASSERT_EQ(dups, 1u) << "the node file's second handle";
    ASSERT_LT(renamed, convert.calls.size());
    std::string faults;
    const long states = check_all_states(convert.calls, convert.blob, start, clean, true, faults, renamed);
    EXPECT_EQ(faults, "");
    EXPECT_GT(states, 0);
}

// A scan of a node file of several reads, read ahead of its lines and written as text on
// worker threads: every state a power loss could leave keeps the data, and a value file
// reported scanned is whole. The states are checked as the model holds them, not written
// out: there are some hundreds, each with a node file of 4 MiB. Without the value file's
// sync the model finds a value file reported scanned that is not whole.
TEST_F(CrashStates, EveryPowerLossStateOfAScanOfManyReadsKeepsTheData) {
    samples::write_sample_installation(dir_, 1, 1, 11000);  // five reads of the node file, six transfers of its lines
    const Snapshot start = snapshot(dir_);
    const ProgramRun scan = run_under(scanner_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(scan.process.exit_status, 0);
    const Snapshot scanned = snapshot(dir_);
    const auto faults_of = [&](const DiskState& state, const std::vector<std::string>& console) {
        return invariant_faults(files_in(state, dir_), start, scanned, console, false);
    };
    std::string faults;
    const long states = check_every_state(scan.calls, scan.blob, {{dir_, start}}, faults_of, faults);
    EXPECT_EQ(faults, "");
    report_figure("crash states of a scan of many reads", states);

    faults.clear();
    check_every_state(without_syncs(scan.calls, false), scan.blob, {{dir_, start}}, faults_of, faults);
    EXPECT_NE(faults, "") << "value file sync";
}

// Starts reconv2, kills it with SIGKILL after `delay`, and returns what it had reported.
std::string run_and_kill(const std::string& program, const std::string& dir, const std::string& out_path,
                         std::chrono::microseconds delay) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string veldor = "VELDOR=" + dir;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    char* envp[] = {veldor.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "spawn failed";
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return test::read_text(out_path);
}

TEST_F(CrashStates, KilledConverterLeavesEveryFileWhole) {
    samples::write_sample_installation(dir_, 4000, 4000, 26000);  // about 30 MiB
    const ProgramRun scan = run_under(scanner_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    ASSERT_EQ(scan.process.exit_status, 0);
    const Snapshot start = snapshot(dir_);
    const auto began = std::chrono::steady_clock::now();
    const ProgramRun convert = run_under(converter_, dir_, cwd_, scratch_.path(), Finding::by_variable, {});
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    ASSERT_EQ(convert.process.exit_status, 0);
    const Snapshot clean = snapshot(dir_);

    std::mt19937 random(20240531);  // the same moments every run, so a failure repeats
    std::uniform_int_distribution<long> moment(0, took.count() * 6 / 5);
    constexpr int kKills = 10;
    for (int k = 0; k < kKills; ++k) {
        const std::chrono::microseconds delay(moment(random));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        restore(dir_, start);
        const std::string out = run_and_kill(converter_, dir_, scratch_.file("out"), delay);
        EXPECT_EQ(invariant_faults(snapshot(dir_), start, clean, console_lines(out), true), "");
    }
    report_figure("SIGKILL runs", kKills);
}

}  // namespace
}  // namespace reconv::fault
