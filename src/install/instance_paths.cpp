/*
 * Turns the paths a pack supplies into paths inside an instance folder, and chooses, names and
 * creates that folder. Pack paths go through safe_join, which works on the text alone;
 * make_folders_inside then creates the parent folders on disk and refuses links there, so a write
 * needs both steps in that order. For the instance folder, pick_instance_dir looks for one that
 * already records the pack's slug, then tries numbered names, and leaves the making to
 * create_instance_dir. Functions keep no state between calls, so an answer about the disk holds
 * only for the moment it was read.
 */
#include "install/instance_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "install/pack_meta_file.h"
#include "install/pack_record.h"
#include "platform/core/os_error.h"
#include "platform/sanitize/sanitize.h"
#include "platform/text/utf8.h"

namespace tw::install {
namespace {

std::string shown(const std::filesystem::path& path) { return text::lossy_path_text(path); }

bool is_parent_component(std::string_view component) { return component == ".."; }

// The launcher's own records (the game lock, what the pack wrote, the backups) live in this
// folder of the instance: never a pack's to write, nor the editor's to remove.
bool is_records_folder(std::string_view first_component) { return first_component == kTarnwickFolder; }

// The first `count` components of `rel` at most, empty and "." components dropped.
std::vector<std::string_view> leading_components(std::string_view rel, std::size_t count) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The bound is inclusive so that the text after the last "/" is handled by the same steps. For
    // "a/b" (size 3) start goes 0, 2, 4 and the loop ends; a trailing "/" gives one empty
    // component, which is dropped.
    while (start <= rel.size() && out.size() < count) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        const std::string_view component = rel.substr(start, end - start);
        start = end + 1;
        if (!component.empty() && component != ".") out.push_back(component);
    }
    return out;
}

// The path's components below `root`, when `path` lies lexically inside it.
std::optional<std::vector<std::string>> components_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& path) {
    // The comparison is on text, so trailing slashes of the root are dropped first: "/x/" and "/x"
    // must accept the same paths. A root of "/" keeps its only character.
    std::string base = root.native();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string& full = path.native();
    if (!full.starts_with(base)) return std::nullopt;
    std::string_view rest = std::string_view(full).substr(base.size());
    // A shared prefix is not enough: with base "/inst", the path "/inst2/mods" leaves "2/mods",
    // which belongs to a sibling folder. Base "/" is exempt because the prefix has already taken
    // the slash.
    if (!rest.empty() && rest.front() != '/' && base != "/") return std::nullopt;
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const auto component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        // A ".." could lead out of the root again although the prefix matched, so the path counts
        // as not inside.
        if (component == "..") return std::nullopt;
        out.emplace_back(component);
    }
    return out;
}

}  // namespace

// Builds the result one component at a time, so "mods//./a.jar" becomes root/mods/a.jar. An empty
// or "." path succeeds and returns the root itself; a caller that needs a file has to test for
// that, as install_pack_file does. Links on disk are not looked at here.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view rel) {
    if (!rel.empty() && rel.front() == '/')
        return fail("Refusing absolute path in pack: " + text::lossy_utf8(rel));
    std::filesystem::path joined = root;
    std::size_t start = 0;
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        const std::string_view component = rel.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        // A NUL would cut the name short at the system call; refuse it with the other traps.
        if (is_parent_component(component) || component.find('\0') != std::string_view::npos)
            return fail("Refusing unsafe path component in pack: " + text::lossy_utf8(rel));
        // One file of a pack's there can lock the user out of the instance.
        if (joined == root && is_records_folder(component))
            return fail("Refusing path in pack inside the instance's " + std::string(kTarnwickFolder) +
                        " folder, which holds the launcher's own records: " + text::lossy_utf8(rel));
        // After the first append joined differs from root, so the records folder is refused only
        // as the first real component. The component is neither empty nor contains "/", so the
        // append can't replace the root the way an absolute path would.
        joined /= std::string(component);
    }
    return joined;
}

// Two components are fetched because the metadata file name counts only when it is the whole path;
// the same name with something below it is not that file. The records folder counts with whatever
// follows it.
bool names_launcher_records(std::string_view rel) {
    const auto first = leading_components(rel, 2);
    if (first.empty()) return false;
    if (is_records_folder(first.front())) return true;
    return first.size() == 1 && first.front() == kPackMetaFileName;
}

// Joining onto an empty root leaves a clean relative path, so "./mods//a.jar" and "mods/a.jar"
// give one key for the installer's maps and sets. Paths that safe_join refuses, and those that
// name the root itself, give nullopt.
std::optional<std::string> normal_pack_path(std::string_view rel) {
    auto joined = safe_join(std::filesystem::path(), rel);
    if (!joined.ok() || joined->empty()) return std::nullopt;
    return joined->generic_string();
}

// Walks down from the root one folder at a time, because creating the whole chain in one call
// would follow a link in the middle of it. The root itself is neither made nor checked; a folder
// equal to the root leaves nothing to do and succeeds.
Status make_folders_inside(const std::filesystem::path& root, const std::filesystem::path& folder,
                           std::string_view mkdir_prefix) {
    auto below = components_below(root, folder);
    if (!below) return fail(std::string(mkdir_prefix) + shown(folder) + ": not inside " + shown(root));
    std::filesystem::path current = root;
    for (const auto& name : *below) {
        current /= name;
        struct stat st {};
        // lstat describes a link itself rather than its target, which the link check below depends
        // on.
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return fail(std::string(mkdir_prefix) + shown(current) + ": " + os_error_text(errno));
            // A folder made just now needs no type check. On EEXIST another process was faster,
            // and the checks below must see what it put there.
            if (::mkdir(current.c_str(), 0777) == 0) continue;
            if (errno != EEXIST)
                return fail(std::string(mkdir_prefix) + shown(current) + ": " + os_error_text(errno));
            // Made by someone else meanwhile: look at what it is.
            if (::lstat(current.c_str(), &st) != 0)
                return fail(std::string(mkdir_prefix) + shown(current) + ": " + os_error_text(errno));
        }
        if (S_ISLNK(st.st_mode))
            return fail("Refusing to follow a link inside the instance: " + shown(current));
        if (!S_ISDIR(st.st_mode))
            return fail(std::string(mkdir_prefix) + shown(current) + ": " + os_error_text(ENOTDIR));
    }
    return ok_status();
}

// Gives "{name} ({slug})", or the slug alone when the name is empty after sanitizing or the slug
// leaves no room for it. When the result would be too long the name is cut, not the slug, so packs
// of the same name stay apart.
Result<std::string> instance_folder_name(std::string_view slug, std::string_view pack_name) {
    const std::string safe_slug = sanitize::sanitize_filename(slug);
    const std::string safe_name = sanitize::sanitize_filename(pack_name);
    std::string folder = safe_slug;
    const std::string suffix = " (" + safe_slug + ")";
    // The strict "<" keeps the unsigned subtraction below from wrapping and leaves at least one
    // byte. A 3-byte slug makes a 6-byte suffix, so the name may use kMaxComponentBytes - 6.
    if (!safe_name.empty() && suffix.size() < sanitize::kMaxComponentBytes) {
        const auto room = sanitize::kMaxComponentBytes - suffix.size();
        const auto name = sanitize::cut_at_char_boundary(safe_name, room);
        if (!name.empty()) folder = std::string(name) + suffix;
    }
    if (folder.empty() || folder == "." || folder == "..")
        return fail("refusing instance folder name \"" + folder + "\"");
    return folder;
}

// Names and makes the folder in one step. A directory that is already there is accepted without
// asking which pack it belongs to; that question is answered by pick_instance_dir.
Result<std::filesystem::path> build_instance_dir(const std::filesystem::path& instances_root,
                                                 std::string_view slug, std::string_view pack_name) {
    auto name = instance_folder_name(slug, pack_name);
    if (!name.ok()) return fail("mkdir instance: " + name.error());
    const std::filesystem::path folder = instances_root / *name;
    // One component directly under the root, whatever the texts held.
    if (name->find('/') != std::string::npos || folder.filename() != *name)
        return fail("mkdir instance: refusing instance folder name \"" + *name + "\"");
    std::error_code ec;
    std::filesystem::create_directories(instances_root, ec);
    if (ec) return fail("mkdir instance: " + os_error_text(ec));
    struct stat st {};
    // mkdir comes first and the look at what exists second, so no gap opens between a check and
    // the creation.
    if (::mkdir(folder.c_str(), 0777) != 0) {
        if (errno != EEXIST) return fail("mkdir instance: " + os_error_text(errno));
        if (::lstat(folder.c_str(), &st) != 0) return fail("mkdir instance: " + os_error_text(errno));
        if (S_ISLNK(st.st_mode))
            return fail("mkdir instance: refusing to follow the link " + shown(folder));
        if (!S_ISDIR(st.st_mode)) return fail("mkdir instance: " + os_error_text(EEXIST));
    }
    return folder;
}

namespace {

// free is a missing or empty folder, and taken makes the caller try the next name. refused is a
// link or something other than a directory.
enum class FolderUse { free, same_pack, taken, refused };

// Asks the strongest evidence first: the slug in the metadata, then the owner marker, then whether
// metadata exists at all, then whether the folder is empty. The text in why is set only for
// refused.
FolderUse folder_use(const std::filesystem::path& folder, std::string_view slug, std::string* why) {
    struct stat st {};
    // A path that can't be examined for another reason than being absent counts as taken, so it is
    // passed over rather than written to.
    if (::lstat(folder.c_str(), &st) != 0) return errno == ENOENT ? FolderUse::free : FolderUse::taken;
    if (S_ISLNK(st.st_mode)) {
        *why = "mkdir instance: refusing to follow the link " + shown(folder);
        return FolderUse::refused;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = "mkdir instance: " + os_error_text(EEXIST);
        return FolderUse::refused;
    }
    const PackMetaOwner owner = read_pack_meta_owner(folder);
    if (owner.installed_slug) return owner.installed_slug == slug ? FolderUse::same_pack : FolderUse::taken;
    // Begun by an install that did not finish, or one whose metadata file was damaged
    // since: the installer's own marker still says whose folder it is.
    if (auto marked = read_owner_marker(folder)) return *marked == slug ? FolderUse::same_pack : FolderUse::taken;
    if (owner.present) return FolderUse::taken;
    // Without any record only an empty folder may be used; a failure to list it counts as taken.
    std::error_code ec;
    const bool empty = std::filesystem::is_empty(folder, ec);
    return !ec && empty ? FolderUse::free : FolderUse::taken;
}

// More instances of one name than this is no longer a collision but a loop.
constexpr int kMaxSuffix = 1000;
// Folders looked at for the pack's own; an instances root holds far fewer.
constexpr std::size_t kMaxFolders = 20000;

// The n-th name of a pack's folder: "{name}", "{name} 2", "{name} 3", ...
std::string nth_name(const std::string& name, int n) {
    if (n == 1) return name;
    const std::string suffix = " " + std::to_string(n);
    // The name gives way to the number: for n = 12 the suffix " 12" takes 3 bytes and the name is
    // cut to kMaxComponentBytes - 3 at most.
    return std::string(sanitize::cut_at_char_boundary(name, sanitize::kMaxComponentBytes - suffix.size())) + suffix;
}

// The folder that an earlier install of the pack (finished or not) made, found by the slug
// it recorded whatever the folder is called: a pack that changed its name keeps its folder.
// Finished installs come before unfinished ones, then the pack's own names in their order,
// then the rest by name.
std::optional<std::filesystem::path> pack_folder(const std::filesystem::path& instances_root, std::string_view slug,
                                                 const std::string& name) {
    // The defaulted comparison goes through the fields in the order they are declared, so that
    // order is the preference itself. A finished install under a foreign name {0, 1001, "z"} beats
    // an unfinished one {1, 1, "a"}.
    struct Found {
        int rank;
        int position;
        std::string name;
        auto operator<=>(const Found&) const = default;
    };
    std::optional<Found> best;
    std::error_code ec;
    std::size_t seen = 0;
    // An instances root that doesn't exist yet sets ec, so the loop is skipped and no folder is
    // found. An error midway ends the search with the best candidate so far.
    for (std::filesystem::directory_iterator it(instances_root, ec), end; !ec && it != end && seen < kMaxFolders;
         it.increment(ec), ++seen) {
        std::error_code entry_ec;
        // is_directory follows links, so links have to be ruled out first.
        if (it->is_symlink(entry_ec) || !it->is_directory(entry_ec)) continue;
        const auto& folder = it->path();
        int rank = 0;
        const PackMetaOwner owner = read_pack_meta_owner(folder);
        if (owner.installed_slug) {
            if (owner.installed_slug != slug) continue;
        } else {
            // No finished install's metadata (none yet, or a damaged file): the marker.
            if (read_owner_marker(folder) != slug) continue;
            rank = 1;
        }
        const std::string found = folder.filename().native();
        // Starts one past the last numbered name, which ranks folders with any other name behind
        // all of those.
        int position = kMaxSuffix + 1;
        for (int n = 1; n <= kMaxSuffix && position > kMaxSuffix; ++n)
            if (nth_name(name, n) == found) position = n;
        const Found candidate{.rank = rank, .position = position, .name = found};
        if (!best || candidate < *best) best = candidate;
    }
    if (!best) return std::nullopt;
    return instances_root / best->name;
}

}  // namespace

// The two flags steer run_install: update makes it lock the folder early and read the previous
// install, while exists makes it sweep old temporaries and create_instance_dir do nothing.
Result<InstanceChoice> pick_instance_dir(const std::filesystem::path& instances_root, std::string_view slug,
                                         std::string_view pack_name) {
    auto name = instance_folder_name(slug, pack_name);
    if (!name.ok()) return fail("mkdir instance: " + name.error());
    if (name->find('/') != std::string::npos || std::filesystem::path(*name).filename() != *name)
        return fail("mkdir instance: refusing instance folder name \"" + *name + "\"");
    if (auto own = pack_folder(instances_root, slug, *name))
        return InstanceChoice{.folder = *own, .exists = true, .update = true};
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const auto folder = instances_root / nth_name(*name, n);
        std::string why;
        switch (folder_use(folder, slug, &why)) {
        case FolderUse::free:
            return InstanceChoice{.folder = folder, .exists = std::filesystem::exists(folder), .update = false};
        // Can still occur after the search above found nothing, since that stops at kMaxFolders or
        // at a read error.
        case FolderUse::same_pack: return InstanceChoice{.folder = folder, .exists = true, .update = true};
        case FolderUse::refused:
            // Only the plain name reports its refusal; a link or file at a numbered name is
            // skipped like a taken one.
            if (n == 1) return fail(std::move(why));
            break;
        case FolderUse::taken: break;
        }
    }
    return fail("mkdir instance: no free folder name for \"" + *name + "\"");
}

Status create_instance_dir(const std::filesystem::path& instances_root, const InstanceChoice& choice) {
    if (choice.exists) return ok_status();
    std::error_code ec;
    std::filesystem::create_directories(instances_root, ec);
    if (ec) return fail("mkdir instance: " + os_error_text(ec));
    if (::mkdir(choice.folder.c_str(), 0777) == 0) return ok_status();
    // Saved at once because the lstat below may overwrite errno, and the final message must report
    // the mkdir failure.
    const int code = errno;
    struct stat st {};
    // Made meanwhile by another job of the same pack, which picked the same free name.
    if (code == EEXIST && ::lstat(choice.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok_status();
    return fail("mkdir instance: " + os_error_text(code));
}

// Returns the whole content or nullopt, never a shortened text: a failed open, a file that isn't
// regular, a read error and a file over the limit all look the same to the caller.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit,
                                                   LastLink last_link) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check
    // below then rejects it.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (last_link == LastLink::refuse ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checked through the open descriptor, so the file examined is the one that gets read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16 * 1024];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The limit is inclusive and tested before the append: with a limit of 100, 100 bytes pass
        // and 101 give nullopt. The test for a negative count must come first, since the cast
        // would turn it into a huge number.
        if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > limit) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

}  // namespace tw::install
