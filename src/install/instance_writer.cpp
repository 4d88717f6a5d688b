#include "install/instance_writer.h"

#include <sys/stat.h>
#include <unistd.h>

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
                               std::map<std::string, std::string> ships, std::set<std::string> worlds,
                               Backup& backup, const WriteGate* gate)
    : m_instance(std::move(instance)), m_previous(previous), m_ships(std::move(ships)), m_worlds(std::move(worlds)),
      m_backup(backup), m_gate(gate) {}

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
    // A setting whose content the pack did not change since it last put it there, and
    // which the user changed: the change is theirs to keep. (A pack file is put back, after
    // a copy: a reinstall is how a broken mod is repaired.)
    const auto before = m_previous.files.find(key);
    if (override_file && before != m_previous.files.end() && before->second.certain && same_digest(before->second.sha1, sha1) &&
        !(current && same_digest(*current, before->second.sha1)))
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
    if (override_file && step == Step::users) m_record[key] = lower_digest(sha1);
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
        const auto before = m_previous.files.find(key);
        const std::string_view earlier = before != m_previous.files.end() ? std::string_view(before->second.sha1) : "";
        TW_CHECK(m_backup.keep_if_changed(dest, {sha1, earlier, final_sha1(key)}));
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

Status InstanceWriter::gate(std::string_view what) const {
    if (m_gate == nullptr || !*m_gate) return ok_status();
    return (*m_gate)(what);
}

std::uint64_t InstanceWriter::size_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [key, size] : m_sizes) total += size;
    return total;
}

Status InstanceWriter::remove_dropped(const std::set<std::string>& shipped) {
    for (const auto& [key, wrote] : m_previous.files) {
        if (!wrote.pack_file || shipped.contains(key) || m_written.contains(key)) continue;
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
            unchanged = digest.ok() && same_digest(*digest, wrote.sha1);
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
