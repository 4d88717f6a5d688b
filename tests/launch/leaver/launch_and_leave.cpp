// A launcher that starts the stand-in game and ends without stopping it, as one that is
// closed or killed while its game runs. Usage: launch_and_leave INSTANCE SESSION_ID CLIENT_JAR [JAVA [stay]]
// (JAVA defaults to /usr/bin/java). Prints the game's process id and leaves with _exit, so
// nothing of the launch is undone; with "stay" it keeps running instead, as a second
// launcher beside the one under test, until it is killed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "launch/launch.h"

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) return 2;
    const bool stay = argc == 6 && std::string_view(argv[5]) == "stay";
    namespace fs = std::filesystem;
    const fs::path instance = argv[1];
    const fs::path client_jar = argv[3];
    tw::launch::InstallSteps steps;
    steps.ensure_vanilla = [&](tw::EventSink&, std::string_view,
                               std::string_view) -> tw::Result<tw::mc_install::Resolved> {
        tw::mc_install::Resolved r;
        r.version.id = "1.20.1";
        r.version.main_class = "TestGame";
        r.version.type = "release";
        r.client_jar = client_jar;
        r.classpath = {client_jar};
        r.natives_dir = instance / "natives";
        return r;
    };
    tw::NullEventSink events;
    auto launched = tw::launch::launch_instance(
        {.session_id = argv[2], .instance_path = instance.string(), .ram_mb = 512, .java_path = argc >= 5 ? argv[4] : "/usr/bin/java"},
        events, steps);
    if (!launched) {
        std::fprintf(stderr, "%s\n", launched.error().c_str());
        std::fflush(stderr);
        _exit(1);
    }
    std::printf("%u\n", launched->pid);
    std::fflush(stdout);
    while (stay) ::pause();
    _exit(0);
}
