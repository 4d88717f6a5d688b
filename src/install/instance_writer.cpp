#include "install/instance_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "install/instance_paths.h"
#include "platform/core/os_error.h"
#include "platform/digest/sha1.h"
#include "platform/text/utf8.h"

namespace tw::install {
namespace {

std::string shown(const std::filesystem::path& path) { return text::lossy_path_text(path); }

}  // namespace

InstanceWriter::InstanceWriter(std::filesystem::path instance, const PreviousInstall& previous,
                               std::map<std::string, std::string> ships, std::set<std::string> override_last,
                               std::set<std::string> worlds, Backup& backup, const WriteGate* gate)
    : m_instance(std::move(instance)), m_previous(previous), m_ships(std::move(ships)),
      m_override_last(std::move(override_last)), m_worlds(std::move(worlds)), m_backup(backup), m_gate(gate) {}

std::string_view InstanceWriter::final_sha1(const std::string& key) const {
    const auto found = m_ships.find(key);
    return found != m_ships.end() ? std::string_view(found->second) : std::string_view();
}

std::optional<std::string> InstanceWriter::current_sha1(const std::string& key, const std::filesystem::path& dest) {
    if (auto known = m_current.find(key); known != m_current.end()) return known->second;
    std::optional<std::string> found;
    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        if (auto digest = digest::sha1_of_file(dest); digest.ok()) found = *digest;
    m_current[key] = found;
    return found;
}

InstanceWriter::Step InstanceWriter::choose(const std::string& key, const std::filesystem::path& dest,
                                            std::string_view sha1, bool override_file,
                                            const std::map<std::string, std::string>& written) {
    if (inside_world(key, m_worlds)) return Step::world;
    if (auto own = written.find(key); own != written.end())
        return same_digest(own->second, sha1) ? Step::in_place : Step::write;
    struct stat st {};
    const bool there = ::lstat(dest.c_str(), &st) == 0;
    if (!there || S_ISDIR(st.st_mode)) return Step::write;
    const auto current = current_sha1(key, dest);
    // Also what a later write of this job puts there: an earlier, failed run of it left it.
    if (current && (same_digest(*current, sha1) || same_digest(*current, final_sha1(key)))) return Step::in_place;
    // A setting whose final content, after every layer of the overrides, the pack did not
    // change since it last put it there, and which the user changed: the change is theirs
    // to keep. (A pack file is put back, after a copy: a reinstall is how a broken mod is
    // repaired.) Content a version that broke off left is the pack's, not a change.
    const auto before = m_previous.files.find(key);
    if (m_override_last.contains(key) && before != m_previous.files.end() && before->second.certain &&
        same_digest(before->second.sha1, final_sha1(key)) && !(current && before->second.matches(*current)))
        return Step::users;
    return Step::write;
}

InstanceWriter::Step InstanceWriter::decide(const std::string& key, const std::filesystem::path& dest,
                                            std::string_view sha1, bool override_file) {
    const Step step = choose(key, dest, sha1, override_file, m_written);
    if (step == Step::in_place) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(dest, ec);
        const auto found = m_current.find(key);
        const std::string there = found != m_current.end() && found->second ? *found->second : lower_digest(sha1);
        m_written[key] = there;
        m_sizes[key] = ec ? 0 : size;
        if (override_file) m_record[key] = there;
    }
    if (step == Step::users) m_record[key] = lower_digest(final_sha1(key));
    return step;
}

std::uint64_t InstanceWriter::bytes_to_write(const std::vector<Planned>& planned) {
    std::map<std::string, std::string> written = m_written;
    std::uint64_t total = 0;
    for (const Planned& p : planned) {
        const Step step = choose(p.key, p.dest, p.sha1, p.override_file, written);
        if (step == Step::write) total += p.size;
        if (step == Step::write) written[p.key] = p.sha1;
        if (step == Step::in_place) {
            const auto found = m_current.find(p.key);
            written[p.key] = found != m_current.end() && found->second ? *found->second : p.sha1;
        }
    }
    return total;
}

Status InstanceWriter::before_publish(const std::string& key, const std::filesystem::path& dest,
                                      std::string_view sha1) {
    if (!m_written.contains(key)) {
        std::vector<std::string> same{std::string(sha1), std::string(final_sha1(key))};
        if (const auto before = m_previous.files.find(key); before != m_previous.files.end())
            for (std::string& earlier : before->second.digests()) same.push_back(std::move(earlier));
        TW_CHECK(m_backup.keep_if_changed(dest, same));
    }
    return gate("publish " + key);
}

void InstanceWriter::published(const std::string& key, std::string_view sha1, std::uint64_t size,
                               bool override_file) {
    m_written[key] = lower_digest(sha1);
    m_sizes[key] = size;
    m_current[key] = lower_digest(sha1);
    if (override_file) m_record[key] = lower_digest(sha1);
}

std::vector<std::string> InstanceWriter::missing_files() const {
    std::vector<std::string> out;
    for (const auto& [key, size] : m_sizes) {
        const std::filesystem::path dest = m_instance / key;
        struct stat st {};
        // The size alone: reading every file again would double the job's disk work.
        const bool there = ::lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                           static_cast<std::uint64_t>(st.st_size) == size;
        if (!there) out.push_back(key);
    }
    return out;
}

void InstanceWriter::forget(const std::string& key) {
    m_written.erase(key);
    m_sizes.erase(key);
    m_current.erase(key);
}

Status InstanceWriter::gate(std::string_view what) const {
    if (m_gate == nullptr || !*m_gate) return ok_status();
    return (*m_gate)(what);
}

std::uint64_t InstanceWriter::size_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [key, size] : m_sizes) total += size;
    return total;
}

PackPaths InstanceWriter::record_before(const std::vector<Planned>& planned) const {
    PackPaths out = m_previous.recorded;
    out.finished = false;
    for (const Planned& p : planned) {
        if (inside_world(p.key, m_worlds)) continue;
        auto& digests = (p.override_file ? out.overrides : out.files)[p.key];
        if (!p.sha1.empty()) digests.insert(lower_digest(p.sha1));
    }
    return out;
}

PackPaths InstanceWriter::record_after(const std::vector<Planned>& planned) const {
    PackPaths out;
    out.finished = true;
    for (const Planned& p : planned) {
        if (inside_world(p.key, m_worlds)) continue;
        auto& digests = (p.override_file ? out.overrides : out.files)[p.key];
        if (const std::string_view last = final_sha1(p.key); !last.empty()) digests.insert(lower_digest(last));
    }
    return out;
}

bool InstanceWriter::earlier_content(const std::string& key, const std::filesystem::path& path) const {
    const auto before = m_previous.files.find(key);
    if (before == m_previous.files.end() || !before->second.certain) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto digest = digest::sha1_of_file(path);
    return digest.ok() && before->second.matches(*digest);
}

Status InstanceWriter::clear_file(const std::string& key, const std::filesystem::path& path) {
    m_current.erase(key);
    if (!earlier_content(key, path)) return m_backup.keep(path);
    TW_CHECK(gate("remove " + key));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return fail("Failed to remove " + shown(path) + ": " + os_error_text(errno));
    return ok_status();
}

namespace {

// A folder holding more than this is kept aside whole rather than looked through.
constexpr std::size_t kMaxClearedEntries = 10000;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// An open descriptor, closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

// `folder` inside `instance`, opened one component at a time without following a link: a
// link swapped in meanwhile cannot lead the walk out of the instance. Not ok when a
// component is missing, a link or not a folder.
Fd open_folder_inside(const std::filesystem::path& instance, const std::filesystem::path& folder) {
    Fd current(::open(instance.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : folder.lexically_relative(instance)) {
        if (!current.ok()) break;
        if (part == "." || part.empty()) continue;
        if (part == "..") return Fd();
        current = Fd(::openat(current.get(), part.c_str(), kFolderFlags));
    }
    return current;
}

// The names in the folder open at `dir`; none when it cannot be read or holds more than
// `limit` entries.
std::optional<std::vector<std::string>> names_in(int dir, std::size_t limit) {
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::nullopt;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return std::nullopt;
    }
    // The copy shares its position with `dir`, which an earlier listing may have moved.
    ::rewinddir(listing);
    std::vector<std::string> out;
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            complete = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (out.size() >= limit) {
            complete = false;
            break;
        }
        out.emplace_back(name);
    }
    ::closedir(listing);
    if (!complete) return std::nullopt;
    return out;
}

// Counts what lies below the folder open at `dir` into `count`; false when that is more
// than kMaxClearedEntries or part of it cannot be looked at.
bool count_below(int dir, std::size_t& count) {
    const auto names = names_in(dir, kMaxClearedEntries);
    if (!names) return false;
    count += names->size();
    if (count > kMaxClearedEntries) return false;
    for (const std::string& name : *names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!S_ISDIR(st.st_mode)) continue;
        const Fd below(::openat(dir, name.c_str(), kFolderFlags));
        if (!below.ok() || !count_below(below.get(), count)) return false;
    }
    return true;
}

// The SHA-1 of the regular file `name` in the folder open at `dir`, opened without following
// a link; none for anything else.
std::optional<std::string> sha1_at(int dir, const std::string& name) {
    const Fd file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.ok()) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    digest::Sha1 sha;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        sha.update(buffer, static_cast<std::size_t>(n));
    }
    return sha.hex();
}

}  // namespace

Status InstanceWriter::remove_if_empty(int parent, int folder, const std::string& name, const std::string& key,
                                       const std::filesystem::path& path) {
    const auto left = names_in(folder, 1);
    if (!left || !left->empty()) return ok_status();
    TW_CHECK(gate("remove " + key + "/"));
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && errno != ENOTEMPTY &&
        errno != EEXIST)
        return fail("Failed to remove " + shown(path) + ": " + os_error_text(errno));
    return ok_status();
}

Status InstanceWriter::clear_below(int dir, const std::string& key, const std::filesystem::path& path) {
    const auto names = names_in(dir, kMaxClearedEntries);
    if (!names) return ok_status();  // what stays goes aside with the folder
    for (const std::string& name : *names) {
        const std::string below = key + "/" + name;
        const std::filesystem::path where = path / name;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const Fd folder(::openat(dir, name.c_str(), kFolderFlags));
            if (!folder.ok()) continue;
            TW_CHECK(clear_below(folder.get(), below, where));
            TW_CHECK(remove_if_empty(dir, folder.get(), name, below, where));
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        const auto before = m_previous.files.find(below);
        if (before == m_previous.files.end() || !before->second.certain) continue;
        const auto digest = sha1_at(dir, name);
        if (!digest || !before->second.matches(*digest)) continue;
        TW_CHECK(gate("remove " + below));
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
            return fail("Failed to remove " + shown(where) + ": " + os_error_text(errno));
    }
    return ok_status();
}

Status InstanceWriter::clear_folder(const std::string& key, const std::filesystem::path& path) {
    // Every step goes through descriptors opened without following a link, from the instance
    // down: neither the folder nor anything below it is reached through one, even one put
    // there meanwhile.
    const Fd parent = open_folder_inside(m_instance, path.parent_path());
    if (!parent.ok()) return ok_status();
    const std::string name = path.filename().string();
    const Fd folder(::openat(parent.get(), name.c_str(), kFolderFlags));
    if (!folder.ok()) return ok_status();
    std::size_t count = 0;
    if (count_below(folder.get(), count)) {
        TW_CHECK(clear_below(folder.get(), key, path));
        TW_CHECK(remove_if_empty(parent.get(), folder.get(), name, key, path));
    }
    for (auto known = m_current.lower_bound(key); known != m_current.end() && known->first.starts_with(key);)
        known = m_current.erase(known);
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ok_status();
    return m_backup.keep(path);
}

Status InstanceWriter::clear_the_way(const std::vector<Planned>& planned) {
    // A user's world and the folder that holds the worlds are never moved.
    auto holds_users_world = [&](const std::string& key) {
        if (key == "saves") return !m_worlds.empty();
        return key.starts_with("saves/") && m_worlds.contains(key.substr(6));
    };
    for (const Planned& p : planned) {
        if (inside_world(p.key, m_worlds)) continue;
        // A file where the new version needs a folder.
        std::filesystem::path current = m_instance;
        std::string key;
        std::size_t start = 0;
        bool cleared = false;
        for (std::size_t slash = p.key.find('/'); slash != std::string::npos && !cleared;
             start = slash + 1, slash = p.key.find('/', start)) {
            const std::string part = p.key.substr(start, slash - start);
            key = key.empty() ? part : key + "/" + part;
            current /= part;
            struct stat st {};
            if (::lstat(current.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) break;
            if (S_ISDIR(st.st_mode)) continue;
            // The new version's own file there: the pack contradicts itself, and the write
            // below says so.
            if (m_ships.contains(key)) break;
            TW_CHECK(clear_file(key, current));
            cleared = true;
        }
        // A folder where the new version needs a file. NB: lstat follows links among the
        // parents, so the way is looked at first: behind a link lies another folder (often
        // outside the instance), which is left alone; the write that follows refuses the link.
        if (!plain_way(m_instance, p.dest)) continue;
        struct stat st {};
        if (::lstat(p.dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !holds_users_world(p.key))
            TW_CHECK(clear_folder(p.key, p.dest));
    }
    return ok_status();
}

Status InstanceWriter::remove_dropped(const std::set<std::string>& shipped) {
    for (const auto& [key, wrote] : m_previous.files) {
        if (shipped.contains(key) || m_written.contains(key)) continue;
        if (inside_world(key, m_worlds)) continue;
        auto dest = safe_join(m_instance, key);
        if (!dest.ok() || *dest == m_instance || !plain_way(m_instance, *dest)) continue;
        struct stat st {};
        if (::lstat(dest->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        bool unchanged = false;
        // An instance from before the installer's own copy cannot tell the pack's files from
        // the user's additions: those go to the backup whatever their content.
        if (wrote.certain && S_ISREG(st.st_mode)) {
            auto digest = digest::sha1_of_file(*dest);
            unchanged = digest.ok() && wrote.matches(*digest);
        }
        if (!unchanged) {
            TW_CHECK(m_backup.keep(*dest));
            continue;
        }
        TW_CHECK(gate("remove " + key));
        if (::unlink(dest->c_str()) != 0 && errno != ENOENT)
            return fail("Failed to remove " + shown(*dest) + ": " + os_error_text(errno));
    }
    return ok_status();
}

}  // namespace tw::install
