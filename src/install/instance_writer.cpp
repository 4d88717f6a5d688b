#include "install/instance_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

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

}  // namespace

Status InstanceWriter::clear_folder(const std::string& key, const std::filesystem::path& path) {
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(path, ec);
    bool whole = !ec;
    for (const std::filesystem::recursive_directory_iterator end; whole && it != end; it.increment(ec)) {
        if (files.size() + folders.size() >= kMaxClearedEntries) whole = false;
        const auto status = it->symlink_status(ec);
        if (ec) whole = false;
        if (!whole) break;
        const std::string below = key + "/" + it->path().lexically_relative(path).generic_string();
        if (std::filesystem::is_directory(status)) folders.emplace_back(below, it->path());
        else if (std::filesystem::is_regular_file(status)) files.emplace_back(below, it->path());
    }
    if (ec) whole = false;
    if (whole) {
        for (const auto& [below, file] : files) {
            if (!earlier_content(below, file)) continue;
            TW_CHECK(gate("remove " + below));
            if (::unlink(file.c_str()) != 0 && errno != ENOENT)
                return fail("Failed to remove " + shown(file) + ": " + os_error_text(errno));
        }
        // Deepest first, the folder itself last: only what is left empty goes.
        folders.emplace_back(key, path);
        std::sort(folders.begin(), folders.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [below, folder] : folders) {
            std::error_code empty_ec;
            if (!std::filesystem::is_empty(folder, empty_ec) || empty_ec) continue;
            TW_CHECK(gate("remove " + below + "/"));
            if (::rmdir(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
                return fail("Failed to remove " + shown(folder) + ": " + os_error_text(errno));
        }
    }
    for (auto known = m_current.lower_bound(key); known != m_current.end() && known->first.starts_with(key);)
        known = m_current.erase(known);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return ok_status();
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
        // A folder where the new version needs a file.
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
