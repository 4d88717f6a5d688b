// Java detection (detect_java): runs the candidate Java programs with "-version" and reads
// what they print. Not finding Java is an answer, not an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tw::commands {

// Reply of detect_java; JSON keys in this order, snake case, every key present (null where
// there is no value).
struct JavaInfo {
    bool found = false;
    std::optional<std::string> path{};
    std::optional<std::string> version_raw{};
    std::optional<std::uint32_t> major_version{};
    std::optional<std::string> vendor{};
    std::optional<std::string> error{};
};

nlohmann::ordered_json to_json(const JavaInfo& info);

// The error text of the not-found answer.
inline constexpr std::string_view kJavaNotFound = "Java not found on PATH or common locations";

// A probe runs at most this long; then it is killed with its process group, reaped, and
// reported in the answer's error when no other candidate answers. (The command runs as a
// task, but a program that never exits must not hold a worker and the answer for ever.)
inline constexpr std::chrono::milliseconds kJavaProbeLimit{10'000};

// What detection reads from the environment, passed in so tests need no setenv.
struct JavaEnvironment {
    std::optional<std::string> path{};       // PATH, raw bytes; nullopt when unset
    std::optional<std::string> java_home;  // JAVA_HOME, raw bytes; nullopt when unset
    std::chrono::milliseconds probe_limit = kJavaProbeLimit;
};

// PATH and JAVA_HOME of this process.
JavaEnvironment process_java_environment();

// Never fails. `custom_path` present and not empty: that program alone, unchanged (a path
// that does not exist, is a folder or is not executable, a program that cannot start, prints
// nothing or does not answer in time is answered with an error naming the path). Otherwise
// "java" on PATH, then "$JAVA_HOME/bin/java" (trailing slashes of JAVA_HOME removed; an
// unset or non-UTF-8 JAVA_HOME adds nothing).
JavaInfo detect_java(const std::optional<std::string>& custom_path);
JavaInfo detect_java(const std::optional<std::string>& custom_path, const JavaEnvironment& env);

// The candidates in the order they are tried.
std::vector<std::string> java_candidates(const std::optional<std::string>& custom_path,
                                         const JavaEnvironment& env);

// The major version from the first output line: the text between its first two double
// quotes, split at "."; a leading "1" piece means the second piece is the major version
// ("1.8.0_392" gives 8). The piece must be an optional "+" and ASCII digits within u32.
std::optional<std::uint32_t> parse_major_version(std::string_view first_line);

// The first line naming the runtime ("HotSpot", "OpenJ9" or "Runtime", case-sensitive),
// trimmed of Unicode white space.
std::optional<std::string> find_vendor_line(const std::vector<std::string_view>& lines);

// Where the Java program is: the candidate itself when it holds "/", else the first PATH
// entry holding a regular file of that name (the execute bit is not tested, so this need not
// be the program that ran), else the candidate.
std::string reported_java_path(const std::string& candidate, const std::optional<std::string>& path_var);

}  // namespace tw::commands
