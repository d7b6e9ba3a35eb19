// The host's answers about the running process: which thread is the main one, how many
// cores it may use, where its program file lies, which thread takes the break signals. On Linux this test is built twice: with
// the host as the programs get it, and with the plain POSIX host (RECONV_PLAIN_POSIX),
// whose fallbacks are what hosts without Linux's calls run.
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(_WIN32)
#include <cstdio>
#include <cstdlib>

#include "host/console_events_windows.hpp"
#else
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/host.hpp"

namespace reconv {
namespace {

#if defined(RECONV_PLAIN_POSIX)
constexpr bool kHostNamesProgramFile = false;
#else
constexpr bool kHostNamesProgramFile = true;
#endif

class HostProcessTest : public testing::Test {
protected:
    static void SetUpTestSuite() { host::prepare_process(nullptr); }
};

TEST_F(HostProcessTest, TheMainThreadIsTheOneThatPreparedTheProcess) {
    EXPECT_TRUE(host::on_main_thread());
    const std::uint64_t main_id = host::main_thread_id();
    EXPECT_NE(main_id, 0u);

    bool started_is_main = true;
    std::uint64_t seen_from_started = 0;
    std::thread([&] {
        started_is_main = host::on_main_thread();
        seen_from_started = host::main_thread_id();
    }).join();
    EXPECT_FALSE(started_is_main);
    EXPECT_EQ(seen_from_started, main_id);  // the main thread's number, whoever asks
}

TEST_F(HostProcessTest, UsableCoresAreThoseTheThreadMayRunOn) {
    const unsigned cores = host::usable_cores();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));
#if defined(__linux__)
    // A thread held to one core (a start under taskset, a container) has one to use where
    // the host tells; the plain POSIX host can only count the machine's.
    unsigned held_to_one = 0;
    std::thread([&] {
        cpu_set_t allowed, one;
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            CPU_SET(cpu, &one);
            break;
        }
        if (::sched_setaffinity(0, sizeof one, &one) == 0) held_to_one = host::usable_cores();
    }).join();
    ASSERT_NE(held_to_one, 0u) << "the test thread could not be held to one core";
    EXPECT_EQ(held_to_one, kHostNamesProgramFile ? 1u : cores);
#endif
}

TEST_F(HostProcessTest, TheProgramDirectoryIsThatOfTheProgramFile) {
    const std::string file = host::program_file();
    if (!kHostNamesProgramFile) {
        EXPECT_EQ(file, "");
        return;
    }
    ASSERT_NE(file, "");
    host::Entry entry;
    host::Handle its_directory = host::kNoHandle;
    const std::size_t name = file.find_last_of(host::separator());
    ASSERT_NE(name, std::string::npos) << file;
    ASSERT_EQ(host::open_directory(file.substr(0, name + 1), its_directory), 0);
    EXPECT_EQ(host::look(its_directory, file.substr(name + 1), true, entry), 0);
    host::close(its_directory);
    EXPECT_EQ(entry.kind, host::Kind::regular_file);  // the file itself, not a directory

    host::set_program_argument("/an/argument/elsewhere/reconv1");
    const std::string directory = host::program_directory();
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(host::is_separator(directory.back())) << directory;
    EXPECT_EQ(file.substr(0, directory.size()), directory);
    for (char c : file.substr(directory.size())) EXPECT_FALSE(host::is_separator(c)) << file;
}

#if !defined(_WIN32)
// A started thread sends `signal` to its own process while the main thread holds the
// break signals; the main thread then says so and releases them.
[[noreturn]] void signal_from_a_started_thread(int signal) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    std::atomic<int> step = 0;
    std::thread started([&] {
        host::prepare_thread();
        step = 1;
        while (step != 2) std::this_thread::yield();
        ::kill(::getpid(), signal);
    });
    while (step != 1) std::this_thread::yield();  // started while the signals were open
    host::hold_break_signals();
    step = 2;
    started.join();
    std::fputs("held until released\n", stderr);
    host::release_break_signals();
    std::fputs("not ended by the signal\n", stderr);
    std::exit(0);
}

// The break signals are the main thread's. A thread started while they were open, once it
// has called prepare_thread(), never takes one, not even one it sends itself while the
// main thread holds them: it waits for the main thread's release and ends the program then.
TEST_F(HostProcessTest, AStartedThreadNeverTakesTheBreakSignals) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        // Nothing after the line but, under qemu-user, the emulator's own word on the signal.
        EXPECT_EXIT(signal_from_a_started_thread(signal), testing::KilledBySignal(signal),
                    "held until released\n(qemu: .*)?$");
    }
}
#endif

#if defined(_WIN32)
struct ConsoleEvent {
    DWORD event;
    const char* name;
    bool ends_at_return;  // the system ends the process once the handler returns
};

// The system's thread for `row`'s event comes while the main thread holds the break
// signals; the main thread, once the event is there, says so and releases them.
[[noreturn]] void console_event_while_held(const ConsoleEvent& row) {
    host::hold_break_signals();
    std::thread system_thread([row] {
        host::on_console_control(row.event);
        if (!row.ends_at_return) return;
        std::fputs("the handler returned\n", stderr);
        ::ExitProcess(3);  // as the system would
    });
    system_thread.detach();
    while (!host::break_event_pending()) std::this_thread::yield();
    std::fputs("held until released\n", stderr);
    host::release_break_signals();
    std::fputs("not ended by the event\n", stderr);
    std::exit(0);
}

// Every console event that comes while the break signals are held ends the program only
// once they are released, as Ctrl-C would have: the console closed between a file's last
// step and its line does not part them.
TEST_F(HostProcessTest, AConsoleEventWhileHeldEndsTheProgramAtTheRelease) {
    for (const ConsoleEvent row :
         {ConsoleEvent{CTRL_C_EVENT, "Ctrl-C", false}, ConsoleEvent{CTRL_BREAK_EVENT, "Ctrl-Break", false},
          ConsoleEvent{CTRL_CLOSE_EVENT, "the console closing", true},
          ConsoleEvent{CTRL_LOGOFF_EVENT, "a logoff", true}, ConsoleEvent{CTRL_SHUTDOWN_EVENT, "a shutdown", true}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(console_event_while_held(row), testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)),
                    "^held until released\n$");
    }
}
#endif

#if defined(RECONV_PLAIN_POSIX)
TEST_F(HostProcessTest, WithoutTheProgramFileTheArgumentNamesTheDirectory) {
    struct Row {
        const char* argument;
        const char* directory;
    };
    for (const Row row :
         {Row{"/srv/veldor/bin/reconv1", "/srv/veldor/bin/"}, Row{"bin/reconv2", "bin/"}, Row{"/reconv1", "/"},
          Row{"./reconv1", "./"}, Row{"reconv1", "./"}, Row{"", "./"}, Row{nullptr, "./"}}) {
        host::set_program_argument(row.argument);
        EXPECT_EQ(host::program_directory(), row.directory) << (row.argument ? row.argument : "(none)");
    }
}
#endif

}  // namespace
}  // namespace reconv
