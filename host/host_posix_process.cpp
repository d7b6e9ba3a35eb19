// POSIX host services: the process, its threads, processor exceptions and the break
// signals; the console, the environment and the program's own file.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "host/host_codes_posix.hpp"
#include "host/host_common.hpp"
#include "host/host_posix.hpp"
#include "host/platform_codes.hpp"
#include "host/processor_exceptions.hpp"

#if RECONV_BEYOND_POSIX && defined(__linux__)
#include <sys/syscall.h>
#include <ucontext.h>
#elif RECONV_BEYOND_POSIX && defined(__APPLE__)
#include <mach-o/dyld.h>
#elif RECONV_BEYOND_POSIX && (defined(__FreeBSD__) || defined(__DragonFly__))
#include <sys/sysctl.h>
#endif

extern char** environ;

namespace reconv::host {

using namespace posix;

namespace {

ExceptionHandler exception_handler = nullptr;
// The main thread: its number as the fatal line shows it (0 until prepare_process() has
// run), and its identity for the comparison with the calling thread.
std::uint64_t main_thread_number = 0;
pthread_t main_thread = ::pthread_self();

// The host's number for the calling thread. Linux numbers every thread, and its main
// thread's number is the process id; a host that numbers none has the process's id alone.
std::uint64_t this_thread_number() noexcept {
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(SYS_gettid)
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#else
    return static_cast<std::uint64_t>(::getpid());
#endif
}

// The processor exception behind a signal, a floating-point one by its code.
std::uint32_t exception_of(int signal, const siginfo_t* info) noexcept {
    if (signal != SIGFPE)
        return exception_in(kSignalExceptions, static_cast<std::uint32_t>(signal), kIllegalInstruction);
    const int code = info != nullptr ? info->si_code : 0;
    return exception_in(kFloatingPointExceptions, static_cast<std::uint32_t>(code), kFloatInvalidOperation);
}

std::uint32_t faulting_address(const siginfo_t* info, const void* context) noexcept {
    // The faulting instruction, where the host tells it; otherwise the address the
    // signal names, which identifies the place as well as any other value.
#if RECONV_BEYOND_POSIX && defined(__linux__) && defined(__x86_64__)
    if (context != nullptr)
        return static_cast<std::uint32_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif RECONV_BEYOND_POSIX && defined(__linux__) && defined(__aarch64__)
    if (context != nullptr) return static_cast<std::uint32_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    return info != nullptr ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0;
}

void on_signal(int signal, siginfo_t* info, void* context) {
    if (ExceptionHandler handler = exception_handler)
        handler(exception_of(signal, info), faulting_address(info, context));
    // No handler to report it: the signal's default action, once this handler returns.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

alignas(16) unsigned char alternate_stack[64 * 1024];

void take_break_signals() noexcept;

}  // namespace

void prepare_process(ExceptionHandler on_exception) {
    main_thread_number = this_thread_number();
    main_thread = ::pthread_self();
    exception_handler = on_exception;

    // A standard handle that was closed at start would be taken by the first file opened,
    // and the fatal line would then be written into a data file. Each gets a stand-in.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open_at(AT_FDCWD, "/dev/null", O_RDWR) != fd) open_at(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY);
    }

    // A stack overflow must still reach the handler, so it runs on a stack of its own.
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);

    // A console that went away must not stop a migration halfway; the break signals
    // (SIGINT, SIGTERM, SIGHUP, SIGQUIT) end it as their default action would, once the
    // recorded action has run.
    ::signal(SIGPIPE, SIG_IGN);
    take_break_signals();
    // A file grown past the host's size limit is a write the host refuses (disk full),
    // reported as the run-time error, not a signal that ends the program without a word.
    ::signal(SIGXFSZ, SIG_IGN);
}

std::uint64_t main_thread_id() noexcept {
    return main_thread_number != 0 ? main_thread_number : static_cast<std::uint64_t>(::getpid());
}

// pthread_self() reads the calling thread's own identity: safe in the exception handler.
bool on_main_thread() noexcept { return ::pthread_equal(::pthread_self(), main_thread) != 0; }

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t break_signals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kBreakSignals) sigaddset(&set, signal);
    return set;
}

// A started thread's own stack for the exception handler, given back when the thread ends.
class ThreadSignalStack {
public:
    static constexpr std::size_t kSize = 64 * 1024;

    ThreadSignalStack() noexcept {
        void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = kSize;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, kSize);
            return;
        }
        memory_ = memory;
    }
    ~ThreadSignalStack() {
        if (memory_ == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory_, kSize);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* memory_ = nullptr;
};

}  // namespace

void prepare_thread() noexcept {
    thread_local ThreadSignalStack stack;
    (void)stack;
    // The break signals are the main thread's: taken here, one would end the program
    // while the main thread holds them between a file's last step and its line.
    const sigset_t set = break_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void park_thread() noexcept {
    for (;;) ::pause();
}

unsigned usable_cores() noexcept {
#if RECONV_BEYOND_POSIX && defined(CPU_COUNT)
    // The cores this process may run on: a start under taskset or in a container can
    // allow fewer than the machine has.
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
#if defined(_SC_NPROCESSORS_ONLN)
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return static_cast<unsigned>(online);
#endif
    return 1;
}

namespace {

sigset_t mask_before_hold;

}  // namespace

void block_break_signals(bool outermost) noexcept {
    const sigset_t set = break_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, outermost ? &mask_before_hold : nullptr);
}

// A break signal that came meanwhile is delivered as the mask comes off, with its
// default action: the program ends as it would have.
void unblock_break_signals() noexcept { ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr); }

namespace {

// The entry recorded for the break action. Written on the main thread only, and read by
// the handler, which runs on it too, only while an action is recorded.
struct BreakEntry {
    int directory = -1;
    char name[256] = {};  // a longer name than any file system here takes is not recorded
};
BreakEntry break_entry;

void on_break_signal(int signal) {
    run_break_action();
    // The signal's default action, as if this handler had never been there.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal, &default_action, nullptr);
    sigset_t this_one;
    sigemptyset(&this_one);
    sigaddset(&this_one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &this_one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached: the default action of each ends the process
}

// Each break signal gets the handler, but one ignored at start: the parent that ignored it
// (nohup, a shell's trap) meant the program to go on.
void take_break_signals() noexcept {
    struct sigaction action {};
    action.sa_handler = on_break_signal;
    action.sa_mask = break_signals();  // one handler at a time: a second signal waits
    for (int signal : kBreakSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

bool record_break_entry(Handle directory, std::string_view name) noexcept {
    if (name.empty() || name.size() >= sizeof break_entry.name) return false;
    break_entry.directory = directory;
    std::memcpy(break_entry.name, name.data(), name.size());
    break_entry.name[name.size()] = '\0';
    return true;
}

int look_at_break_entry(Entry& entry) noexcept { return look(break_entry.directory, break_entry.name, false, entry); }

int erase_break_entry() noexcept { return erase(break_entry.directory, break_entry.name); }

// --- The console, the environment and the program's place -----------------------

bool is_terminal(Handle file) noexcept { return ::isatty(file) == 1; }

int write_all(Handle file, const void* data, std::size_t size) noexcept { return write_whole(file, data, size); }

void end_process(int status) noexcept { ::_exit(status); }

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    for (char** entry = environ; environ != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::optional<std::string> current_directory() {
    return grown_text<char>(PATH_MAX, 1u << 20, [](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        if (::getcwd(buffer, size) != nullptr) return std::strlen(buffer);
        if (errno == ERANGE) return size;
        return std::nullopt;
    });
}

namespace {

// The path a symbolic link holds; empty when it cannot be read. One that fills the
// buffer may have been cut.
[[maybe_unused]] std::string link_target(const char* link) {
    const auto target = [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
        const ssize_t length = ::readlink(link, buffer, size);
        if (length < 0) return std::nullopt;
        return static_cast<std::size_t>(length);
    };
    return grown_text<char>(PATH_MAX, SIZE_MAX, target).value_or(std::string());
}

}  // namespace

std::string program_file() {
#if RECONV_BEYOND_POSIX && defined(__linux__)
    return link_target("/proc/self/exe");
#elif RECONV_BEYOND_POSIX && defined(__NetBSD__)
    return link_target("/proc/curproc/exe");
#elif RECONV_BEYOND_POSIX && defined(__sun)
    return link_target("/proc/self/path/a.out");
#elif RECONV_BEYOND_POSIX && defined(__APPLE__)
    std::uint32_t size = 0;
    ::_NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (::_NSGetExecutablePath(path.data(), &size) != 0) return {};
    path.resize(std::strlen(path.c_str()));
    return path;
#elif RECONV_BEYOND_POSIX && (defined(__FreeBSD__) || defined(__DragonFly__))
    int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
    std::size_t size = PATH_MAX;
    std::string path(size, '\0');
    if (::sysctl(name, 4, path.data(), &size, nullptr, 0) != 0) return {};
    path.resize(std::strlen(path.c_str()));
    return path;
#else
    return {};  // a host that does not tell: the program's argument serves
#endif
}

}  // namespace reconv::host
