// Runs a real program as a child process and collects what it left: exit status,
// standard output and standard error (or what it wrote to a terminal standing in for it). The interface names no host's calls; each host
// implements it in a file of its own (process_posix.cpp here).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace reconv::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    // With ProcessOptions::error_on_terminal: the bytes read from the terminal's other end,
    // as they came. The terminal's output processing may have turned each "\n" into "\r\n".
    std::string terminal;
};

struct ProcessOptions {
    std::string working_directory;                                 // empty: inherit; any length
    std::vector<std::pair<std::string, std::string>> environment;  // replaces the whole environment
    bool keep_environment = false;       // when true, `environment` is added to the inherited one
    std::optional<unsigned> run_as_uid;  // drop to this user and group id before exec (needs root)
    std::optional<unsigned> run_as_gid;  // the group id to drop to, when not the same number as the user id
    std::optional<unsigned long long> file_size_limit;  // bytes: a file may grow no further (a full disk)
    unsigned alarm_seconds = 0;                         // when not 0, SIGALRM ends a program that hangs after that long
    std::optional<unsigned> cores;  // runs the program on this many of the cores it may use (POSIX hosts)
    std::optional<unsigned long long> process_limit;  // processes and threads its user may have (POSIX hosts)
    // Standard error on a pseudo-terminal instead of a pipe, standard output still a pipe:
    // the program sees a terminal there. What it writes arrives in `terminal`. POSIX hosts
    // only: the Windows helper does not start the program.
    bool error_on_terminal = false;
    // Signals the program starts with ignored, as under nohup or a shell's trap '' (POSIX hosts).
    std::vector<int> ignored_signals;
    // Standard output where no line can be written, instead of the pipe the test reads:
    // `out` stays empty. POSIX hosts only, as above.
    enum class Output { pipe, full_device, closed_pipe };
    Output output = Output::pipe;  // full_device: /dev/full; closed_pipe: a pipe whose reader is gone
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options = {});

// Adds `option` ("detect_leaks=0") to the AddressSanitizer options of `options`: to an
// ASAN_OPTIONS entry already there, since of two entries the program would see the first.
inline void add_sanitizer_option(ProcessOptions& options, const std::string& option) {
    for (auto& [name, value] : options.environment) {
        if (name == "ASAN_OPTIONS") {
            value += (value.empty() ? "" : ":") + option;
            return;
        }
    }
    options.environment.push_back({"ASAN_OPTIONS", option});
}

// A program left running while the test acts: it may stop itself (SIGSTOP) at a moment it
// chose, the test may signal or kill it, and what it wrote is collected when it has ended.
// Its output is read while the test waits, so a talkative program never stalls on a full
// pipe. A program still there when the object goes is killed, so that a test that fails
// half way leaves none behind. POSIX hosts.
class RunningProcess {
public:
    RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const ProcessOptions& options = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    // Waits until the program has stopped; false when it ended instead.
    bool wait_until_stopped();
    // Waits until `reached` holds, asking every millisecond or so; false when the program
    // ended first.
    bool wait_until(const std::function<bool()>& reached);
    // Sends `signal` (a POSIX signal number) to the program, stopped or not.
    void send_signal(int signal);
    // Kills the program (SIGKILL), stopped or not, and collects what it left.
    ProcessResult kill_and_finish();
    // Waits for the program to end, reading the rest of its output, and returns it all.
    ProcessResult finish();

private:
    bool poll_once(int timeout_ms, bool report_stop);

    int pid_ = -1;
    int out_ = -1, err_ = -1, terminal_ = -1;
    bool ended_ = false;
    ProcessResult result_;
};

// A user id without rights on files owned by root, for permission tests run as root.
inline constexpr unsigned kNobodyUid = 65534;
// Whether this process has the rights that the permission tests drop.
bool running_as_root();

}  // namespace reconv::test
