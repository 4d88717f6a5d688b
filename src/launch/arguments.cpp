/*
 * Turns a version's argument templates into the argument list of the Java process. build_subs
 * fills the placeholder table, collect_args picks the version's lists and expands them through
 * push_arg and substitute, and assemble_argv puts the launcher's options, the main class and the
 * game arguments behind the JVM list. The functions share no changing state: the table links them,
 * and it must hold natives_directory and classpath before collect_args runs. Library path and
 * class path are ensured twice, once for an empty version list and once over the finished JVM
 * options.
 */
#include "launch/arguments.h"

#include <algorithm>
#include <utility>

#include "platform/endpoints/client_id.h"
#include "platform/text/utf8.h"

namespace tw::launch {

namespace {

constexpr std::string_view kLibraryPathOption = "-Djava.library.path=";

// A dashed UUID of 36 characters has four dashes and comes out as 32 characters; text without
// dashes passes through unchanged.
std::string without_dashes(std::string_view uuid) {
    std::string out;
    out.reserve(uuid.size());
    for (char c : uuid)
        if (c != '-') out.push_back(c);
    return out;
}

bool starts_with_library_path(const std::string& arg) { return arg.starts_with(kLibraryPathOption); }

}  // namespace

std::string_view public_client_id() { return endpoints::ms_client_id(); }

Substitutions build_subs(const mc_install::Resolved& resolved, const std::filesystem::path& instance_dir,
                         const PlayerValues& player, std::string_view classpath) {
    // One text serves both asset keys. The path must not end in a slash: /cache/assets gives
    // /cache/libraries below, but for /cache/assets/ parent_path would only drop the slash.
    const std::string assets = text::lossy_path_text(resolved.assets_dir);
    // The libraries folder sits beside the assets folder in the cache root; deriving it
    // from the installed version keeps it right for whatever cache the install used.
    const std::string libraries = text::lossy_path_text(resolved.assets_dir.parent_path() / "libraries");
    return Substitutions{
        {"auth_player_name", player.name},
        {"version_name", resolved.version.id},
        {"game_directory", text::lossy_path_text(instance_dir)},
        {"assets_root", assets},
        {"game_assets", assets},
        {"assets_index_name", resolved.asset_index_id},
        {"auth_uuid", without_dashes(player.uuid)},
        {"auth_access_token", player.access_token},
        {"clientid", std::string(public_client_id())},
        {"auth_xuid", "0"},
        {"user_type", player.user_type},
        {"version_type", resolved.version.type.value_or("release")},
        {"natives_directory", text::lossy_path_text(resolved.natives_dir)},
        {"classpath", std::string(classpath)},
        {"launcher_name", "TarnwickLauncher"},
        {"launcher_version", "0.1.0"},
        {"user_properties", "{}"},
        {"resolution_width", "1280"},
        {"resolution_height", "720"},
        {"library_directory", libraries},
        {"classpath_separator", ":"},
    };
}

std::string substitute(std::string_view text, const Substitutions& subs) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The length test comes before the look at the next character, so a "$" at the very end is
        // copied as plain text.
        const bool opens = text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{';
        if (!opens) {
            out.push_back(text[i++]);
            continue;
        }
        const std::size_t close = text.find('}', i + 2);
        if (close == std::string_view::npos) {
            // NB: no closing brace anywhere after this point, so the rest is copied as is.
            out.push_back(text[i++]);
            continue;
        }
        // For "${auth_uuid}/x" the brace closes at index 11, the key is the 9 characters from
        // index 2, and reading goes on at 12. The first "}" always ends the key, so "${a${b}" asks
        // for the key "a${b" and, when that is unknown, is copied whole.
        const std::string_view key = text.substr(i + 2, close - (i + 2));
        const auto found = subs.find(key);
        if (found != subs.end())
            out += found->second;
        else
            out.append(text.substr(i, close + 1 - i));
        i = close + 1;
    }
    return out;
}

void push_arg(const mojang::ArgumentEntry& entry, mojang::TargetOs os, const Substitutions& subs,
              std::vector<std::string>& out) {
    if (const auto* plain = std::get_if<std::string>(&entry)) {
        out.push_back(substitute(*plain, subs));
        return;
    }
    const auto& conditional = std::get<mojang::ConditionalArg>(entry);
    if (!mojang::rules_allow(conditional.rules, os)) return;
    // One allowed entry can add several arguments; each value is expanded by itself and never
    // split, so blanks in an inserted path do no harm.
    for (const std::string& value : mojang::argument_values(conditional.value))
        out.push_back(substitute(value, subs));
}

ArgLists collect_args(const mojang::VersionJson& version, mojang::TargetOs os, const Substitutions& subs) {
    ArgLists lists;
    if (version.arguments) {
        for (const auto& entry : version.arguments->jvm) push_arg(entry, os, subs, lists.jvm);
        for (const auto& entry : version.arguments->game) push_arg(entry, os, subs, lists.game);
    } else if (version.minecraftArguments) {
        // Split first, expand after: a folder or player name with blanks stays one argument.
        for (std::string_view piece : text::split_unicode_whitespace(*version.minecraftArguments))
            lists.game.push_back(substitute(piece, subs));
    }
    // This covers the legacy form, which has no JVM list, and also an `arguments` object whose JVM
    // entries were all ruled out for this system.
    if (lists.jvm.empty()) {
        // The lookup does not test for a missing key, so a table made without build_subs must
        // still carry both keys used here.
        const auto value = [&](std::string_view key) { return subs.find(key)->second; };
        lists.jvm.push_back(std::string(kLibraryPathOption) + value("natives_directory"));
        lists.jvm.push_back("-cp");
        lists.jvm.push_back(value("classpath"));
    }
    return lists;
}

std::vector<std::string> assemble_argv(ArgvInputs inputs) {
    std::vector<std::string> argv = std::move(inputs.jvm);
    argv.push_back("-Xmx" + std::to_string(inputs.heap_mb) + "m");
    // The starting heap is capped at 2048 MiB and never exceeds the maximum: 4096 gives -Xmx4096m
    // with -Xms2048m, 1024 gives 1024 for both.
    argv.push_back("-Xms" + std::to_string(std::min<std::uint32_t>(inputs.heap_mb, 2048)) + "m");
    argv.push_back("-XX:+UnlockExperimentalVMOptions");
    argv.push_back("-XX:+UseG1GC");
    argv.push_back("-Dminecraft.launcher.brand=tarnwick");
    argv.push_back("-Dminecraft.launcher.version=0.1.0");

    if (std::none_of(argv.begin(), argv.end(), starts_with_library_path))
        argv.insert(argv.begin(), std::string(kLibraryPathOption) + inputs.natives_dir);
    // NB: only the exact element "-cp" counts; "-classpath" or "--class-path" do not.
    if (std::find(argv.begin(), argv.end(), "-cp") == argv.end()) {
        argv.push_back("-cp");
        argv.push_back(std::move(inputs.classpath));
    }
    // Java takes the first argument that is not an option as the main class and passes the rest to
    // the game, so every JVM option has to be in place before this.
    argv.push_back(std::move(inputs.main_class));
    for (std::string& arg : inputs.game) argv.push_back(std::move(arg));
    return argv;
}

// For display only: nothing is quoted, so an argument with a blank looks like two. The process
// itself is started from the list.
std::string join_command_line(std::string_view program, const std::vector<std::string>& argv) {
    std::string line(program);
    for (const std::string& arg : argv) {
        line.push_back(' ');
        line += arg;
    }
    return line;
}

}  // namespace tw::launch
