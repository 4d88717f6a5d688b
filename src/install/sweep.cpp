/*
 * Finds install leftovers by the process id in their names and unlinks those whose writer no
 * longer runs. A sweep walks a folder, a name parser yields an id or none, and the shared removal
 * step tests id, process and file before unlinking. An error while walking ends the sweep with the
 * count so far.
 */
#include "install/sweep.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/core/whole_number.h"
#include "platform/fs/atomic_file.h"

namespace tw::install {
namespace {

constexpr std::string_view kArchivePrefix = "tarnwick-";
constexpr std::string_view kArchiveSuffix = ".mrpack";

std::optional<pid_t> leading_pid(std::string_view digits) {
    const auto pid = whole_number<pid_t>(digits);
    // To kill(), zero or a negative id means a process group, so neither may reach process_alive.
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
}

// A regular file of this user, judged without following a link.
bool own_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

bool remove_if_dead(const std::filesystem::path& path, std::optional<pid_t> pid) {
    if (!pid || process_alive(*pid) || !own_regular_file(path)) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace

std::optional<pid_t> temporary_writer_pid(std::string_view name) {
    if (!fs::is_atomic_temporary_name(name)) return std::nullopt;
    // The last marker counts, since the destination's own name may contain ".tw-" too;
    // ".a.jar.tw-812-0-9f.part" yields 812.
    const std::size_t marker = name.rfind(".tw-");
    const std::string_view rest = name.substr(marker + 4);
    return leading_pid(rest.substr(0, rest.find('-')));
}

std::optional<pid_t> archive_writer_pid(std::string_view name) {
    if (!name.starts_with(kArchivePrefix) || !name.ends_with(kArchiveSuffix)) return std::nullopt;
    const std::string_view rest = name.substr(kArchivePrefix.size());
    // The first dash ends the id, so a job id may hold dashes itself.
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return leading_pid(rest.substr(0, dash));
}

bool process_alive(pid_t pid) {
    if (pid == ::getpid()) return true;
    // Signal 0 only probes; EPERM means the process exists but belongs to another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::size_t sweep_dead_temporaries(const std::filesystem::path& root) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                    ec);
    for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (remove_if_dead(path, temporary_writer_pid(path.filename().native()))) ++removed;
    }
    return removed;
}

std::size_t sweep_dead_archives(const std::filesystem::path& temp_dir) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(temp_dir, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        // A copy, because filename() returns a temporary that a view would outlive.
        const std::string name = path.filename().native();
        // For ".tarnwick-812-j.mrpack.tw-812-0-9f.part" this gives none; the inner name
        // "tarnwick-812-j.mrpack" then proves it an archive's, and the id after ".tw-" is used.
        std::optional<pid_t> pid = archive_writer_pid(name);
        // The archive's own temporary file: ".tarnwick-{pid}-{job}.mrpack.tw-…part".
        if (!pid && name.starts_with(".") && archive_writer_pid(name.substr(1, name.rfind(".tw-") - 1)))
            pid = temporary_writer_pid(name);
        if (remove_if_dead(path, pid)) ++removed;
    }
    return removed;
}

}  // namespace tw::install
