// Whole-process benchmark of the migration against the cost of copying the same files.
//
//   migration_bench [--total-mib T | --total-kib K | --scale-mib N] [--rounds R] [--seed S]
//                   [--dir SCRATCH] [--reconv1-before PATH] [--reconv2-before PATH]
//                   [--unrelated-entries U] [--only scanner | --only dry-run] [--way-back]
//
// Generates an installation in SCRATCH: T MiB or K KiB in all (fractions allowed), every
// file holding at least one record, or by scale (node file N MiB, area file N/2, group
// file N/8; N = 512 by default), with U empty files beside the data files where asked, as
// a crowded installation's directory holds unrelated entries. Then times R rounds (31 by
// default), after one round that is not counted, with a warm page cache. Each round runs,
// in an order shuffled afresh for the round (seed S), five programs:
//   - cp+sync, the baseline: cp of the three files within the same file system, then
//     sync of the copies (a copy of every byte, never a clone that shares the blocks);
//   - the floor: durable_copy, reconv2's reads, writes, syncs and renames without its work;
//   - the scanner's floor: scanner_floor, reconv1's reads, writes and syncs, with value
//     files of the sizes reconv1 writes, without writing a number;
//   - reconv1, on the data files alone, as an installation's first scan;
//   - reconv1 again over the value files of an earlier scan ("rescan"), which it first
//     checks against the records for lines of the operator's own before it writes anew;
//   - reconv2;
//   - the plain read: plain_read, the reads of reconv2's dry run without its work;
//   - reconv2 -n, the dry run, on the files as the fresh copy left them in the cache;
//   - with --reconv1-before and --reconv2-before, the reconv1 and reconv2 of another
//     build (an earlier commit's, say), so that a change is measured against what it
//     changes in the same rounds; with --reconv2-before, its dry run too;
//   - with --way-back, in place of the scanners and the dry runs: reconv2 --backup into a
//     new directory beside the data directory, the copy back (durable_copy_back: the
//     restore's copy without its checks) and reconv2 --restore; with --reconv2-before, the
//     other build's --backup and --restore too. Each starts where it would in a migration:
//     --backup on a fresh copy of the old files, the copy back and the restores on the
//     converted files and the backup that this build's reconv2 --backup made of a fresh
//     copy just before, untimed.
// Every program but the baseline starts on a fresh copy of the old files and, but for the
// first scans and the scanner's floor (which makes its value files anew, as a first scan
// does), of the value files of one untimed run of reconv1, synced untimed before it, so
// that each starts as the baseline does, with nothing of the bench's own left to write. Each figure is the median over the rounds of the ratio within a round,
// so that the machine's drift from one round to the next cancels; the quartiles show the
// spread. Each program is held to the floor of its own kind: reconv1 to the scanner's,
// reconv2 and its --backup to the durable copy, its dry run to the plain read, the restores
// to the copy back of their round. Also printed: each program's median time, throughput,
// peak resident memory and system calls per MiB of data file (counted by strace, threads
// included; not for the way back). With --only
// scanner, only the baseline, the scanner's floor and the scanners run, for the rounds
// of the larger installations that the converter's copies would make long; with --only
// dry-run, only the baseline, the plain read and the dry runs, for the many rounds their
// spread asks for.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "records/data_files.hpp"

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

void must(const Run& r, const std::string& what) {
    if (r.status != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", what.c_str(), r.status);
        std::exit(1);
    }
}

// The value at fraction `q` of the way through the sorted values, between neighbours.
double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    if (below + 1 >= v.size()) return v.back();
    return v[below] + (at - static_cast<double>(below)) * (v[below + 1] - v[below]);
}

// An old record's size, in the bench's arithmetic.
long old_record_size(const reconv::DataFileKind& kind) { return static_cast<long>(kind.old_record_size); }

fs::path data_file(const fs::path& dir, const reconv::DataFileKind& kind) { return dir / kind.data_name; }

struct Records {
    long groups = 0, areas = 0, nodes = 0;
};

// An installation of about `total` bytes in the proportions of the scaled one (group
// file 1/13, area file 4/13, node file the rest), every file holding at least one record
// so that even the smallest has the fixed cost of all three.
Records records_for_total(double total) {
    const long group = old_record_size(reconv::group_file());
    const long area = old_record_size(reconv::area_file());
    Records r;
    r.groups = std::max(1L, static_cast<long>(total / 13 / group));
    r.areas = std::max(1L, static_cast<long>(total * 4 / 13 / area));
    const double rest = total - static_cast<double>(r.groups * group) - static_cast<double>(r.areas * area);
    r.nodes = std::max(1L, static_cast<long>(rest / old_record_size(reconv::node_file())));
    return r;
}

// Node file N MiB, area file N/2, group file N/8.
Records records_for_scale(double scale_mib) {
    const double mib = 1024 * 1024;
    return {static_cast<long>(scale_mib / 8 * mib / old_record_size(reconv::group_file())),
            static_cast<long>(scale_mib / 2 * mib / old_record_size(reconv::area_file())),
            static_cast<long>(scale_mib * mib / old_record_size(reconv::node_file()))};
}

// The files of the installation in `dir`: its data files and the value files beside them.
std::vector<fs::path> installation_files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const reconv::DataFileKind& kind : reconv::data_file_kinds()) {
        files.push_back(data_file(dir, kind));
        if (fs::exists(dir / kind.value_name)) files.push_back(dir / kind.value_name);
    }
    return files;
}

void copy_installation(const fs::path& from, const fs::path& to) {
    for (const fs::path& file : installation_files(from))
        fs::copy_file(file, to / file.filename(), fs::copy_options::overwrite_existing);
}

std::vector<std::string> with_data_files(std::vector<std::string> argv, const fs::path& dir) {
    for (const reconv::DataFileKind& kind : reconv::data_file_kinds()) argv.push_back(data_file(dir, kind).string());
    return argv;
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

enum Program {
    kBaseline,
    kFloor,
    kScannerFloor,
    kScanner,
    kConverter,
    kScannerBefore,
    kRescan,
    kBefore,
    kPlainRead,
    kDryRun,
    kDryRunBefore,
    kBackup,
    kBeforeBackup,
    kCopyBack,
    kRestore,
    kBeforeRestore,
    kPrograms
};
constexpr std::array<const char*, kPrograms> kProgramNames = {
    "cp+sync",   "floor",     "scanfloor", "reconv1", "reconv2",  "before1",  "rescan",  "before",
    "plainread", "reconv2-n", "before-n",  "backup",  "before-b", "copyback", "restore", "before-r"};

// The floor each program is held to: the scanner's for the scanners, the durable copy
// for the converters, the copy back for the restores; none for the baseline.
Program floor_of(Program p) {
    if (p == kScannerFloor || p == kScanner || p == kScannerBefore || p == kRescan) return kScannerFloor;
    if (p == kFloor || p == kConverter || p == kBefore || p == kBackup || p == kBeforeBackup) return kFloor;
    if (p == kCopyBack || p == kRestore || p == kBeforeRestore) return kCopyBack;
    if (p == kPlainRead || p == kDryRun || p == kDryRunBefore) return kPlainRead;
    return kPrograms;
}

struct Timings {
    std::array<std::vector<double>, kPrograms> seconds;
    std::array<long, kPrograms> max_rss_kib{};
};

std::string size_text(double bytes) {
    char text[32];
    if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    else std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024 * 1024));
    return text;
}

// "1.23 (1.20-1.31)": the median of the per-round ratios and their quartiles.
std::string ratio_text(const std::vector<double>& ratios) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", quantile(ratios, 0.5), quantile(ratios, 0.25),
                  quantile(ratios, 0.75));
    return text;
}

std::vector<double> per_round_ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
    return ratios;
}

}  // namespace

int main(int argc, char** argv) {
    Records records = records_for_scale(512);
    int rounds = 31;
    unsigned seed = 1;
    fs::path scratch = fs::temp_directory_path() / "reconv-bench";
    std::string before, scanner_before;
    long unrelated = 0;
    bool scanner_only = false, dry_run_only = false, way_back = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--way-back") {
            way_back = true;
            --i;
            continue;
        }
        if (i + 1 == argc) break;
        if (flag == "--scale-mib") records = records_for_scale(std::atof(argv[i + 1]));
        else if (flag == "--total-mib") records = records_for_total(std::atof(argv[i + 1]) * 1024 * 1024);
        else if (flag == "--total-kib") records = records_for_total(std::atof(argv[i + 1]) * 1024);
        else if (flag == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == "--seed") seed = static_cast<unsigned>(std::atol(argv[i + 1]));
        else if (flag == "--dir") scratch = argv[i + 1];
        else if (flag == "--reconv2-before") before = fs::absolute(argv[i + 1]).string();
        else if (flag == "--reconv1-before") scanner_before = fs::absolute(argv[i + 1]).string();
        else if (flag == "--unrelated-entries") unrelated = std::max(0L, std::atol(argv[i + 1]));
        else if (flag == "--only") {
            scanner_only = std::string(argv[i + 1]) == "scanner";
            dry_run_only = std::string(argv[i + 1]) == "dry-run";
        }
    }
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const std::string reconv1 = (bin.parent_path() / "reconv1").string();
    const std::string reconv2 = (bin.parent_path() / "reconv2").string();
    const std::string floor = (bin / "durable_copy").string();
    const std::string scanner_floor = (bin / "scanner_floor").string();
    const std::string plain_read = (bin / "plain_read").string();
    const std::string copy_back = (bin / "durable_copy_back").string();
    const std::string make_sample = (bin.parent_path() / "tools" / "make_sample").string();

    fs::remove_all(scratch);
    const fs::path pristine = scratch / "pristine", data = scratch / "data", copy = scratch / "copy";
    const fs::path kept = scratch / "kept";
    const std::string kept_dir = kept.string(), data_dir = data.string();
    for (const auto& d : {pristine, data, copy}) fs::create_directories(d);
    for (long i = 0; i < unrelated; ++i) std::ofstream(data / ("unrelated-" + std::to_string(i) + ".dat")).flush();

    must(run({make_sample, pristine.string(), std::to_string(records.groups), std::to_string(records.areas),
              std::to_string(records.nodes)}),
         "make_sample");
    double total_bytes = 0;
    for (const reconv::DataFileKind& kind : reconv::data_file_kinds())
        total_bytes += static_cast<double>(fs::file_size(data_file(pristine, kind)));
    const double total_mib = total_bytes / (1024 * 1024);
    std::printf("installation: %s (%ld group, %ld area, %ld node records), %d rounds, order shuffled (seed %u)\n",
                size_text(total_bytes).c_str(), records.groups, records.areas, records.nodes, rounds, seed);
    if (unrelated > 0) std::printf("data directory: %ld unrelated entries beside the data files\n", unrelated);

    const std::string veldor = "VELDOR=" + data.string();
    // A fresh copy of the old files and their value files, on disk before the program
    // starts: left to the host, the copy would still be on its way to the disk while the
    // program runs, and its syncs would wait for it.
    // The data files alone, for a first scan, in a directory whose value files are gone
    // for good before it starts.
    const auto fresh_copy = [&](bool with_value_files) {
        copy_installation(pristine, data);
        std::vector<std::string> sync = {"sync"};
        if (!with_value_files) {
            for (const reconv::DataFileKind& kind : reconv::data_file_kinds()) fs::remove(data / kind.value_name);
            sync.push_back(data.string());
        }
        for (const fs::path& file : installation_files(data)) sync.push_back(file.string());
        must(run(sync), "sync");
    };
    // reconv2 reads the value files of one run of reconv1, kept beside the old files: the
    // scanner's floor leaves blanks in their place. It writes value files of their sizes.
    copy_installation(pristine, data);
    must(run({reconv1}, {veldor}), "reconv1");
    std::vector<std::string> scanner_floor_argv = {scanner_floor, data.string()};
    for (const reconv::DataFileKind& kind : reconv::data_file_kinds()) {
        fs::copy_file(data / kind.value_name, pristine / kind.value_name, fs::copy_options::overwrite_existing);
        scanner_floor_argv.push_back(std::to_string(fs::file_size(data / kind.value_name)));
    }
    const auto fresh_backup_start = [&] {
        fresh_copy(true);
        fs::remove_all(kept);
    };
    // The way back's start, as a migration leaves it: the converted files and their backup,
    // made by this build's reconv2 --backup (untimed), the old files kept as second names.
    const auto fresh_restore_start = [&] {
        fresh_backup_start();
        must(run({reconv2, "--backup", kept_dir, data_dir}), "reconv2 --backup");
    };

    const auto time_one = [&](Program program) -> Run {
        if (program == kBaseline) {
            // Copy within the file system, then make the copies durable.
            const auto start = std::chrono::steady_clock::now();
            // Where the file system can clone (xfs, btrfs), cp would share the blocks and
            // copy nothing.
            std::vector<std::string> cp = with_data_files({"cp", "--reflink=never"}, pristine);
            cp.push_back(copy.string());
            must(run(cp), "cp");
            must(run(with_data_files({"sync"}, copy)), "sync");
            Run r;
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.status = 0;
            return r;
        }
        if (program == kBackup || program == kBeforeBackup) {
            fresh_backup_start();
            Run r = run({program == kBackup ? reconv2 : before, "--backup", kept_dir, data_dir});
            must(r, kProgramNames[program]);
            return r;
        }
        if (program == kCopyBack || program == kRestore || program == kBeforeRestore) {
            fresh_restore_start();
            Run r = program == kCopyBack
                        ? run({copy_back, kept_dir, data_dir})
                        : run({program == kRestore ? reconv2 : before, "--restore", kept_dir, data_dir});
            must(r, kProgramNames[program]);
            return r;
        }
        fresh_copy(program != kScannerFloor && program != kScanner && program != kScannerBefore);
        Run r = program == kFloor           ? run({floor, data.string()})
                : program == kScannerFloor  ? run(scanner_floor_argv)
                : program == kScanner       ? run({reconv1}, {veldor})
                : program == kScannerBefore ? run({scanner_before}, {veldor})
                : program == kRescan        ? run({reconv1}, {veldor})
                : program == kBefore        ? run({before}, {veldor})
                : program == kPlainRead     ? run({plain_read, data.string()})
                : program == kDryRun        ? run({reconv2, "-n"}, {veldor})
                : program == kDryRunBefore  ? run({before, "-n"}, {veldor})
                                            : run({reconv2}, {veldor});
        must(r, kProgramNames[program]);
        return r;
    };

    // A first round, not counted.
    std::vector<Program> order;
    if (way_back) {
        order = {kBaseline, kFloor, kConverter, kBackup, kCopyBack, kRestore};
        if (!before.empty()) order.insert(order.end(), {kBefore, kBeforeBackup, kBeforeRestore});
    } else if (dry_run_only) {
        order = {kBaseline, kPlainRead, kDryRun};
        if (!before.empty()) order.push_back(kDryRunBefore);
    } else {
        order = {kBaseline, kScannerFloor, kScanner, kRescan};
        if (!scanner_only) order.insert(order.end(), {kFloor, kConverter, kPlainRead, kDryRun});
        if (!scanner_before.empty()) order.push_back(kScannerBefore);
        if (!before.empty() && !scanner_only) order.insert(order.end(), {kBefore, kDryRunBefore});
    }
    for (Program program : order) time_one(program);

    Timings timings;
    std::mt19937 shuffler(seed);
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (Program program : order) {
            const Run r = time_one(program);
            timings.seconds[program].push_back(r.seconds);
            timings.max_rss_kib[program] = std::max(timings.max_rss_kib[program], r.max_rss_kib);
        }
    }

    std::array<long, kPrograms> calls;
    calls.fill(-1);
    if (!scanner_only && !dry_run_only) {
        copy_installation(pristine, data);
        calls[kFloor] = count_syscalls({floor, data.string()}, data.string(), scratch);
    }
    if (way_back) {
        copy_installation(pristine, data);
        calls[kConverter] = count_syscalls({reconv2}, data.string(), scratch);
    } else if (dry_run_only) {
        copy_installation(pristine, data);
    } else {
        copy_installation(pristine, data);
        calls[kScannerFloor] = count_syscalls(scanner_floor_argv, data.string(), scratch);
        copy_installation(pristine, data);
        for (const reconv::DataFileKind& kind : reconv::data_file_kinds()) fs::remove(data / kind.value_name);
        calls[kScanner] = count_syscalls({reconv1}, data.string(), scratch);
        calls[kRescan] = count_syscalls({reconv1}, data.string(), scratch);
    }
    if (!scanner_only && !way_back) {
        calls[kPlainRead] = count_syscalls({plain_read, data.string()}, data.string(), scratch);
        calls[kDryRun] = count_syscalls({reconv2, "-n"}, data.string(), scratch);
        if (!dry_run_only) calls[kConverter] = count_syscalls({reconv2}, data.string(), scratch);
    }

    const std::vector<double>& base = timings.seconds[kBaseline];
    std::printf("%-9s %9s %19s %19s %7s %10s %13s\n", "program", "median s", "to cp+sync (q1-q3)", "to floor (q1-q3)",
                "MiB/s", "peak RSS", "syscalls/MiB");
    for (int p = 0; p < kPrograms; ++p) {
        const std::vector<double>& t = timings.seconds[p];
        if (t.empty()) continue;
        const double median = quantile(t, 0.5);
        const Program own_floor = floor_of(static_cast<Program>(p));
        char rss[16] = "-", per_mib[16] = "-";
        if (p != kBaseline) std::snprintf(rss, sizeof rss, "%.1f MiB", timings.max_rss_kib[p] / 1024.0);
        if (calls[p] >= 0) std::snprintf(per_mib, sizeof per_mib, "%.1f", static_cast<double>(calls[p]) / total_mib);
        const std::string to_floor =
            own_floor == kPrograms ? "-" : ratio_text(per_round_ratios(t, timings.seconds[own_floor]));
        std::printf("%-9s %9.4f %19s %19s %7.0f %10s %13s\n", kProgramNames[p], median,
                    ratio_text(per_round_ratios(t, base)).c_str(), to_floor.c_str(), total_mib / median, rss, per_mib);
    }
    // A ratio within each round of two programs that both ran.
    const auto print_ratio = [&](const char* what, Program a, Program b) {
        if (timings.seconds[a].empty() || timings.seconds[b].empty()) return;
        std::printf("%s (q1-q3): %s\n", what,
                    ratio_text(per_round_ratios(timings.seconds[a], timings.seconds[b])).c_str());
    };
    print_ratio("reconv1 to before1", kScanner, kScannerBefore);
    print_ratio("reconv2 to before", kConverter, kBefore);
    print_ratio("reconv2 -n to before -n", kDryRun, kDryRunBefore);
    print_ratio("backup to reconv2", kBackup, kConverter);
    print_ratio("before-b to before", kBeforeBackup, kBefore);
    print_ratio("backup to before-b", kBackup, kBeforeBackup);
    print_ratio("restore to before-r", kRestore, kBeforeRestore);
    fs::remove_all(scratch);
    return 0;
}
