// The game's command line from a version JSON's templates: the placeholder table of one
// launch, the single-pass expansion of "${key}" placeholders, the JVM and game lists of a
// version, and the launcher's own options around them. Nothing here fails or touches disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mc_install/resolved.h"
#include "mojang/rules.h"
#include "mojang/version_json.h"

namespace tw::launch {

// Placeholder key -> value, looked up by exact, case-sensitive key.
using Substitutions = std::map<std::string, std::string, std::less<>>;

// What the placeholder table is built from, besides the installed version.
struct PlayerValues {
    std::string name;          // "Player" when the launch has none
    std::string uuid;          // with dashes; all zeros when the launch has none
    std::string access_token;  // "0" when the launch has none
    std::string user_type;     // "msa" or "legacy"
};

// The public client identifier of the account sign-in (a build setting), given to the
// game as ${clientid}.
std::string_view public_client_id();

// The table of one launch. Besides the game's classic keys it carries
// `library_directory` (the libraries folder of the cache) and `classpath_separator` (":"),
// which current Forge and NeoForge profiles use in their JVM arguments.
Substitutions build_subs(const mc_install::Resolved& resolved, const std::filesystem::path& instance_dir,
                         const PlayerValues& player, std::string_view classpath);

// Expands every "${key}" whose key the table holds, reading left to right once: inserted
// values are never scanned again, unknown or empty keys and unclosed placeholders stay as
// written.
std::string substitute(std::string_view text, const Substitutions& subs);

// Appends the expansion of one argument entry when its rules allow it on `os`.
void push_arg(const mojang::ArgumentEntry& entry, mojang::TargetOs os, const Substitutions& subs,
              std::vector<std::string>& out);

struct ArgLists {
    std::vector<std::string> jvm;
    std::vector<std::string> game;
};

// The version's JVM and game lists: `arguments` when present, else the legacy
// `minecraftArguments` split at Unicode white space before expansion. An empty JVM list
// gets the default library path and class path options.
ArgLists collect_args(const mojang::VersionJson& version, mojang::TargetOs os, const Substitutions& subs);

// The launcher's fixed heap and collector options follow the JVM list (so they win over a
// version's own), then a missing library path goes in front and a missing "-cp" at the
// end, then the main class and the game list.
struct ArgvInputs {
    std::vector<std::string> jvm;
    std::vector<std::string> game;
    std::uint32_t heap_mb = 512;
    std::string natives_dir;
    std::string classpath;
    std::string main_class;
};
std::vector<std::string> assemble_argv(ArgvInputs inputs);

// The command line as shown: the program, a blank, the arguments joined with blanks.
std::string join_command_line(std::string_view program, const std::vector<std::string>& argv);

}  // namespace tw::launch
