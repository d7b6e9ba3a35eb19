// Ending the program on a fatal run-time error, from ordinary code and from the
// handler of processor exceptions alike. Everything on the way out is async-signal-safe:
// the line is formatted into a local buffer and leaves in a single write().
#include "host/fatal.hpp"

#include <cerrno>
#include <cstring>
#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>
#endif

#include "host/console.hpp"
#include "host/host.hpp"

namespace reconv::fatal {
namespace {

Variant current_variant = Variant::scanner;
ExitHook exit_hook = nullptr;
void* exit_hook_context = nullptr;

constexpr std::size_t kMessageMax = 96;

struct Line {
    char text[kMessageMax];
    std::size_t size = 0;

    void put(const char* s) noexcept {
        while (*s != '\0' && size < kMessageMax) text[size++] = *s++;
    }
    void put_decimal(unsigned long value) noexcept {
        char digits[24];
        std::size_t n = 0;
        do digits[n++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        while (n > 0 && size < kMessageMax) text[size++] = digits[--n];
    }
    void put_hex8(std::uint32_t value) noexcept {
        for (int shift = 28; shift >= 0 && size < kMessageMax; shift -= 4)
            text[size++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
    }
};

Line build_line(Variant variant, unsigned number, std::uint32_t location, std::uint32_t exception,
                long thread_id) noexcept {
    Line line;
    line.put("Runtime error ");
    line.put_decimal(number & 0xFF);
    line.put(" at ");
    line.put_hex8(location);
    if (exception != 0) {
        line.put(" (Exception ");
        line.put_hex8(exception);
        line.put(")");
    }
    if (variant == Variant::converter) {
        line.put(" TID=");
        line.put_decimal(static_cast<unsigned long>(thread_id));
    }
    line.put(".\r\n");
    return line;
}

[[noreturn]] void end_program(unsigned number, std::uint32_t location, std::uint32_t exception) noexcept {
    // The exit procedure: what the console and the hook still hold reaches its place
    // before the message follows. The hook runs once even if it faults itself.
    if (ExitHook hook = exit_hook) {
        exit_hook = nullptr;
        hook(exit_hook_context);
    }
    console::flush();
#if defined(_WIN32)
    const long thread_id = static_cast<long>(host::main_thread_id());
#else
    const long thread_id = static_cast<long>(::getpid());
#endif
    const Line line = build_line(current_variant, number, location == 0 ? 1 : location, exception, thread_id);
    host::write_all(host::standard_error(), line.text, line.size);
    host::end_process(static_cast<int>(number & 0xFF));
}

#if defined(_WIN32)
// The run-time error of each exception of the programs' table.
unsigned number_of(std::uint32_t exception) noexcept {
    switch (exception) {
        case 0xC0000005u: return 216;
        case 0xC000009Bu: case 0xC0000095u: return 200;
        case 0xC000009Cu: return 215;
        case 0xC0000098u: return 205;
        case 0xC000009Au: return 206;
        case 0xC0000096u: return 208;
        case 0xC0000097u: case 0xC0000094u: return 207;
        case 0xC0000093u: return 201;
        case 0xC0000099u: return 207;
        default: return 217;
    }
}

void on_exception(std::uint32_t exception, std::uint32_t location) noexcept {
    end_program(number_of(exception), location, exception);
}
#else
struct ExceptionRow {
    std::uint32_t exception;
    unsigned number;
};

// The processor exception behind a signal, and the run-time error it is reported as.
ExceptionRow classify(int signal, const siginfo_t* info) noexcept {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS: return {0xC0000005u, 216};
        case SIGILL: return {0xC000001Cu, 217};
        case SIGFPE:
            switch (info != nullptr ? info->si_code : 0) {
                case FPE_INTDIV: return {0xC000009Bu, 200};
                case FPE_FLTDIV: return {0xC0000095u, 200};
                case FPE_INTOVF: return {0xC000009Cu, 215};
                case FPE_FLTOVF: return {0xC0000098u, 205};
                case FPE_FLTUND: return {0xC000009Au, 206};
                case FPE_FLTRES: return {0xC0000096u, 208};
                case FPE_FLTINV: return {0xC0000097u, 207};
                case FPE_FLTSUB: return {0xC0000093u, 201};
                default: return {0xC0000097u, 207};
            }
        default: return {0xC000001Cu, 217};
    }
}

std::uint32_t faulting_address(const siginfo_t* info, const void* context) noexcept {
    // The faulting instruction, where the host tells it; otherwise the address the
    // signal names, which identifies the place as well as any other non-zero value.
#if defined(__linux__) && defined(__x86_64__)
    if (context != nullptr)
        return static_cast<std::uint32_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__linux__) && defined(__aarch64__)
    if (context != nullptr) return static_cast<std::uint32_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
#endif
    return info != nullptr ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0;
}

void on_exception(int signal, siginfo_t* info, void* context) {
    const ExceptionRow row = classify(signal, info);
    end_program(row.number, faulting_address(info, context), row.exception);
}

alignas(16) unsigned char alternate_stack[64 * 1024];

#endif

}  // namespace

void install(Variant variant) {
    current_variant = variant;
#if defined(_WIN32)
    host::prepare_process(on_exception);
#else

    // A standard handle that was closed at start would be taken by the first file opened,
    // and the fatal line would then be written into a data file. Each gets a stand-in.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (::open("/dev/null", O_RDWR) != fd) ::open("/", O_RDONLY | O_DIRECTORY);
    }

    // A stack overflow must still reach the handler, so it runs on a stack of its own.
    stack_t stack {};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = on_exception;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);

    // A console that went away must not stop a migration halfway; the break signals
    // (SIGINT, SIGTERM, SIGHUP, SIGQUIT) keep their default action.
    ::signal(SIGPIPE, SIG_IGN);
    // A file grown past the host's size limit is a write the host refuses (disk full),
    // reported as the run-time error, not a signal that ends the program without a word.
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

void set_exit_hook(ExitHook hook, void* context) noexcept {
    exit_hook = hook;
    exit_hook_context = context;
}

std::uint32_t location_of(const char* file, unsigned line) noexcept {
    // High half: a hash of the source file; low half: the line.
    std::uint32_t hash = 2166136261u;
    for (const char* c = file; *c != '\0'; ++c) {
        if (*c == '/') hash = 2166136261u;  // the base name alone, wherever it was built
        else hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    }
    const std::uint32_t location = (hash & 0xFFFF0000u) | (line & 0xFFFFu);
    return location != 0 ? location : 1;
}

void runtime_error_at(unsigned number, std::uint32_t location) noexcept { end_program(number, location, 0); }

void runtime_error(unsigned number, const char* file, unsigned line) noexcept {
    end_program(number, location_of(file, line), 0);
}

unsigned runtime_error_number(int platform_code) noexcept {
    if (platform_code == 110) return 2;
    if (platform_code >= 1 && platform_code <= 88) return static_cast<unsigned>(platform_code);
    return static_cast<unsigned>(-platform_code) & 0xFF;
}

void io_check(int platform_code, const char* file, unsigned line) noexcept {
    if (platform_code != 0) end_program(runtime_error_number(platform_code), location_of(file, line), 0);
}

std::string format_message(Variant variant, unsigned number, std::uint32_t location, std::uint32_t exception,
                           long thread_id) {
    const Line line = build_line(variant, number, location, exception, thread_id);
    return std::string(line.text, line.size);
}

}  // namespace reconv::fatal
