// The Forge and NeoForge layers against a fixture maven and the stand-in installer run by
// the real java.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "forge/installer.h"
#include "forge/layer.h"
#include "loaders/loader_test_support.h"
#include "support/temp_dir.h"
#include "neoforge/neoforge.h"
#include "platform/digest/sha1.h"
#include "platform/process/process.h"
#include "support/fixture_server.h"

namespace tw::forge {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;
using test::Ev;
using test::Reply;

using Ensure = std::function<Result<mc_install::Resolved>(EventSink&, mc_install::Resolved,
                                                          const InstallOptions&)>;

// Everything that differs between the two loaders, as the tests see it.
struct LoaderCase {
    const char* name;          // "Forge" / "NeoForge"
    const char* version;       // the loader version shown in progress
    // Has to equal the key the layer itself locks: the timeout test takes this lock to prove it
    // free, and a different key would give another mutex and prove nothing.
    const char* key;           // install key
    const char* jar_route;     // where the fixture maven serves the installer
    const char* jar_file;      // where the cache keeps it
    const char* profile_file;  // where the installer leaves the profile
    const char* plain_route;   // where a library without any URL is fetched from
    const char* download_404;  // the text of a missing installer
    const char* library_prefix;
    // Gives both entry points one signature, since ensure_forge takes a game version and
    // ensure_neoforge does not.
    Ensure ensure;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoaderCase; without it a failing parameter would be printed as raw bytes.
void PrintTo(const LoaderCase& c, std::ostream* out) { *out << c.name; }

// The rows are positional, so a field added to or moved within LoaderCase has to be matched here;
// two neighbouring const char* fields swapped by mistake would still compile.
const LoaderCase kLoaders[] = {
    {"Forge", "47.2.0", "forge:1.20.1:47.2.0",
     "/maven/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar",
     "forge-installers/forge-1.20.1-47.2.0-installer.jar",
     "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json", "/maven/org/example/plain/2.0/plain-2.0.jar",
     "forge installer download: forge installer http: HTTP status 404", "forge library ",
     [](EventSink& sink, mc_install::Resolved r, const InstallOptions& o) {
         return ensure_forge(sink, "s1", "1.20.1", "47.2.0", TW_JAVA, std::move(r), o);
     }},
    {"NeoForge", "21.1.77", "neoforge:21.1.77",
     "/maven/releases/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-installer.jar",
     "neoforge-installers/neoforge-21.1.77-installer.jar", "versions/neoforge-21.1.77/neoforge-21.1.77.json",
     "/maven/releases/org/example/plain/2.0/plain-2.0.jar", "neoforge installer http: HTTP status 404",
     "neoforge library ",
     [](EventSink& sink, mc_install::Resolved r, const InstallOptions& o) {
         return neoforge::ensure_neoforge(sink, "s1", "21.1.77", TW_JAVA, std::move(r), o);
     }},
};

constexpr const char* kOwnLibrary = "libraries/net/loader/own/1.0/own-1.0.jar";
constexpr const char* kOwnText = "written by the installer";
constexpr const char* kCoreBody = "core library bytes";

// What the stand-in prints with outLines=23 and errLines=2.
std::string stand_in_output() {
    // This is the raw output, as the error for a failed installer quotes it: 23 lines ending in CR
    // LF, then two more, the last without a line end. That makes 25 lines, five more than the tail
    // keeps.
    std::string out;
    for (int i = 1; i <= 23; ++i)
        out += "out " + std::to_string(i) + "\r\n";
    return out + "err 1\nerr 2";
}

bool wait_for_file(const fsys::path& path, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // A file can exist before its text is in it, so an empty one does not count yet; std::stoi
        // on a pid file would throw on empty text.
        if (fsys::exists(path) && fsys::file_size(path) > 0)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Dead means no such process, or a zombie nobody has reaped yet.
bool is_dead(pid_t pid) {
    if (::kill(pid, 0) == -1 && errno == ESRCH)
        return true;
    std::string stat = test::read_text("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the command name, which stands in parentheses and may contain
    // spaces or parentheses itself, so the last one is searched for. In "42 (java) Z 1" the letter
    // is two characters after it.
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Polls for about 10 s (500 times 20 ms). This is for a process that is not the test's own child:
// it cannot be waited for with waitpid and may take a moment to go after its signal.
bool becomes_dead(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        if (is_dead(pid))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// True once thread `tid` of this process sleeps in a futex wait, as a thread that waits for
// a held mutex does (false after a minute).
bool sleeps_on_a_lock(const std::atomic<pid_t>& tid) {
    // The file starts with the number of the system call the thread is blocked in. The trailing
    // space keeps a longer number with the same first digits from matching.
    const std::string futex = std::to_string(SYS_futex) + " ";
    for (int i = 0; i < 3000; ++i) {
        if (tid != 0 && test::read_text("/proc/self/task/" + std::to_string(tid) + "/syscall").starts_with(futex))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// GoogleTest builds a new fixture for each test and loader, so the cache, the server and its
// request log start afresh. The install locks are the exception: they live as long as the process
// and are shared by the tests of one loader.
class InstallerLayer : public ::testing::TestWithParam<LoaderCase> {
protected:
    test::TempDir temp;
    test::FixtureServer server;
    // Initialised from temp, so it must stay declared after it.
    fsys::path cache = temp.path() / "cache";
    std::chrono::milliseconds limit = 120s;

    // /files/own-missing.jar has no route here, so a request for it fails and that library has to
    // come from the installer's own copy.
    void SetUp() override {
        server.route("GET", GetParam().jar_route, Reply{.body = test::read_text(TW_STAND_IN_INSTALLER)});
        server.route("GET", "/files/core.jar", Reply::text(kCoreBody));
        server.route("GET", GetParam().plain_route, Reply::text("plain library"));
        stand_in({});
        write_profile(profile());
    }

    // The profile the stand-in installer writes: a signed library on the fixture server, one
    // from the loader's default repository, and one the installer writes itself (its
    // published copy is missing).
    nlohmann::json profile() const {
        // In nlohmann's brace syntax a list whose elements are all pairs starting with a string
        // becomes an object, and any other list an array, so a lost or extra brace can change the
        // shape and still compile. On Linux the osx entry must be missing from the layered JVM
        // arguments.
        return {{"id", "loader-profile"},
                {"inheritsFrom", "1.20.1"},
                {"mainClass", "net.loader.BootstrapLauncher"},
                {"libraries",
                 {{{"name", "net.loader:core:1.0"},
                   {"downloads", {{"artifact", {{"path", "net/loader/core/1.0/core-1.0.jar"},
                                                {"url", server.url("/files/core.jar")},
                                                {"sha1", digest::sha1_hex(kCoreBody)}}}}}},
                  {{"name", "org.example:plain:2.0"}},
                  {{"name", "net.loader:own:1.0"},
                   {"downloads", {{"artifact", {{"path", "net/loader/own/1.0/own-1.0.jar"},
                                                {"url", server.url("/files/own-missing.jar")},
                                                {"sha1", digest::sha1_hex(kOwnText)}}}}}}}},
                {"arguments",
                 {{"jvm", {"-Dloader.jvm=1", {{"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}},
                                               {"value", "-XstartOnFirstThread"}}}},
                  {"game", {"--launchTarget", "client"}}}}};
    }

    // Changes what the installer will leave on its next run, not the profile already installed.
    // While a readable installed profile exists the layer does not run the installer, and the new
    // text has no effect.
    void write_profile(const nlohmann::json& p) { test::write_text(cache / "stand-in-profile.json", p.dump()); }

    void stand_in(std::map<std::string, std::string> settings) {
        // The whole file is rewritten from these defaults on each call, so a setting from an
        // earlier call is gone unless it is passed again. A key without a default, such as
        // delayMs, is added.
        std::map<std::string, std::string> all = {
            {"mode", "ok"},
            {"profileSource", "stand-in-profile.json"},
            {"profileTarget", GetParam().profile_file},
            {"ownLibrary", kOwnLibrary},
            {"ownLibraryText", kOwnText},
            {"outLines", "23"},
            {"errLines", "2"},
        };
        for (auto& [k, v] : settings)
            all[k] = v;
        std::string text;
        for (const auto& [k, v] : all)
            text += k + "=" + v + "\n";
        test::write_text(cache / "stand-in.properties", text);
    }

    InstallOptions options() const {
        return {.cache_root = cache, .maven_base = server.url("/maven"), .client = std::nullopt,
                .installer_limit = limit};
    }

    Result<mc_install::Resolved> run(EventSink& sink) {
        return GetParam().ensure(sink, test::vanilla_resolved(cache), options());
    }

    std::size_t runs() const {
        auto text = test::read_text(cache / "stand-in-runs.txt");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    std::vector<std::string> paths_requested() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.path);
        return out;
    }

    std::string name() const { return GetParam().name; }
};

TEST_P(InstallerLayer, a_cold_run_downloads_runs_the_installer_once_and_layers_its_profile) {
    RecordingEventSink sink;
    auto result = run(sink);
    ASSERT_TRUE(result.ok()) << result.error();

    // The counter is used twice. Fetching and running are steps 0 and 1 of 3, then it goes back to
    // 0 and counts the profile's libraries, which are 3 here as well.
    EXPECT_EQ(test::progress_of(sink, "s1"),
              (std::vector<Ev>{{"modloader", 0, 3, "Fetching " + name() + " installer " + GetParam().version},
                               {"modloader", 1, 3, "Running " + name() + " installer (may take ~30 s)"},
                               {"modloader", 0, 3, name() + ": net.loader:core:1.0"},
                               {"modloader", 1, 3, name() + ": org.example:plain:2.0"},
                               {"modloader", 2, 3, name() + ": net.loader:own:1.0"},
                               {"modloader", 3, 3, name() + " ready"}}));
    // Keeping 20 of the 25 lines makes out 6 the first: 18 lines of out and 2 of err fill the
    // tail. The CR of each line is gone.
    std::string tail = name() + " installer output (tail):\n";
    for (int i = 6; i <= 23; ++i)
        tail += "out " + std::to_string(i) + "\n";
    tail += "err 1\nerr 2";
    // The event is compared as text, so key order matters: ordered_json keeps the order written
    // here, where plain json would sort kind before sessionId.
    EXPECT_EQ(test::console_of(sink),
              (std::vector<std::string>{nlohmann::ordered_json{{"sessionId", "s1"}, {"kind", "system"}, {"line", tail}}
                                            .dump()}));

    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(test::read_text(cache / "launcher_profiles.json"), R"({"profiles":{},"version":3})");
    EXPECT_TRUE(fsys::is_regular_file(cache / GetParam().jar_file));
    EXPECT_EQ(paths_requested(), (std::vector<std::string>{GetParam().jar_route, "/files/core.jar",
                                                           GetParam().plain_route}))
        << "the installer's own library matched its digest and was not fetched";

    // The layer appends to the vanilla lists and keeps the profile's library order.
    // -XstartOnFirstThread is absent because its rule allows osx alone.
    auto expected = test::vanilla_resolved(cache);
    expected.classpath.push_back(cache / "libraries/net/loader/core/1.0/core-1.0.jar");
    expected.classpath.push_back(cache / "libraries/org/example/plain/2.0/plain-2.0.jar");
    expected.classpath.push_back(cache / kOwnLibrary);
    expected.main_class_override = "net.loader.BootstrapLauncher";
    expected.extra_jvm_args.push_back("-Dloader.jvm=1");
    expected.extra_game_args.push_back("--launchTarget");
    expected.extra_game_args.push_back("client");
    EXPECT_EQ(*result, expected);
}

TEST_P(InstallerLayer, a_warm_run_makes_no_request_and_starts_no_process) {
    RecordingEventSink first;
    ASSERT_TRUE(run(first).ok());
    const auto requests = server.request_count();

    RecordingEventSink sink;
    auto result = run(sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(server.request_count(), requests);
    EXPECT_EQ(runs(), 1u);
    EXPECT_TRUE(test::console_of(sink).empty()) << "no tail without a run";
    auto events = test::progress_of(sink, "s1");
    // These are the cold run's six events less the one for running the installer. The plain
    // library has no digest, so its file on disk is enough to skip the request.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], (Ev{"modloader", 0, 3, "Fetching " + name() + " installer " + GetParam().version}));
    EXPECT_EQ(events[1], (Ev{"modloader", 0, 3, name() + ": net.loader:core:1.0"}));
}

TEST_P(InstallerLayer, a_missing_jar_with_its_profile_present_is_downloaded_but_not_run) {
    RecordingEventSink first;
    ASSERT_TRUE(run(first).ok());
    // The jar and the profile are checked separately: a missing jar is fetched again even though
    // the readable profile leaves nothing to run.
    fsys::remove(cache / GetParam().jar_file);
    const auto requests = server.request_count();

    RecordingEventSink sink;
    ASSERT_TRUE(run(sink).ok());
    EXPECT_EQ(server.request_count(), requests + 1);
    EXPECT_EQ(server.requests().back().path, GetParam().jar_route);
    EXPECT_EQ(runs(), 1u);
    for (const auto& e : test::progress_of(sink, "s1"))
        EXPECT_NE(e.detail.rfind("Running", 0), 0u) << e;
}

// Half of a file's bytes, as a kill or a power cut in the middle of its write leaves it.
void cut_in_half(const fsys::path& path) { fsys::resize_file(path, fsys::file_size(path) / 2); }

TEST_P(InstallerLayer, an_install_cut_off_half_way_is_redone_by_the_next_layering) {
    // The rows share one cache, so their order matters. Each redo repairs what its row damaged,
    // but the last row runs nothing and leaves its jar cut, and a row placed after it would start
    // from that jar.
    enum class Profile { whole, cut, missing };
    struct Case {
        const char* why;
        Profile profile;
        bool jar_cut;
    } cases[] = {
        {"a profile the installer had half written", Profile::cut, false},
        {"an installer jar cut short, no profile yet", Profile::missing, true},
        {"both cut short", Profile::cut, true},
        {"an installer jar cut short beside a whole profile, which it is not needed for", Profile::whole, true},
    };
    RecordingEventSink first;
    auto whole = run(first);
    ASSERT_TRUE(whole.ok()) << whole.error();
    const fsys::path profile_path = cache / GetParam().profile_file;
    const fsys::path jar_path = cache / GetParam().jar_file;
    for (const auto& c : cases) {
        const auto runs_before = runs();
        const auto paths = paths_requested();
        const auto jars_before = std::count(paths.begin(), paths.end(), GetParam().jar_route);
        if (c.profile == Profile::cut) cut_in_half(profile_path);
        if (c.profile == Profile::missing) fsys::remove(profile_path);
        if (c.jar_cut) cut_in_half(jar_path);

        RecordingEventSink sink;
        auto again = run(sink);
        ASSERT_TRUE(again.ok()) << c.why << ": " << again.error();
        EXPECT_EQ(*again, *whole) << c.why;
        const bool ran = c.profile != Profile::whole;
        EXPECT_EQ(runs(), runs_before + (ran ? 1 : 0)) << c.why;
        const auto now = paths_requested();
        // && binds tighter than ?:, so 1 is added just when the installer ran and its jar was
        // damaged, as in the second and third rows. The first row reuses the whole jar, and the
        // fourth needs none.
        EXPECT_EQ(std::count(now.begin(), now.end(), GetParam().jar_route), jars_before + (ran && c.jar_cut ? 1 : 0))
            << c.why;
        if (ran) {
            EXPECT_EQ(test::read_text(jar_path), test::read_text(TW_STAND_IN_INSTALLER)) << c.why;
        }
        EXPECT_TRUE(read_profile(profile_path).ok()) << c.why;
    }
}

TEST_P(InstallerLayer, a_profile_the_installer_leaves_unreadable_fails_the_layering_naming_it_after_one_run) {
    const std::string text = profile().dump();
    // Cutting the source and not the installed file means that the installer itself leaves half a
    // profile, so running it again within the same layering would not help.
    test::write_text(cache / "stand-in-profile.json", text.substr(0, text.size() / 2));
    const fsys::path profile_path = cache / GetParam().profile_file;
    RecordingEventSink sink;
    auto result = run(sink);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("parse forge profile: EOF while parsing", 0), 0u) << result.error();
    const std::string named = " in " + profile_path.string() + ", as the " + name() + " installer left it";
    EXPECT_TRUE(result.error().ends_with(named)) << result.error();
    EXPECT_EQ(runs(), 1u) << "once per layering";

    // The next layering runs it again, and a whole profile now means "installed".
    write_profile(profile());
    RecordingEventSink again;
    auto redone = run(again);
    ASSERT_TRUE(redone.ok()) << redone.error();
    // The broken profile was on disk but did not count as installed, otherwise this would still be
    // 1.
    EXPECT_EQ(runs(), 2u);
}

TEST_P(InstallerLayer, a_failed_installer_reports_its_exit_and_whole_output_and_sends_no_tail) {
    struct Case {
        const char* why;
        const char* mode;
        std::string status;
    } cases[] = {
        {"exit code 1", "exit1", "Some(1)"},
        {"ended by a signal", "kill", "None"},
    };
    // Whatever is there already belongs to someone else.
    test::write_text(cache / "launcher_profiles.json", "{\"mine\":true}");
    for (const auto& c : cases) {
        stand_in({{"mode", c.mode}});
        RecordingEventSink sink;
        auto result = run(sink);
        ASSERT_FALSE(result.ok()) << c.why;
        // All 25 lines are quoted with their CRs, unlike the tail, which is cut and stripped.
        EXPECT_EQ(result.error(), "forge installer exited with " + c.status + ": " + stand_in_output()) << c.why;
        EXPECT_TRUE(test::console_of(sink).empty()) << c.why;
        EXPECT_FALSE(fsys::exists(cache / GetParam().profile_file)) << c.why;
    }
    EXPECT_EQ(runs(), 2u) << "each layering tries again while the profile is missing";
    EXPECT_EQ(test::read_text(cache / "launcher_profiles.json"), "{\"mine\":true}");
}

TEST_P(InstallerLayer, an_installer_past_its_limit_is_killed_with_its_group_before_the_lock_is_freed) {
    limit = 10s;  // room for a slow JVM start on a busy machine
    stand_in({{"mode", "sleep"}});
    RecordingEventSink sink;
    auto result = run(sink);
    ASSERT_FALSE(result.ok());
    // The text is fixed and does not follow installer_limit, so it says 5 min although the limit
    // here is 10 s.
    EXPECT_EQ(result.error(),
              "installer timed out after 5 min — likely a GUI-only installer or a corrupt download. "
              "Delete forge-installers/ cache and retry.");

    auto lock = install_lock(GetParam().key);
    ASSERT_TRUE(lock->try_lock()) << "the lock is free once the layer returns";
    // The mutex outlives this test, so leaving it locked would block the next test that uses the
    // same key.
    lock->unlock();

    ASSERT_TRUE(wait_for_file(cache / "stand-in-child-pid.txt", 1s)) << "the installer started its child";
    const pid_t installer = std::stoi(test::read_text(cache / "stand-in-pid.txt"));
    const pid_t child = std::stoi(test::read_text(cache / "stand-in-child-pid.txt"));
    // One look is enough for the installer, which the layer itself waits for; its child is not the
    // test's to reap, so that check polls.
    EXPECT_TRUE(is_dead(installer)) << "the installer itself was reaped before returning";
    EXPECT_TRUE(becomes_dead(child)) << "the installer's own child went with its group";
    EXPECT_TRUE(test::console_of(sink).empty());
}

TEST_P(InstallerLayer, two_layerings_of_one_version_run_the_installer_once) {
    test::Gate gate;
    Reply held{.body = test::read_text(TW_STAND_IN_INSTALLER)};
    // The server holds this reply until the gate opens, which keeps the first layering inside its
    // download with the install lock held.
    held.gate = gate;
    server.route("GET", GetParam().jar_route, held);

    RecordingEventSink a_sink, b_sink;
    std::optional<Result<mc_install::Resolved>> a, b;
    std::thread first([&] { a.emplace(run(a_sink)); });
    // Once the request has arrived the first layering owns the lock, so the second thread cannot
    // get there before it.
    ASSERT_TRUE(server.wait_for_requests(1));
    std::atomic<pid_t> second_id{0};
    std::thread second([&] {
        // /proc lists threads by their kernel id, which gettid gives.
        second_id = ::gettid();
        b.emplace(run(b_sink));
    });
    // The first layering's download is held until the second waits for the install lock.
    EXPECT_TRUE(sleeps_on_a_lock(second_id)) << "the second layering never waited";
    // The EXPECT above lets the test go on after a failure, so the held reply is still released
    // and both threads are joined; destroying a joinable std::thread would end the whole process.
    gate.release();
    first.join();
    second.join();

    ASSERT_TRUE(a->ok()) << a->error();
    ASSERT_TRUE(b->ok()) << b->error();
    EXPECT_EQ(runs(), 1u);
    const auto paths = paths_requested();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), GetParam().jar_route), 1);
    EXPECT_EQ(a->value(), b->value());
}

TEST_P(InstallerLayer, a_library_that_cannot_be_fetched_is_taken_from_disk_or_else_fails_by_name) {
    // The installer's bytes differ from the published digest and the published copy is gone:
    // the installer's file is used.
    auto p = profile();
    // This is no longer the digest of kOwnText, so the layer tries the published copy, fails to
    // get it and falls back to the file on disk.
    p["libraries"][2]["downloads"]["artifact"]["sha1"] = std::string(40, '0');
    write_profile(p);
    RecordingEventSink sink;
    auto result = run(sink);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->classpath.back(), cache / kOwnLibrary);
    EXPECT_EQ(test::read_text(cache / kOwnLibrary), kOwnText);
    EXPECT_EQ(paths_requested().back(), "/files/own-missing.jar");

    // A library that is neither published nor on disk ends the layer.
    fsys::remove(cache / GetParam().profile_file);
    // Without downloads the URL is built from the library's base and its name: /nowhere, then the
    // Maven path net/loader/gone/1.0/gone-1.0.jar.
    p["libraries"].push_back({{"name", "net.loader:gone:1.0"}, {"url", server.url("/nowhere")}});
    // Takes effect because the installed profile was removed above, which makes the installer run
    // again and leave the new one.
    write_profile(p);
    RecordingEventSink again;
    auto failed = run(again);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), std::string(GetParam().library_prefix) + "net.loader:gone:1.0: download http " +
                                  server.url("/nowhere/net/loader/gone/1.0/gone-1.0.jar") +
                                  ": HTTP status 404 Not Found");
}

TEST_P(InstallerLayer, installer_downloads_need_a_success_status_and_a_zip_archive) {
    server.route("GET", GetParam().jar_route, Reply::text("gone", 404));
    RecordingEventSink sink;
    auto missing = run(sink);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind(GetParam().download_404, 0), 0u) << missing.error();
    EXPECT_FALSE(fsys::exists(cache / GetParam().jar_file)) << "nothing is kept from a failed download";

    // An HTML page sent with a success status gets past the status check, so the archive check has
    // to stop it.
    server.route("GET", GetParam().jar_route, Reply::text("<html>maintenance</html>"));
    auto not_zip = run(sink);
    ASSERT_FALSE(not_zip.ok());
    EXPECT_EQ(not_zip.error().rfind("refusing to run " + (cache / GetParam().jar_file).string() +
                                        ": not a ZIP archive (",
                                    0),
              0u)
        << not_zip.error();
    EXPECT_FALSE(fsys::exists(cache / "stand-in-runs.txt")) << "java never started";
}

TEST_P(InstallerLayer, a_child_the_installer_leaves_behind_does_not_hold_up_its_completion) {
    // A process left behind can still hold the installer's output pipe open, so the layer must
    // finish on the installer's exit and not on end of file.
    stand_in({{"mode", "grandchild"}});
    RecordingEventSink sink;
    auto result = run(sink);
    ASSERT_TRUE(wait_for_file(cache / "stand-in-child-pid.txt", 1s));
    // The child is killed before the result is asserted, because a failing ASSERT returns at once
    // and would leave it running.
    const pid_t child = std::stoi(test::read_text(cache / "stand-in-child-pid.txt"));
    ::kill(child, SIGKILL);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(test::console_of(sink).size(), 1u) << "its output up to its exit is the tail";
}

TEST_P(InstallerLayer, a_long_running_process_started_meanwhile_does_not_delay_the_installer) {
    // Shorter than the game's 120 s, so a layer that waited for the game to let go of an inherited
    // pipe would run into the limit and fail.
    limit = 60s;
    // Keeps the installer running for a while after its pid file appears, so that the game starts
    // beside it.
    stand_in({{"delayMs", "1500"}});
    RecordingEventSink sink;
    std::optional<Result<mc_install::Resolved>> result;
    std::thread layering([&] { result.emplace(run(sink)); });
    ASSERT_TRUE(wait_for_file(cache / "stand-in-pid.txt"));
    // Like a game started by another launch while the installer runs.
    auto game = process::spawn({.program = "sleep", .args = {"120"}});
    ASSERT_TRUE(game.ok()) << game.error();
    // Joined before the game is killed: the layering has to end while the game still runs, or the
    // test would show nothing.
    layering.join();
    game->kill();
    (void)game->wait();
    ASSERT_TRUE(result->ok()) << result->error() << " (an inherited pipe would have run into the limit)";
}

// The lambda's result becomes the suffix of the test name, so it must be unique and hold just
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Loaders, InstallerLayer, ::testing::ValuesIn(kLoaders),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- profiles layered without an installer run --------------------------------------------------

TEST(InstallerLayerProfile, both_argument_forms_add_to_the_game_arguments_in_order) {
    test::TempDir temp;
    const fsys::path cache = temp.path();
    // This is no ZIP archive, yet the layering succeeds: with a readable profile in place the jar
    // is neither run nor needed.
    test::write_text(cache / "forge-installers/forge-1.12.2-14.23.5-installer.jar", "never run");
    test::write_text(cache / "versions/1.12.2-forge-14.23.5/1.12.2-forge-14.23.5.json",
                     R"({"id":"1.12.2-forge-14.23.5","mainClass":"net.minecraft.launchwrapper.Launch",
                         "arguments":{"game":["--flat"],"jvm":["-Dflat=1"]},
                         "minecraftArguments":"--username ${auth_player_name}  --tweakClass\tnet.Tweaker\u3000end "})");
    RecordingEventSink sink;
    auto result = ensure_forge(sink, "s1", "1.12.2", "14.23.5", TW_JAVA, test::vanilla_resolved(cache),
                               {.cache_root = cache, .maven_base = "http://127.0.0.1:1", .client = std::nullopt});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->extra_game_args,
              (std::vector<std::string>{"--vanilla", "--flat", "--username", "${auth_player_name}", "--tweakClass",
                                        "net.Tweaker", "end"}));
    EXPECT_EQ(result->extra_jvm_args, (std::vector<std::string>{"-Dvanilla=1", "-Dflat=1"}));
    EXPECT_EQ(test::progress_of(sink, "s1").back(), (Ev{"modloader", 0, 0, "Forge ready"}));
}

TEST(InstallerLayerProfile, versions_that_are_not_single_path_components_are_refused_before_anything_happens) {
    test::TempDir temp;
    RecordingEventSink sink;
    // The cache folder does not exist yet, so the last check can tell whether a refused call
    // created anything.
    InstallOptions options{.cache_root = temp.path() / "cache", .maven_base = "http://127.0.0.1:1",
                           .client = std::nullopt};
    auto forge = ensure_forge(sink, "s1", "1.20.1", "../../../evil", TW_JAVA, test::vanilla_resolved(temp.path()),
                              options);
    ASSERT_FALSE(forge.ok());
    EXPECT_EQ(forge.error(), "refusing Forge version \"../../../evil\": not a single path component");
    auto neo = neoforge::ensure_neoforge(sink, "s1", "", TW_JAVA, test::vanilla_resolved(temp.path()), options);
    ASSERT_FALSE(neo.ok());
    EXPECT_EQ(neo.error(), "refusing NeoForge version \"\": not a single path component");
    EXPECT_TRUE(sink.events().empty());
    EXPECT_FALSE(fsys::exists(temp.path() / "cache"));
}

}  // namespace
}  // namespace tw::forge
