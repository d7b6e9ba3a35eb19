// Running a program as a process on a POSIX host: fork, the child's set-up, exec, and
// its pipes (and its terminal, when it has one) read together until the child ends, at
// once or while the test acts on it.
#include "support/process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

extern char** environ;

namespace reconv::test {

bool running_as_root() { return ::geteuid() == 0; }

namespace {

// chdir() one component at a time, so that a directory deeper than the host's limit for
// one path can be entered. Runs in the child between fork and exec: no allocation.
bool enter(const char* path) {
    if (::chdir(path) == 0) return true;
    if (errno != ENAMETOOLONG) return false;
    // The first step of an absolute path names its first component from the root, as the
    // whole path would (an emulator may map the root alone elsewhere).
    bool from_root = path[0] == '/';
    char component[NAME_MAX + 2];
    while (*path != '\0') {
        while (*path == '/') ++path;
        std::size_t n = 0;
        while (path[n] != '\0' && path[n] != '/') ++n;
        if (n == 0) break;
        if (n > NAME_MAX) return false;
        std::size_t at = 0;
        if (from_root) component[at++] = '/';
        std::memcpy(component + at, path, n);
        component[at + n] = '\0';
        if (::chdir(component) != 0) return false;
        from_root = false;  // every later step is relative
        path += n;
    }
    return true;
}

// A pseudo-terminal: the parent reads `master`, the child's standard error is `slave`.
// Both close on exec, so that no other child started meanwhile keeps the terminal open.
struct Terminal {
    int master = -1;
    int slave = -1;
};

bool open_terminal(Terminal& terminal) {
    terminal.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal.master < 0) return false;
    const char* slave_name = nullptr;
    if (::fcntl(terminal.master, F_SETFD, FD_CLOEXEC) == 0 && ::grantpt(terminal.master) == 0 &&
        ::unlockpt(terminal.master) == 0)
        slave_name = ::ptsname(terminal.master);
    if (slave_name != nullptr) terminal.slave = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.slave >= 0) return true;
    ::close(terminal.master);
    terminal.master = -1;
    return false;
}

// A started child and the read ends of its standard output's and error's pipes, and of
// its terminal when it has one (-1 otherwise). `refusal` says why it was not started.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1, terminal = -1;
    std::string refusal;
};

Child start_child(const std::string& program, const std::vector<std::string>& arguments,
                  const ProcessOptions& options) {
    Terminal terminal;
    if (options.error_on_terminal && !open_terminal(terminal)) {
        Child refused;
        refused.refusal = "the process helper cannot open a pseudo-terminal\n";
        return refused;
    }
    int out_pipe[2], err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        if (terminal.master >= 0) ::close(terminal.master);
        if (terminal.slave >= 0) ::close(terminal.slave);
        return {};
    }

    std::vector<std::string> env_strings;
    if (options.keep_environment)
        for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    for (const auto& [name, value] : options.environment) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(terminal.slave >= 0 ? terminal.slave : err_pipe[1], STDERR_FILENO);
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        if (options.output == ProcessOptions::Output::full_device) {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) ::_exit(126);
            ::close(full);
        } else if (options.output == ProcessOptions::Output::closed_pipe) {
            // The signal of a write into it at its default, as a shell would start the program.
            int gone[2];
            if (::pipe(gone) != 0 || ::dup2(gone[1], STDOUT_FILENO) < 0) ::_exit(126);
            ::close(gone[0]);
            ::close(gone[1]);
            ::signal(SIGPIPE, SIG_DFL);
        }
        if (!options.working_directory.empty() && !enter(options.working_directory.c_str())) ::_exit(126);
        if (options.alarm_seconds != 0) ::alarm(options.alarm_seconds);
        for (const int signal : options.ignored_signals) ::signal(signal, SIG_IGN);
        if (options.file_size_limit) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(*options.file_size_limit);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        if (options.process_limit) {
            rlimit limit{};
            ::getrlimit(RLIMIT_NPROC, &limit);
            limit.rlim_cur = static_cast<rlim_t>(*options.process_limit);
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(126);
        }
        if (options.cores) {
            cpu_set_t allowed, chosen;
            CPU_ZERO(&chosen);
            if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(126);
            unsigned taken = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE && taken < *options.cores; ++cpu) {
                if (!CPU_ISSET(cpu, &allowed)) continue;
                CPU_SET(cpu, &chosen);
                ++taken;
            }
            if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) ::_exit(126);
        }
        if (options.run_as_uid) {
            const gid_t gid = options.run_as_gid.value_or(*options.run_as_uid);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(*options.run_as_uid) != 0) ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (terminal.slave >= 0) ::close(terminal.slave);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        if (terminal.master >= 0) ::close(terminal.master);
        return {};
    }
    return {pid, out_pipe[0], err_pipe[0], terminal.master, {}};
}

// Reads what the pipes and the terminal have within `timeout_ms` (-1: waits for
// something), together so that none can fill up and stall the child. One that has
// closed is closed here and its descriptor set to -1; false when all are. The terminal's
// end reports an error (EIO) instead of an end once the child has closed it.
bool read_ready(int& out, int& err, int& terminal, ProcessResult& result, int timeout_ms) {
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {terminal, POLLIN, 0}};
    std::string* sinks[3] = {&result.out, &result.err, &result.terminal};
    if (::poll(fds, 3, timeout_ms) < 0 && errno != EINTR) {
        for (pollfd& f : fds)
            if (f.fd >= 0) ::close(f.fd);
        out = err = terminal = -1;
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fds[i].fd);
            fds[i].fd = -1;
        }
    }
    out = fds[0].fd;
    err = fds[1].fd;
    terminal = fds[2].fd;
    return out >= 0 || err >= 0 || terminal >= 0;
}

// Waits for a change of the child's state: its end, or with WUNTRACED in `options` a stop.
// Returns the pid, 0 with WNOHANG when nothing changed, -1 on failure.
pid_t wait_child(pid_t pid, int& status, int options) {
    pid_t got;
    while ((got = ::waitpid(pid, &status, options)) < 0 && errno == EINTR) {
    }
    return got;
}

void record_end(int status, ProcessResult& result) {
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
    Child child = start_child(program, arguments, options);
    ProcessResult result;
    if (child.pid < 0) {
        result.err = child.refusal;
        return result;
    }
    while (read_ready(child.out, child.err, child.terminal, result, -1)) {
    }
    int status = 0;
    wait_child(child.pid, status, 0);
    record_end(status, result);
    return result;
}

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const ProcessOptions& options) {
    const Child child = start_child(program, arguments, options);
    pid_ = child.pid;
    out_ = child.out;
    err_ = child.err;
    terminal_ = child.terminal;
    result_.err = child.refusal;
    ended_ = pid_ < 0;
}

RunningProcess::~RunningProcess() {
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        wait_child(pid_, status, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (terminal_ >= 0) ::close(terminal_);
}

// Reads the output that comes within `timeout_ms`, then looks whether the program has
// ended or, with `report_stop`, stopped: true when it has.
bool RunningProcess::poll_once(int timeout_ms, bool report_stop) {
    read_ready(out_, err_, terminal_, result_, timeout_ms);  // with both pipes closed, poll() still waits
    int status = 0;
    if (wait_child(pid_, status, WNOHANG | (report_stop ? WUNTRACED : 0)) != pid_) return false;
    if (WIFSTOPPED(status)) return true;
    record_end(status, result_);
    ended_ = true;
    return true;
}

bool RunningProcess::wait_until_stopped() {
    while (!ended_)
        if (poll_once(1, true)) return !ended_;
    return false;
}

bool RunningProcess::wait_until(const std::function<bool()>& reached) {
    while (!ended_) {
        if (reached()) return true;
        poll_once(1, false);
    }
    return reached();
}

void RunningProcess::send_signal(int signal) {
    if (!ended_) ::kill(pid_, signal);
}

ProcessResult RunningProcess::kill_and_finish() {
    send_signal(SIGKILL);
    return finish();
}

ProcessResult RunningProcess::finish() {
    while (read_ready(out_, err_, terminal_, result_, -1)) {
    }
    if (!ended_) {
        int status = 0;
        wait_child(pid_, status, 0);
        record_end(status, result_);
        ended_ = true;
    }
    return result_;
}

}  // namespace reconv::test
