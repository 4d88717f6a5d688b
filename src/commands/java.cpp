/*
 * Finds a Java by running candidate programs and reading what they print. A custom path is checked
 * on disk first; then the candidates are probed in order, and the first that prints anything ends
 * the search, its text parsed for version and vendor. The run and the reported path use the same
 * JavaEnvironment, so both go by one PATH value. Failed probes become, at most, the error text of
 * a not-found reply.
 */
#include "commands/java.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>

#include "platform/process/process.h"
#include "platform/text/utf8.h"

namespace tw::commands {
namespace {

// Where the C library looks when PATH is unset.
constexpr const char* kDefaultSearchPath = "/bin:/usr/bin";

// Keeps unset apart from empty: a PATH set to nothing stays an empty string, so probe does not
// fall back to kDefaultSearchPath.
std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool is_regular_file_at(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads an optional "+" then ASCII digits, nothing else, within u32.
std::optional<std::uint32_t> parse_u32(std::string_view piece) {
    // One sign is dropped at most: "+17" gives 17, while "+" and "++17" give nullopt.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so value is within u32 before the next multiplication and the
        // 64-bit sum cannot wrap, however long the piece. "4294967296" stops here.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A runtime's version text is a few hundred bytes; a program that prints more than this on
// one stream is stopped there, and what it printed so far is its answer.
constexpr std::size_t kJavaProbeKeptBytes = 1u << 20;

// What one probe gave: the decoded text, or why there is none.
struct Probe {
    // The three failures are kept apart because detect_java reports a timeout for any candidate,
    // but Silent and NotStarted only for a custom path.
    enum class Outcome { Answered, Silent, NotStarted, TimedOut };
    Outcome outcome = Outcome::Silent;
    std::string text;         // Answered: what the program printed
    std::string start_error;  // NotStarted: the start error's text
};

Probe probe(const std::string& candidate, const JavaEnvironment& env) {
    // The null standard input keeps a program that reads input from waiting for some. The search
    // path matters for a bare name such as "java".
    auto run = process::run_captured(
        {
            .program = candidate,
            .args = {"-version"},
            .stdin_mode = process::Stdin::Null,
            .group = process::ProcessGroup::Own,
            .search_path = env.path.value_or(kDefaultSearchPath),
        },
        env.probe_limit,
        process::CaptureBound{.max_bytes = kJavaProbeKeptBytes, .overflow = process::Overflow::stop});
    if (!run.ok()) return Probe{.outcome = Probe::Outcome::NotStarted, .start_error = run.error()};
    // Killed with its group and reaped by the capture; what it printed before is not trusted.
    if (run->timed_out) return Probe{.outcome = Probe::Outcome::TimedOut};
    // The exit status is not looked at: a runtime that prints its version and fails still is one.
    std::string text = text::lossy_utf8(run->out) + text::lossy_utf8(run->err);
    // Standard output stands before standard error in the joined text, so its first line, if it
    // has one, becomes version_raw. Java prints "-version" on standard error, hence both are read.
    if (text.empty()) return Probe{.outcome = Probe::Outcome::Silent};
    return Probe{.outcome = Probe::Outcome::Answered, .text = std::move(text)};
}

// Whole seconds are shown as such: 10000 ms gives "10 s", 1500 ms gives "1500 ms".
std::string limit_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// Why a chosen program is not a Java to run, told with its path, or nullopt when it may be one.
std::optional<std::string> custom_path_problem(const std::string& custom) {
    // A bare name is looked up on PATH when it is started; a stat here would test the working
    // directory instead.
    if (custom.find('/') == std::string::npos) return std::nullopt;
    struct stat st{};
    if (::stat(custom.c_str(), &st) != 0)
        return "Java not found at " + text::lossy_utf8(custom) + ": " + process::os_error_text(errno);
    // Must come before the access test: on a folder X_OK means permission to search it, which most
    // folders grant.
    if (S_ISDIR(st.st_mode)) return "Java at " + text::lossy_utf8(custom) + " is a folder, not a program";
    if (::access(custom.c_str(), X_OK) != 0)
        return "Java at " + text::lossy_utf8(custom) + " is not executable: " + process::os_error_text(errno);
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json to_json(const JavaInfo& info) {
    // The return type is spelled out because the two returns differ in type; an empty optional
    // becomes null, so its key stays in the reply.
    auto opt = [](const auto& value) -> nlohmann::ordered_json {
        if (!value) return nullptr;
        return *value;
    };
    nlohmann::ordered_json j;
    j["found"] = info.found;
    j["path"] = opt(info.path);
    j["version_raw"] = opt(info.version_raw);
    j["major_version"] = opt(info.major_version);
    j["vendor"] = opt(info.vendor);
    j["error"] = opt(info.error);
    return j;
}

JavaEnvironment process_java_environment() {
    return JavaEnvironment{.path = env_var("PATH"), .java_home = env_var("JAVA_HOME")};
}

std::vector<std::string> java_candidates(const std::optional<std::string>& custom_path,
                                         const JavaEnvironment& env) {
    // A custom choice stands alone, so its failure is reported rather than hidden by another Java
    // that works.
    if (custom_path && !custom_path->empty()) return {*custom_path};
    std::vector<std::string> candidates{"java"};
    if (env.java_home && text::is_valid_utf8(*env.java_home)) {
        std::string home = *env.java_home;
        while (!home.empty() && home.back() == '/') home.pop_back();
        // "/opt/jdk//" gives "/opt/jdk/bin/java"; a JAVA_HOME that is empty or only slashes gives
        // "/bin/java".
        candidates.push_back(home + "/bin/java");
    }
    return candidates;
}

std::optional<std::uint32_t> parse_major_version(std::string_view first_line) {
    size_t open = first_line.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    size_t close = first_line.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view quoted = first_line.substr(open + 1, close - open - 1);

    size_t dot = quoted.find('.');
    // Without a dot, the npos length takes the whole text: "21" gives 21. "21-ea" gives nullopt,
    // as parse_u32 accepts no other characters.
    std::string_view first = quoted.substr(0, dot);
    if (first != "1") return parse_u32(first);
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view rest = quoted.substr(dot + 1);
    // For "1.8.0_392" rest is "8.0_392", cut at its first dot to "8"; for "1.8" there is no
    // further dot and all of rest is taken.
    return parse_u32(rest.substr(0, rest.find('.')));
}

std::optional<std::string> find_vendor_line(const std::vector<std::string_view>& lines) {
    // Line order decides, not the order of the three words: a "Runtime Environment" line wins over
    // a later "HotSpot" line.
    for (std::string_view line : lines) {
        bool names_runtime = line.find("HotSpot") != std::string_view::npos ||
                             line.find("OpenJ9") != std::string_view::npos ||
                             line.find("Runtime") != std::string_view::npos;
        if (names_runtime) return std::string(text::trim_unicode(line));
    }
    return std::nullopt;
}

std::string reported_java_path(const std::string& candidate, const std::optional<std::string>& path_var) {
    // With PATH unset the bare name is returned, although the probe searched kDefaultSearchPath.
    if (candidate.find('/') != std::string::npos || !path_var) return candidate;
    size_t start = 0;
    for (;;) {
        size_t colon = path_var->find(':', start);
        std::string entry = path_var->substr(start, colon == std::string::npos ? std::string::npos
                                                                               : colon - start);
        // An empty entry, as in "/a::/b", joins to the bare name and is tested in the working
        // directory, which is what an empty PATH entry means.
        std::filesystem::path joined = std::filesystem::path(entry) / candidate;
        if (is_regular_file_at(joined)) return text::lossy_path_text(joined);
        // Tested after the entry is examined, so the last one, which has no colon behind it, is
        // still tried.
        if (colon == std::string::npos) return candidate;
        start = colon + 1;
    }
}

JavaInfo detect_java(const std::optional<std::string>& custom_path, const JavaEnvironment& env) {
    const bool custom = custom_path && !custom_path->empty();
    // Checked before anything runs, so a missing file, a folder or a missing execute bit gets its
    // own message instead of a general start error.
    if (custom)
        if (auto problem = custom_path_problem(*custom_path))
            return JavaInfo{.found = false, .error = std::move(problem)};
    std::optional<std::string> error;
    for (const std::string& candidate : java_candidates(custom_path, env)) {
        Probe result = probe(candidate, env);
        const std::string shown = text::lossy_utf8(candidate);
        if (result.outcome == Probe::Outcome::TimedOut) {
            // The first such probe is what the user is told when no other candidate answers.
            if (!error)
                error = "Java at " + shown + " did not answer within " + limit_text(env.probe_limit) +
                        " and was stopped";
            // A timeout does not end the search; the next candidate still gets its own full
            // probe_limit.
            continue;
        }
        // Without a custom path, a "java" that cannot start is an ordinary miss, so no error is
        // kept and the general not-found text remains.
        if (result.outcome == Probe::Outcome::NotStarted && custom && !error)
            error = "Java at " + shown + " could not be started: " + result.start_error;
        if (result.outcome == Probe::Outcome::Silent && custom && !error)
            error = "Java at " + shown + " printed no version";
        if (result.outcome != Probe::Outcome::Answered) continue;
        // The lines are views into result.text, so what the reply keeps is copied into strings
        // before result goes out of scope.
        auto lines = text::split_lines(result.text);
        std::string_view first = lines.empty() ? std::string_view() : lines.front();
        // Printed text alone makes found true; major_version and vendor may still be null. An
        // earlier candidate's timeout is dropped once another answers.
        return JavaInfo{
            .found = true,
            .path = reported_java_path(candidate, env.path),
            .version_raw = std::string(first),
            .major_version = parse_major_version(first),
            .vendor = find_vendor_line(lines),
            .error = std::nullopt,
        };
    }
    // If "java" timed out and the JAVA_HOME program could not start, the timeout text is what is
    // returned.
    return JavaInfo{.found = false, .error = error.value_or(std::string(kJavaNotFound))};
}

JavaInfo detect_java(const std::optional<std::string>& custom_path) {
    return detect_java(custom_path, process_java_environment());
}

}  // namespace tw::commands
