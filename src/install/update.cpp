#include "install/update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "install/index_text.h"
#include "install/instance_lock.h"
#include "install/instance_paths.h"
#include "platform/core/os_error.h"
#include "platform/digest/sha1.h"
#include "platform/fs/atomic_file.h"
#include "platform/json/reader.h"
#include "platform/text/utf8.h"

namespace tw::install {
namespace {

constexpr std::string_view kTarnwickFolder = ".tarnwick";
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

// No link between the instance and `dest`'s folder.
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

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm {};
    ::gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &tm);
    return text;
}

}  // namespace

PreviousInstall read_previous_install(const std::filesystem::path& instance) {
    PreviousInstall out;
    auto document = parse_copy(read_index_copy(instance, kInstalledIndexName));
    out.exact = document.has_value();
    if (!document) document = parse_copy(read_index_copy(instance, kPackIndexName));
    if (!document) return out;
    if (const json::Value* files = files_of(*document))
        for (const json::Value& entry : files->items)
            if (const std::string* path = entry_path(entry)) out.pack_files[*path] = entry_sha1(entry);
    return out;
}

std::set<std::string> existing_worlds(const std::filesystem::path& instance) {
    std::set<std::string> out;
    const auto saves = instance / "saves";
    struct stat st {};
    if (::lstat(saves.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(saves, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) out.insert(it->path().filename().native());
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

Backup::Backup(std::filesystem::path instance) : m_instance(std::move(instance)) {}

Status Backup::keep(const std::filesystem::path& dest) {
    auto failed = [&](const std::string& why) { return fail("Failed to keep a copy of " + shown(dest) + ": " + why); };
    if (m_folder.empty()) {
        const auto root = m_instance / kTarnwickFolder / "backup";
        const std::string stamp = utc_stamp();
        m_folder = root / stamp;
        // Two jobs in one second get folders of their own.
        for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(m_folder)); ++n)
            m_folder = root / (stamp + "-" + std::to_string(n));
    }
    const auto target = m_folder / dest.lexically_relative(m_instance);
    if (Status made = make_folders_inside(m_instance, target.parent_path(), "mkdir "); !made.ok())
        return failed(made.error());
    m_used = true;
    if (::rename(dest.c_str(), target.c_str()) != 0) return failed(os_error_text(errno));
    return ok_status();
}

Status Backup::keep_if_changed(const std::filesystem::path& dest, std::initializer_list<std::string_view> same) {
    struct stat st {};
    if (::lstat(dest.c_str(), &st) != 0) return ok_status();
    if (S_ISDIR(st.st_mode)) return ok_status();  // nothing replaces a folder; its own error follows
    if (S_ISREG(st.st_mode)) {
        auto digest = digest::sha1_of_file(dest);
        if (digest.ok())
            for (std::string_view known : same)
                if (!known.empty() && digest::hex_equal_ignore_case(*digest, known)) return ok_status();
    }
    return keep(dest);
}

Status remove_dropped_files(const std::filesystem::path& instance, const PreviousInstall& previous,
                            const PackManifest& next, Backup& backup) {
    std::set<std::string> listed;
    for (const PackFile& file : next.files) listed.insert(file.path);
    for (const auto& [path, sha1] : previous.pack_files) {
        if (listed.contains(path)) continue;
        auto dest = safe_join(instance, path);
        if (!dest.ok() || *dest == instance || !plain_way(instance, *dest)) continue;
        struct stat st {};
        if (::lstat(dest->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        bool unchanged = false;
        // An instance from before the installer's own copy cannot tell the pack's files from
        // the user's additions: those go to the backup whatever their content.
        if (previous.exact && S_ISREG(st.st_mode) && !sha1.empty()) {
            auto digest = digest::sha1_of_file(*dest);
            unchanged = digest.ok() && digest::hex_equal_ignore_case(*digest, sha1);
        }
        if (unchanged) {
            if (::unlink(dest->c_str()) != 0 && errno != ENOENT)
                return fail("Failed to remove " + shown(*dest) + ": " + os_error_text(errno));
        } else {
            TW_CHECK(backup.keep(*dest));
        }
    }
    return ok_status();
}

Status write_index_copies(const std::filesystem::path& instance, const std::string& index_text,
                          const PreviousInstall& previous) {
    const auto folder = instance / kTarnwickFolder;
    TW_CHECK(make_folders_inside(instance, folder, "Failed to mkdir "));
    InstanceLock lock(instance);

    // The user's additions: what the editor's copy lists beyond the earlier pack index.
    std::vector<json::Value> added;
    std::set<std::string> listed;
    auto next = parse_copy(index_text);
    if (next)
        if (const json::Value* files = files_of(*next))
            for (const json::Value& entry : files->items)
                if (const std::string* path = entry_path(entry)) listed.insert(*path);
    if (previous.exact)
        if (auto editor = parse_copy(read_index_copy(instance, kPackIndexName)))
            if (const json::Value* files = files_of(*editor))
                for (const json::Value& entry : files->items) {
                    const std::string* path = entry_path(entry);
                    if (path == nullptr || previous.pack_files.contains(*path) || listed.contains(*path)) continue;
                    listed.insert(*path);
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
    if (Status written = fs::write_file_atomic(folder / kInstalledIndexName, index_text); !written.ok())
        return fail("Failed to write the pack index copy: " + written.error());
    if (Status written = fs::write_file_atomic(folder / kPackIndexName, editor_text); !written.ok())
        return fail("Failed to write the pack index copy: " + written.error());
    return ok_status();
}

}  // namespace tw::install
