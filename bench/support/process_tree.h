// The processes a benchmark started, read from /proc: the browser its WebDriver session
// started and everything below it (the launcher's or the bare window's WebKit helpers), never
// another program's processes that happen to carry the same names.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tw::bench {

struct ProcessInfo {
    int pid = 0;
    int ppid = 0;
    std::string name;
    long rss_kib = 0;
    unsigned long long cpu_ticks = 0;  // user + system time so far
    unsigned long long start_ticks = 0;
};

inline std::optional<ProcessInfo> read_process(int pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    // A process that ends while it is read fails the read (ESRCH), which the stream throws.
    try {
        stat.assign(std::istreambuf_iterator<char>(stat_file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
    // The command name in parentheses may hold blanks: fields are counted after its ')'.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 24 && fields >> field; ++i) {
        if (i == 4) info.ppid = std::atoi(field.c_str());
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
        if (i == 22) info.start_ticks = std::stoull(field);
        if (i == 24) info.rss_kib = std::atol(field.c_str()) * (sysconf(_SC_PAGESIZE) / 1024);
    }
    info.cpu_ticks = utime + stime;
    return info;
}

inline std::vector<ProcessInfo> all_processes() {
    std::vector<ProcessInfo> out;
    DIR* dir = opendir("/proc");
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        if (auto p = read_process(pid)) out.push_back(*p);
    }
    closedir(dir);
    return out;
}

// Every process below `root` (not `root` itself); with `leave_out`, processes of that name and
// everything below them are not counted (a game the launcher started).
inline std::vector<ProcessInfo> tree_below(int root, const std::string& leave_out = {}) {
    auto all = all_processes();
    std::vector<ProcessInfo> out;
    std::vector<int> parents{root};
    while (!parents.empty()) {
        int parent = parents.back();
        parents.pop_back();
        for (const auto& p : all)
            if (p.ppid == parent && (leave_out.empty() || p.name != leave_out)) {
                out.push_back(p);
                parents.push_back(p.pid);
            }
    }
    return out;
}

// CPU ticks (user + system) of the whole tree below `root`, children that already ended and
// were waited for included in their parents' figures by the kernel.
inline unsigned long long tree_cpu_ticks(int root, const std::string& leave_out = {}) {
    unsigned long long sum = 0;
    for (const auto& p : tree_below(root, leave_out)) sum += p.cpu_ticks;
    return sum;
}

// Milliseconds since the epoch at which a process started (10 ms steps).
inline std::optional<double> process_start_epoch_ms(int pid) {
    auto p = read_process(pid);
    if (!p || p->start_ticks == 0) return std::nullopt;
    std::ifstream system_stat("/proc/stat");
    std::string line;
    long long boot_seconds = -1;
    while (std::getline(system_stat, line))
        if (line.rfind("btime ", 0) == 0) boot_seconds = std::stoll(line.substr(6));
    if (boot_seconds < 0) return std::nullopt;
    return boot_seconds * 1000.0 + p->start_ticks * 1000.0 / sysconf(_SC_CLK_TCK);
}

}  // namespace tw::bench
