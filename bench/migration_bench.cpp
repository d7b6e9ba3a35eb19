// Whole-process benchmark of the migration against the cost of copying the same files.
//
//   migration_bench [--scale-mib N | --total-mib T] [--rounds R] [--dir SCRATCH]
//
// Generates an installation (node file N MiB, area file N/2, group file N/8; N = 512 by
// default, or T MiB in all) in SCRATCH, then times, alternating within each round and
// with a warm page cache: the baseline (cp of the three files within the same file
// system, then sync of the copies), reconv1, and reconv2 (on a fresh copy of the old
// files each time). Each program starts, as the baseline does, with nothing of the
// bench's own left to write: the fresh copy is synced before it, untimed. Prints
// for each program its median time as a ratio to the baseline's, its throughput, its
// peak resident memory, and its system calls per MiB of data file (counted by strace).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double seconds = 0;
    long max_rss_kib = 0;
    int status = -1;
};

Run run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
        const std::string& out = "/dev/null") {
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);  // or the child would print it again
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : extra_env) ::putenv(const_cast<char*>(e.c_str()));
        if (std::freopen(out.c_str(), "w", stdout) == nullptr) ::_exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.max_rss_kib = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void must(const Run& r, const char* what) {
    if (r.status != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", what, r.status);
        std::exit(1);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

const char* const kDataFiles[] = {"GRPFILE.VDX", "FAREAS.VDX", "NODEFILE.VDX"};

void copy_installation(const fs::path& from, const fs::path& to) {
    for (const char* name : kDataFiles) fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
}

// System calls of one run, from strace's summary line.
long count_syscalls(const std::vector<std::string>& argv, const std::string& data_dir, const fs::path& scratch) {
    const fs::path summary = scratch / "strace.txt";
    std::vector<std::string> traced = {"strace", "-f", "-c", "-o", summary.string()};
    traced.insert(traced.end(), argv.begin(), argv.end());
    if (run(traced, {"VELDOR=" + data_dir}).status != 0) return -1;
    std::ifstream in(summary);
    std::string line, last_total;
    while (std::getline(in, line))
        if (line.find("total") != std::string::npos) last_total = line;
    // "100.00    0.012345          12      1234        5 total": calls is the fourth column.
    double pct, secs;
    long usecs, calls;
    if (std::sscanf(last_total.c_str(), "%lf %lf %ld %ld", &pct, &secs, &usecs, &calls) == 4) return calls;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    long scale = 512;
    int rounds = 5;
    fs::path scratch = fs::temp_directory_path() / "reconv-bench";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--scale-mib") scale = std::atol(argv[i + 1]);
        else if (flag == "--total-mib") scale = std::atol(argv[i + 1]) * 8 / 13;  // N + N/2 + N/8 = 13/8 N
        else if (flag == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (flag == "--dir") scratch = argv[i + 1];
    }
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path();
    const std::string reconv1 = (bin / "reconv1").string(), reconv2 = (bin / "reconv2").string();
    const std::string make_sample = (bin / "tools" / "make_sample").string();

    fs::remove_all(scratch);
    const fs::path pristine = scratch / "pristine", data = scratch / "data", copy = scratch / "copy";
    for (const auto& d : {pristine, data, copy}) fs::create_directories(d);

    const long mib = 1024 * 1024;
    const long nodes = scale * mib / 398, areas = scale / 2 * mib / 2539, groups = scale / 8 * mib / 2565;
    must(run({make_sample, pristine.string(), std::to_string(groups), std::to_string(areas), std::to_string(nodes)}),
         "make_sample");
    double total_bytes = 0;
    for (const char* name : kDataFiles) total_bytes += static_cast<double>(fs::file_size(pristine / name));
    const double total_mib = total_bytes / mib;
    std::printf("installation: %.1f MiB (%ld group, %ld area, %ld node records), %d rounds\n", total_mib, groups, areas,
                nodes, rounds);

    copy_installation(pristine, data);
    const std::string veldor = "VELDOR=" + data.string();
    std::vector<double> base_t, scan_t, conv_t;
    long scan_rss = 0, conv_rss = 0;
    for (int round = 0; round < rounds; ++round) {
        // Baseline: copy within the file system, then make the copies durable.
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> cp = {"cp"};
        for (const char* name : kDataFiles) cp.push_back((pristine / name).string());
        cp.push_back(copy.string());
        must(run(cp), "cp");
        std::vector<std::string> sync = {"sync"};
        for (const char* name : kDataFiles) sync.push_back((copy / name).string());
        must(run(sync), "sync");
        base_t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        copy_installation(pristine, data);
        // Left to the host, the copy would still be on its way to the disk while the
        // programs run, and their syncs would wait for it.
        std::vector<std::string> settle = {"sync"};
        for (const char* name : kDataFiles) settle.push_back((data / name).string());
        must(run(settle), "sync");
        const Run scan = run({reconv1}, {veldor});
        must(scan, "reconv1");
        scan_t.push_back(scan.seconds);
        scan_rss = std::max(scan_rss, scan.max_rss_kib);

        const Run conv = run({reconv2}, {veldor});
        must(conv, "reconv2");
        conv_t.push_back(conv.seconds);
        conv_rss = std::max(conv_rss, conv.max_rss_kib);
    }

    copy_installation(pristine, data);
    const long scan_calls = count_syscalls({reconv1}, data.string(), scratch);
    const long conv_calls = count_syscalls({reconv2}, data.string(), scratch);

    const double base = median(base_t);
    std::printf("%-10s %10s %8s %10s %12s %14s\n", "program", "median s", "ratio", "MiB/s", "peak RSS", "syscalls/MiB");
    std::printf("%-10s %10.3f %8.2f %10.0f %12s %14s\n", "cp+sync", base, 1.0, total_mib / base, "-", "-");
    const auto row = [&](const char* name, const std::vector<double>& t, long rss, long calls) {
        const double m = median(t);
        std::printf("%-10s %10.3f %8.2f %10.0f %9.1f MiB %14.1f\n", name, m, m / base, total_mib / m, rss / 1024.0,
                    calls < 0 ? -1.0 : static_cast<double>(calls) / total_mib);
    };
    row("reconv1", scan_t, scan_rss, scan_calls);
    row("reconv2", conv_t, conv_rss, conv_calls);
    fs::remove_all(scratch);
    return 0;
}
