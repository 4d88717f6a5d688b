/*
 * Builds a new instance on disk from a name, a game version and a loader. create_vanilla_instance
 * first settles the instances root, the loader id and, for Fabric or Quilt without a given
 * version, a loader version asked over the network. Only then does it claim the folder with mkdir
 * and write the pack metadata and the index into it, so a refused loader or a failed lookup leaves
 * no instance folder behind. The loader is recorded in the metadata, not in the index.
 */
#include "editor/create.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "commands/host.h"
#include "editor/index_file.h"
#include "editor/unicode_case.h"
#include "fabric/loader_list.h"
#include "install/pack_meta_file.h"
#include "mojang/http.h"
#include "platform/core/os_error.h"
#include "platform/runtime/runtime.h"
#include "platform/sanitize/sanitize.h"
#include "platform/text/utf8.h"
#include "quilt/quilt.h"

namespace tw::editor {

namespace fs = std::filesystem;

namespace {

// A version given by the caller is returned as it stands, without a lookup, even for vanilla; an
// empty one counts as not given. The last branch takes the loader to be quilt, so the caller must
// have refused other ids before.
Result<std::optional<std::string>> choose_loader_version(const CreateVanillaOptions& options,
                                                         const std::string& loader_id, const Services& services) {
    if (options.loader_version && !options.loader_version->empty()) return options.loader_version;
    if (loader_id == "vanilla") return std::optional<std::string>();
    auto client = mojang::http_with_timeout(services.timeout);
    if (!client.ok()) return fail("http client: " + client.error());
    if (loader_id == "fabric") {
        TW_TRY(version, fabric::pick_stable_loader(*client, options.mc_version, services.fabric_meta));
        return std::optional<std::string>(std::move(version));
    }
    TW_TRY(version, quilt::pick_latest_loader(*client, options.mc_version, services.quilt_meta));
    return std::optional<std::string>(std::move(version));
}

// The slug joins loader and game version, as in "fabric-1.20.1". The loader's own key is written
// for fabric and quilt alone, so a version given for vanilla is not recorded.
nlohmann::json pack_meta(std::string_view display_name, const std::string& loader_id, std::string_view mc_version,
                         const std::optional<std::string>& loader_version) {
    nlohmann::json meta = nlohmann::json::object();
    meta["slug"] = loader_id + "-" + std::string(mc_version);
    meta["title"] = display_name;
    meta["minecraft"] = mc_version;
    meta["format_version"] = 1;
    meta["installed_at"] = install::installed_at_now();
    if (loader_id == "fabric" || loader_id == "quilt") meta[loader_id] = loader_version.value_or("");
    return meta;
}

}  // namespace

std::string instance_folder_name(std::string_view display_name, std::string_view loader_id,
                                 std::string_view mc_version) {
    const std::string clean = sanitize::sanitize_filename(display_name);
    if (clean.empty()) return sanitize::sanitize_filename(std::string(loader_id) + "-" + std::string(mc_version));
    // The sanitiser fits the name alone in one component; the suffix must fit too.
    const std::string suffix = " (" + std::string(loader_id) + ")";
    // For fabric the suffix " (fabric)" takes 9 bytes, so the name keeps at most
    // kMaxComponentBytes - 9. The sizes are unsigned, so the suffix must stay shorter than the
    // limit or the subtraction wraps. Cutting at a character boundary keeps a multi-byte character
    // from being split.
    return std::string(sanitize::cut_at_char_boundary(clean, sanitize::kMaxComponentBytes - suffix.size())) + suffix;
}

nlohmann::json new_instance_index(std::string_view display_name, std::string_view mc_version) {
    nlohmann::json index = nlohmann::json::object();
    index["formatVersion"] = 1;
    index["game"] = "minecraft";
    index["versionId"] = "1.0.0";
    index["name"] = display_name;
    index["files"] = nlohmann::json::array();
    // The double braces give an object with one member, not an array: nlohmann reads a list of
    // pairs that each start with a string as members.
    index["dependencies"] = {{"minecraft", mc_version}};
    return index;
}

Result<CreateVanillaReport> create_vanilla_instance(const CreateVanillaOptions& options, const Services& services) {
    const fs::path base = commands::default_instance_dir_path();
    // A root that already exists is no error for create_directories, so this step passes unchanged
    // on later creations.
    auto made_base = runtime::run_blocking([&]() -> Status {
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) return fail(os_error_text(ec));
        return ok_status();
    });
    if (!made_base.ok()) return fail("mkdir base: " + made_base.error());

    // Only an absent loader becomes vanilla; an empty string stays empty and is refused by the
    // next check.
    const std::string loader_id = to_lower_unicode(options.loader.value_or("vanilla"));
    if (loader_id != "vanilla" && loader_id != "fabric" && loader_id != "quilt")
        return fail("Loader '" + loader_id +
                    "' not supported in instance creator — Forge / NeoForge packs come from Browse for now.");
    TW_TRY(loader_version, choose_loader_version(options, loader_id, services));

    std::string display_name(text::trim_unicode(options.name));
    if (display_name.empty()) display_name = capitalize(loader_id) + " " + options.mc_version;
    const fs::path folder = base / instance_folder_name(display_name, loader_id, options.mc_version);

    // NB: a plain mkdir of the last component settles "already exists" in one step, so two
    // creations of the same name cannot both take the folder; lstat first also catches a
    // dangling link standing there.
    struct stat existing {};
    const std::string shown = text::lossy_path_text(folder);
    if (::lstat(folder.c_str(), &existing) == 0) return fail("Instance folder already exists: " + shown);
    if (::mkdir(folder.c_str(), 0777) != 0) {
        if (errno == EEXIST) return fail("Instance folder already exists: " + shown);
        return fail("mkdir instance: " + os_error_text(errno));
    }
    ::mkdir((folder / "mods").c_str(), 0777);
    ::mkdir((folder / ".tarnwick").c_str(), 0777);

    const nlohmann::json meta = pack_meta(display_name, loader_id, options.mc_version, loader_version);
    if (Status written = install::write_pack_meta_file(folder, meta); !written.ok())
        return fail("write pack meta: " + written.error());
    (void)save_manifest(folder, new_instance_index(display_name, options.mc_version));

    CreateVanillaReport report{.instance_path = folder.string(),
                               .pack_name = display_name,
                               .minecraft_version = options.mc_version};
    // The loader id is tested again because choose_loader_version hands back a given version for
    // vanilla too. Fabric with version 0.15.0 is reported as "fabric 0.15.0".
    if (loader_version && loader_id != "vanilla") report.loader = loader_id + " " + *loader_version;
    return report;
}

Result<CreateVanillaReport> create_vanilla_instance(const CreateVanillaOptions& options) {
    return create_vanilla_instance(options, default_services());
}

}  // namespace tw::editor
