/*
 * Runs a launch from the checked folder to the registered process. The folder is reserved first,
 * then the pack metadata decides which game version is installed and which loader is layered on
 * it, and the resulting version supplies the class path, arguments and main class. The Console
 * carries the progress lines and masks the access token in them. The reservation is held
 * throughout and moves to the session registry together with the started process, so its lock
 * descriptor must be passed to the process before that move.
 */
#include "launch/launch.h"

#include <utility>

#include "platform/process/process.h"
#include "platform/text/utf8.h"

namespace tw::launch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMissingVersion =
    "Instance is missing the Minecraft version in tarnwick-pack.json — re-install the pack or create a "
    "fresh vanilla instance.";
constexpr std::string_view kZeroUuid = "00000000-0000-0000-0000-000000000000";

// Options may carry an empty string instead of no value; both count as absent wherever this is
// used.
bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

std::string display_name(const mojang::PackMeta& meta, const fs::path& folder) {
    if (meta.title) return *meta.title;
    return text::lossy_path_text(folder.filename());
}

std::string join_classpath(const std::vector<fs::path>& entries) {
    std::string out;
    for (const fs::path& entry : entries) {
        if (!out.empty()) out.push_back(':');
        out += text::lossy_path_text(entry);
    }
    return out;
}

std::string unavailable(std::string_view step) { return std::string(step) + " support is not available in this build"; }

// Everything the launch says or answers goes through here, so the access token reaches
// the game's command line and nothing else.
class Console {
public:
    // The event sink and the session id are borrowed, so both must outlive the console; the secret
    // is its own copy. An empty secret turns masking off.
    Console(EventSink& events, std::string_view session_id, std::string secret)
        : m_events(events), m_session_id(session_id), m_secret(std::move(secret)) {}

    void say(std::string_view line) const {
        emit_log(m_events, m_session_id, LogKind::System, mask_secret(line, m_secret));
    }
    // A line that is already masked (masking twice could touch the asterisks themselves).
    void say_masked(std::string_view line) const { emit_log(m_events, m_session_id, LogKind::System, line); }

    // Prefix and cause are joined before masking, so the whole error text is covered, including
    // what an installer or the system reported.
    Error failure(std::string_view prefix, std::string_view cause) const {
        return fail(mask_secret(std::string(prefix) + std::string(cause), m_secret));
    }

    const std::string& secret() const { return m_secret; }

private:
    EventSink& m_events;
    std::string_view m_session_id;
    std::string m_secret;
};

// Layers the one loader the pack names, in the order fabric, forge, neoforge, quilt (not
// the label's order): a pack naming two loaders shows one and installs the other.
Result<mc_install::Resolved> layer_loader(mc_install::Resolved resolved, const mojang::PackMeta& meta,
                                          const std::string& game_version, const std::string& java,
                                          std::string_view session_id, EventSink& events, const InstallSteps& steps,
                                          const Console& console) {
    if (meta.fabric) {
        console.say("Layering Fabric loader " + *meta.fabric + " on top of MC " + game_version + "…");
        if (!steps.ensure_fabric) return console.failure("fabric install: ", unavailable("Fabric"));
        // `resolved` is moved into the step, so it must not be used again after this call; both
        // outcomes below return at once. The same holds for the other loaders.
        auto layered = steps.ensure_fabric(events, session_id, game_version, *meta.fabric, std::move(resolved));
        if (!layered) return console.failure("fabric install: ", layered.error());
        return layered;
    }
    if (meta.forge) {
        console.say("Layering Forge " + *meta.forge + " on top of MC " + game_version +
                    " (installer may take ~30 s the first time)…");
        if (!steps.ensure_forge) return console.failure("forge install: ", unavailable("Forge"));
        // The Java chosen for the game is also given to this step and to the NeoForge one; the
        // Fabric and Quilt steps do not take it.
        auto layered = steps.ensure_forge(events, session_id, game_version, *meta.forge, java, std::move(resolved));
        if (!layered) return console.failure("forge install: ", layered.error());
        return layered;
    }
    if (meta.neoforge) {
        console.say("Layering NeoForge " + *meta.neoforge + " on top of MC " + game_version +
                    " (installer may take ~30 s the first time)…");
        if (!steps.ensure_neoforge) return console.failure("neoforge install: ", unavailable("NeoForge"));
        auto layered = steps.ensure_neoforge(events, session_id, *meta.neoforge, java, std::move(resolved));
        if (!layered) return console.failure("neoforge install: ", layered.error());
        return layered;
    }
    if (meta.quilt) {
        console.say("Layering Quilt loader " + *meta.quilt + " on top of MC " + game_version + "…");
        if (!steps.ensure_quilt) return console.failure("quilt install: ", unavailable("Quilt"));
        auto layered = steps.ensure_quilt(events, session_id, game_version, *meta.quilt, std::move(resolved));
        if (!layered) return console.failure("quilt install: ", layered.error());
        return layered;
    }
    // Without a loader the vanilla installation goes back unchanged.
    return resolved;
}

}  // namespace

Result<LaunchReport> launch_instance(const LaunchOptions& options, EventSink& events, const InstallSteps& steps) {
    const std::string& session_id = options.session_id;

    // The resolved folder, not the path from the options, is used from here on: for the depth
    // check, the reservation, the metadata and the working directory.
    TW_TRY(folder, safe_instance_path(options.instance_path));
    TW_CHECK(check_instance_depth(folder));
    // The id stays reserved from here until the game is handed over; every early return
    // below frees it again.
    TW_TRY(reservation, reserve_session(session_id, folder));

    // Resolved once, so the loader step, the shown command and the started process all name the
    // same Java.
    const std::string java = resolve_java(options.java_path);
    const std::uint32_t heap = heap_mb(options.ram_mb);
    const mojang::PackMeta meta = read_pack_meta(folder);
    // Checked before anything is installed, since there is no default game version to fall back
    // on.
    if (!meta.minecraft) return fail(std::string(kMissingVersion));
    const std::string game_version = *meta.minecraft;

    // The console gets the real token or an empty text, never the "0" that stands in for a missing
    // one below; masking "0" would garble every number shown.
    const Console console(events, session_id, has_text(options.access_token) ? *options.access_token : "");
    console.say("Launching: " + display_name(meta, folder) + " (" + pick_loader(meta).value_or("vanilla") + " · MC " +
                game_version + ")");
    console.say("Java: " + java);
    console.say("Memory: " + std::to_string(heap) + " MB heap");
    if (has_text(options.username)) console.say("Player: " + *options.username);
    console.say("Ensuring Minecraft client + libraries + assets are cached…");

    if (!steps.ensure_vanilla) return console.failure("mc install: ", unavailable("Game installation"));
    auto vanilla = steps.ensure_vanilla(events, session_id, game_version);
    if (!vanilla) return console.failure("mc install: ", vanilla.error());
    TW_TRY(resolved, layer_loader(std::move(vanilla).value(), meta, game_version, java, session_id, events, steps,
                                  console));

    console.say("Minecraft cache ready. Building launch command…");

    // Built only after the loader step, because the class path, the natives folder and the main
    // class are read from the version that step returned.
    const std::string classpath = join_classpath(resolved.classpath);
    const PlayerValues player{
        .name = has_text(options.username) ? *options.username : "Player",
        .uuid = has_text(options.uuid) ? *options.uuid : std::string(kZeroUuid),
        .access_token = has_text(options.access_token) ? *options.access_token : "0",
        .user_type = options.access_token ? "msa" : "legacy",
    };
    const Substitutions subs = build_subs(resolved, folder, player, classpath);
    ArgLists lists = collect_args(resolved.version, mojang::TargetOs::Linux, subs);
    // The extra arguments follow the version's own and go through the same placeholder table. They
    // are added after collect_args has looked for an empty JVM list, so they cannot keep its
    // default library path and class path away.
    for (const std::string& arg : resolved.extra_jvm_args) lists.jvm.push_back(substitute(arg, subs));
    for (const std::string& arg : resolved.extra_game_args) lists.game.push_back(substitute(arg, subs));

    std::vector<std::string> argv = assemble_argv({
        .jvm = std::move(lists.jvm),
        .game = std::move(lists.game),
        .heap_mb = heap,
        .natives_dir = text::lossy_path_text(resolved.natives_dir),
        .classpath = classpath,
        .main_class = resolved.main_class_override.value_or(resolved.version.main_class),
    });

    // Mask first, cut after: a cut can never leave part of the token behind.
    const std::string shown = mask_secret(join_command_line(java, argv), console.secret());
    // At most 280 bytes of the command are shown here, not counting the word in front; the report
    // below takes up to 800 code points of the same masked text.
    console.say_masked("Spawning: " + std::string(utf8_prefix(shown, 280)));

    // Each list element reaches the process as one argument, so paths with blanks need no quoting.
    // Output and errors are piped because the session registry reads them after the handover.
    auto child = process::spawn({
        .program = java,
        .args = std::move(argv),
        .cwd = folder,
        .stdin_mode = process::Stdin::Inherit,
        .stdout_mode = process::Stream::Pipe,
        .stderr_mode = process::Stream::Pipe,
        // Its own group, so a launcher that did not start it can still stop all it started.
        .group = process::ProcessGroup::Own,
        // NB: the game keeps the folder's lock open as long as it runs, also when the launcher
        // ends first: the next launcher then finds the folder taken and the game recorded.
        .inherited_fd = reservation.lock_descriptor(),
    });
    // Returning here destroys the reservation, so the same session id can be used for another try.
    if (!child) return console.failure("failed to spawn java: ", child.error());

    // The reservation and the process move together, so the session never loses its claim on the
    // folder in between. The token goes along because the game's own output may contain it.
    const std::uint32_t pid = hand_over(std::move(reservation), std::move(child).value(), events, console.secret());
    return LaunchReport{
        .session_id = session_id,
        .instance_path = text::lossy_path_text(folder),
        .pid = pid,
        .command = first_code_points(shown, 800),
    };
}

}  // namespace tw::launch
