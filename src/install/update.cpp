#include "install/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "install/index_text.h"
#include "install/instance_lock.h"
#include "install/instance_paths.h"
#include "install/pack_record.h"
#include "platform/core/os_error.h"
#include "platform/digest/sha1.h"
#include "platform/fs/atomic_file.h"
#include "platform/json/reader.h"
#include "platform/text/utf8.h"

namespace tw::install {
namespace {

constexpr std::size_t kMaxIndexCopyBytes = 64u << 20;

std::string shown(const std::filesystem::path& path) { return text::lossy_path_text(path); }

// A regular file's bytes, never through a link, bounded; none for anything else.
std::optional<std::string> read_index_copy(const std::filesystem::path& instance, std::string_view name) {
    const auto folder = instance / kTarnwickFolder;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return read_small_regular_file(folder / name, kMaxIndexCopyBytes, LastLink::refuse);
}

std::optional<json::Value> parse_copy(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto document = json::parse(*text);
    if (!document.ok() || !document->is_object()) return std::nullopt;
    return std::move(*document);
}

const json::Value* files_of(const json::Value& document) {
    const json::Value* files = last_member(document, "files");
    return files != nullptr && files->is_array() ? files : nullptr;
}

std::string entry_sha1(const json::Value& entry) {
    const json::Value* hashes = last_member(entry, "hashes");
    if (hashes == nullptr) return {};
    const json::Value* sha1 = last_member(*hashes, "sha1");
    return sha1 != nullptr && sha1->is_string() ? sha1->text : std::string();
}

}  // namespace

bool plain_way(const std::filesystem::path& instance, const std::filesystem::path& dest) {
    std::filesystem::path current = instance;
    for (const auto& part : dest.parent_path().lexically_relative(instance)) {
        if (part == ".") continue;
        current /= part;
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

bool same_digest(std::string_view a, std::string_view b) {
    return !a.empty() && !b.empty() && digest::hex_equal_ignore_case(a, b);
}

std::string lower_digest(std::string_view hex) {
    std::string out(hex);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// More files than this in one world is a world someone played, not one a pack just made.
constexpr std::size_t kMaxWorldEntries = 10000;

bool unsupported_entry(const json::Value& entry) {
    const json::Value* env = last_member(entry, "env");
    if (env == nullptr || !env->is_object()) return false;
    const json::Value* client = last_member(*env, "client");
    return client != nullptr && client->is_string() && client->text == "unsupported";
}

// True when every file in the world folder is one the job ships with that content, or one
// an earlier version certainly put there and nobody changed since.
bool holds_only_shipped(const std::filesystem::path& world, const std::string& key_prefix,
                        const std::map<std::string, std::string>& ships, const PreviousInstall& previous) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(world, ec);
    std::size_t seen = 0;
    for (const std::filesystem::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (++seen > kMaxWorldEntries) return false;
        const auto status = it->symlink_status(ec);
        if (ec) return false;
        if (std::filesystem::is_directory(status)) continue;
        if (!std::filesystem::is_regular_file(status)) return false;
        const auto key = key_prefix + it->path().lexically_relative(world).generic_string();
        const auto shipped = ships.find(key);
        const auto before = previous.files.find(key);
        const bool earlier = before != previous.files.end() && before->second.certain;
        if (shipped == ships.end() && !earlier) return false;
        auto digest = digest::sha1_of_file(it->path());
        if (!digest.ok()) return false;
        const bool ours = (shipped != ships.end() && same_digest(*digest, shipped->second)) ||
                          (earlier && before->second.matches(*digest));
        if (!ours) return false;
    }
    return !ec;
}

// Moves `from` to `to` unless something is there already: false then, nothing moved.
Result<bool> move_unless_taken(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) return fail(os_error_text(errno));
    // A file system without the flag: the check and the move are not one step, but only
    // this job writes into its own backup folder.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
    return true;
}

// "name (n).ext" for the n-th copy of one name.
std::filesystem::path numbered(const std::filesystem::path& path, int n) {
    if (n == 1) return path;
    const auto name = path.filename();
    return path.parent_path() /
           (name.stem().native() + " (" + std::to_string(n) + ")" + name.extension().native());
}

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm {};
    ::gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &tm);
    return text;
}


}  // namespace

bool PackWrote::matches(std::string_view digest) const {
    if (same_digest(sha1, digest)) return true;
    for (const std::string& other : also)
        if (same_digest(other, digest)) return true;
    return false;
}

std::vector<std::string> PackWrote::digests() const {
    std::vector<std::string> out;
    if (!sha1.empty()) out.push_back(sha1);
    for (const std::string& other : also)
        if (!other.empty()) out.push_back(other);
    return out;
}

PreviousInstall read_previous_install(const std::filesystem::path& instance) {
    PreviousInstall out;
    const std::optional<PackPaths> recorded = read_pack_paths_record(instance);
    auto document = parse_copy(read_index_copy(instance, kInstalledIndexName));
    out.exact = document.has_value() || recorded.has_value();
    // The editor's copy also lists the user's own mods: it stands for the pack's files only
    // where no record of the installer's says which those are.
    if (!out.exact) document = parse_copy(read_index_copy(instance, kPackIndexName));
    if (document)
        if (const json::Value* files = files_of(*document))
            for (const json::Value& entry : files->items) {
                const std::string* path = entry_path(entry);
                if (path == nullptr) continue;
                const auto key = normal_pack_path(*path);
                out.listed.insert(key.value_or(*path));
                // The client never got it: whatever is at its path is not the pack's.
                if (!key || unsupported_entry(entry)) continue;
                out.files[*key] = PackWrote{.sha1 = entry_sha1(entry), .pack_file = true, .certain = out.exact};
            }
    if (auto record = read_overrides_record(instance))
        for (const auto& [key, sha1] : *record) {
            if (normal_pack_path(key) != key) continue;
            PackWrote& wrote = out.files[key];
            wrote.sha1 = sha1;
            wrote.certain = true;
        }
    if (recorded) {
        // A finished version's record says what it left; an unfinished one's what it (or
        // versions before it that broke off too) may have left.
        auto add = [&](const std::map<std::string, std::set<std::string>>& paths, bool pack_file) {
            for (const auto& [key, digests] : paths) {
                if (normal_pack_path(key) != key) continue;
                if (pack_file) out.listed.insert(key);
                (pack_file ? out.recorded.files : out.recorded.overrides)[key] = digests;
                PackWrote& wrote = out.files[key];
                wrote.certain = true;
                wrote.pack_file = wrote.pack_file || pack_file;
                // A finished record is at least as new as the installer's copy, which is
                // written after it.
                if (recorded->finished && digests.size() == 1) {
                    const std::string& last = *digests.begin();
                    if (!wrote.sha1.empty() && !same_digest(wrote.sha1, last)) wrote.also.insert(wrote.sha1);
                    wrote.sha1 = last;
                    continue;
                }
                for (const std::string& digest : digests)
                    if (!same_digest(digest, wrote.sha1)) wrote.also.insert(digest);
            }
        };
        out.recorded.finished = recorded->finished;
        add(recorded->files, true);
        add(recorded->overrides, false);
    }
    return out;
}

bool inside_world(std::string_view rel, const std::set<std::string>& worlds) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= rel.size() && parts.size() < 3) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        const auto part = rel.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts.size() == 3 && parts[0] == "saves" && worlds.contains(std::string(parts[1]));
}

std::set<std::string> users_worlds(const std::filesystem::path& instance,
                                   const std::map<std::string, std::string>& ships,
                                   const PreviousInstall& previous) {
    std::set<std::string> out;
    const auto saves = instance / "saves";
    struct stat st {};
    if (::lstat(saves.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        const std::string name = it->path().filename().native();
        if (!holds_only_shipped(it->path(), "saves/" + name + "/", ships, previous)) out.insert(name);
    }
    return out;
}

Backup::Backup(std::filesystem::path instance, const WriteGate* gate)
    : m_instance(std::move(instance)), m_gate(gate) {}

Status Backup::keep(const std::filesystem::path& dest) {
    auto failed = [&](const std::string& why) { return fail("Failed to keep a copy of " + shown(dest) + ": " + why); };
    // What lies behind a link among the parents is not the instance's to move.
    if (!plain_way(m_instance, dest)) return failed("a link or a file stands in the way inside the instance");
    if (m_folder.empty()) {
        const auto root = m_instance / kTarnwickFolder / "backup";
        const std::string stamp = utc_stamp();
        m_folder = root / stamp;
        // Two jobs in one second get folders of their own.
        for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(m_folder)); ++n)
            m_folder = root / (stamp + "-" + std::to_string(n));
    }
    const auto rel = dest.lexically_relative(m_instance);
    const auto target = m_folder / rel;
    if (m_gate != nullptr && *m_gate)
        if (Status open = (*m_gate)("keep " + rel.generic_string()); !open.ok()) return failed(open.error());
    if (Status made = make_folders_inside(m_instance, target.parent_path(), "mkdir "); !made.ok())
        return failed(made.error());
    // A copy kept earlier in this job stays as it is: it may be the only one of the user's.
    for (int n = 1; n <= 1000; ++n) {
        auto moved = move_unless_taken(dest, numbered(target, n));
        if (!moved.ok()) return failed(moved.error());
        if (*moved) {
            ++m_kept;
            return ok_status();
        }
    }
    return failed("no free name in " + shown(target.parent_path()));
}

Status Backup::keep_if_changed(const std::filesystem::path& dest, const std::vector<std::string>& same) {
    struct stat st {};
    if (::lstat(dest.c_str(), &st) != 0) return ok_status();
    if (S_ISDIR(st.st_mode)) return ok_status();  // nothing replaces a folder; its own error follows
    if (S_ISREG(st.st_mode)) {
        auto digest = digest::sha1_of_file(dest);
        if (digest.ok())
            for (const std::string& known : same)
                if (same_digest(*digest, known)) return ok_status();
    }
    return keep(dest);
}

Status write_index_copies(const std::filesystem::path& instance, const std::string& index_text,
                          const PreviousInstall& previous, const WriteGate& gate) {
    const auto folder = instance / kTarnwickFolder;
    TW_CHECK(make_folders_inside(instance, folder, "Failed to mkdir "));
    InstanceLock lock(instance);

    // The user's additions: what the editor's copy lists beyond the earlier pack index and
    // the new one, paths compared as the checked join reads them.
    auto key_of = [](const std::string& path) { return normal_pack_path(path).value_or(path); };
    std::vector<json::Value> added;
    std::set<std::string> listed;
    auto next = parse_copy(index_text);
    if (next)
        if (const json::Value* files = files_of(*next))
            for (const json::Value& entry : files->items)
                if (const std::string* path = entry_path(entry)) listed.insert(key_of(*path));
    if (previous.exact)
        if (auto editor = parse_copy(read_index_copy(instance, kPackIndexName)))
            if (const json::Value* files = files_of(*editor))
                for (const json::Value& entry : files->items) {
                    const std::string* path = entry_path(entry);
                    if (path == nullptr) continue;
                    const std::string key = key_of(*path);
                    if (previous.listed.contains(key) || listed.contains(key)) continue;
                    listed.insert(key);
                    added.push_back(entry);
                }

    std::string editor_text = index_text;
    if (!added.empty() && next) {
        json::Value* files = last_member(*next, "files");
        if (files != nullptr && files->is_array()) {
            for (json::Value& entry : added) files->items.push_back(std::move(entry));
            editor_text = write_index_document(*next);
        }
    }
    // The editor's copy first: until the installer's copy changes, a retry still reads the
    // earlier version from it and tells the user's additions from that version's files.
    auto write_copy = [&](std::string_view name, const std::string& text) -> Status {
        if (gate) TW_CHECK(gate("write " + std::string(name)));
        if (Status written = fs::write_file_atomic(folder / name, text); !written.ok())
            return fail("Failed to write the pack index copy: " + written.error());
        return ok_status();
    };
    TW_CHECK(write_copy(kPackIndexName, editor_text));
    return write_copy(kInstalledIndexName, index_text);
}

}  // namespace tw::install
