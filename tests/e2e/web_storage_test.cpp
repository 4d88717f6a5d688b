// What the window keeps across starts of the real launcher when its stored data is damaged,
// its disk is full or its data folder is odd: the user's settings come back (or the window
// says why they could not), and the window always opens.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "support/local_store.h"

namespace tw::e2e {
namespace {

// What a previous run of the page left in its storage: the preferences and the favourites.
const std::string kPrefs = R"({"defaultTab":"browse","accentIntensity":"high","lastTab":null,"ramMb":8192,"javaPath":"/opt/java/bin/java","editorTosAcceptedAt":0})";
const std::string kFavorites = R"(["kept-pack","other-pack"])";

fs::path webview(const Sandbox& sandbox) { return sandbox.launcher_data() / "webview"; }

// The page has settled on its first screen, so a notice it was going to show is there.
Status settled(Launcher& app) {
    return app.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === "
                        "'Continue without an account');");
}

// Stores the settings as a previous run would have left them, starts the page afresh on them
// (a page already running would write its own over them), and waits until they are on disk.
void seed_settings(Launcher& app, const fs::path& data) {
    // Only once the page's stores have written what they hold at start.
    ASSERT_TRUE(settled(app).ok()) << page_text(app);
    auto seeded = app.page("localStorage.setItem('modpack.launcher.prefs', arguments[0]);"
                           "localStorage.setItem('modpack.launcher.favorites', arguments[1]);"
                           "window.__e2eOldPage = true; setTimeout(() => location.reload(), 0); return true;",
                           Json::array({kPrefs, kFavorites}));
    ASSERT_TRUE(seeded.ok()) << seeded.error();
    ASSERT_TRUE(app.wait_for("return !window.__e2eOldPage && document.readyState === 'complete' && !!window.__TARNWICK__;")
                    .ok());
    ASSERT_TRUE(eventually([&] {
        return test::local_store_holds(data, {{"modpack.launcher.prefs", "\"javaPath\":\"/opt/java/bin/java\""},
                                  {"modpack.launcher.prefs", "\"ramMb\":8192"},
                                  {"modpack.launcher.favorites", kFavorites}});
    })) << "the settings never reached the disk under " << data;
}

// The settings as the page reads them at start.
Json stored_settings(Launcher& app) {
    auto read = app.page("return {prefs: JSON.parse(localStorage.getItem('modpack.launcher.prefs') || 'null'),"
                         " favorites: localStorage.getItem('modpack.launcher.favorites')};");
    return read.ok() ? *read : Json{{"error", read.error()}};
}

void expect_settings_kept(Launcher& app, const char* why) {
    const Json seen = stored_settings(app);
    EXPECT_EQ(seen.value("favorites", Json()).dump(), Json(kFavorites).dump()) << why << ": " << seen.dump();
    EXPECT_EQ(seen["prefs"].value("ramMb", 0), 8192) << why << ": " << seen.dump();
    EXPECT_EQ(seen["prefs"].value("javaPath", ""), "/opt/java/bin/java") << why << ": " << seen.dump();
}

// The storage notice's kind and text, or nothing when none shows.
const char* kNotice =
    "const n = document.querySelector('[data-testid=\"storage-notice\"]');"
    "return n ? {kind: n.dataset.kind, text: n.textContent} : null;";

Status wait_for_notice(Launcher& app, const std::string& kind) {
    return app.wait_for("const n = document.querySelector('[data-testid=\"storage-notice\"]');"
                        "return !!n && n.dataset.kind === " + Json(kind).dump() + ";");
}

Json notice_of(Launcher& app) {
    auto notice = app.page(kNotice);
    return notice.ok() ? *notice : Json{{"error", notice.error()}};
}

TEST(EndToEndWebStorage, a_store_cut_in_half_comes_back_from_its_last_good_copy_with_the_notice) {
    Sandbox sandbox;
    const fs::path data = webview(sandbox) / "data";
    {
        auto first = Launcher::start(sandbox);
        ASSERT_TRUE(first.ok()) << first.error();
        seed_settings(**first, data);
    }
    {
        // This start finds the store sound and copies it aside.
        auto second = Launcher::start(sandbox);
        ASSERT_TRUE(second.ok()) << second.error();
        ASSERT_TRUE(settled(**second).ok()) << page_text(**second);
        EXPECT_TRUE(notice_of(**second).is_null()) << "a sound store says nothing: " << notice_of(**second).dump();
    }
    const auto store = test::find_local_store(data);
    ASSERT_TRUE(store);
    const std::string whole = slurp(*store);
    write_file(*store, whole.substr(0, whole.size() / 2));

    auto third = Launcher::start(sandbox);
    ASSERT_TRUE(third.ok()) << third.error();
    Launcher& app = **third;
    ASSERT_TRUE(wait_for_notice(app, "restored").ok()) << page_text(app);
    EXPECT_NE(notice_of(app)["text"].get<std::string>().find("restored from their last good state"), std::string::npos)
        << notice_of(app).dump();
    expect_settings_kept(app, "the copy was put back");
    (void)app.screenshot("web-storage-restored");
    bool kept_aside = false;
    for (const auto& entry : fs::directory_iterator(store->parent_path()))
        kept_aside |= entry.path().filename().string().rfind(store->filename().string() + ".damaged-", 0) == 0 &&
                      slurp(entry.path()) == whole.substr(0, whole.size() / 2);
    EXPECT_TRUE(kept_aside) << "the damaged file is kept beside the store";
}

// A small file system of its own over the data home, in a mount namespace of this test's own
// thread (the launcher started from it sees it too); unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& where) : m_where(where) {
        if (::unshare(CLONE_NEWNS) != 0) {
            m_error = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=24m,mode=0755") != 0) {
            m_error = std::string("mount: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::string& error() const { return m_error; }

    // Fills what is left of the disk with one file; its removal frees the space.
    bool fill(const fs::path& filler) {
        std::FILE* out = std::fopen(filler.c_str(), "wb");
        if (!out) return false;
        const std::string chunk(64 * 1024, '\0');
        std::size_t written = 0;
        while (std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size()) written += chunk.size();
        std::fclose(out);
        // The last partial block too: nothing at all may be left.
        if (std::FILE* rest = std::fopen(filler.c_str(), "ab")) {
            while (std::fputc(0, rest) != EOF && std::fflush(rest) == 0) {
            }
            std::fclose(rest);
        }
        return written > 0;
    }

private:
    fs::path m_where;
    bool m_mounted = false;
    std::string m_error;
};

TEST(EndToEndWebStorage, a_start_on_a_full_disk_keeps_everything_for_the_start_after_space_is_freed) {
    // The test command runs as root (it installs packages first), so this only stops a run by hand.
    ASSERT_EQ(::geteuid(), 0u) << "a full disk needs a file system of its own, and mounting one takes root: "
                                  "run the tests as root, as scripts/test.sh does";
    Sandbox sandbox;
    SmallDisk disk(sandbox.data());
    ASSERT_EQ(disk.error(), "") << "no private mount namespace for the small disk";
    const fs::path data = webview(sandbox) / "data";
    const fs::path filler = sandbox.data() / "filler";
    {
        auto first = Launcher::start(sandbox);
        ASSERT_TRUE(first.ok()) << first.error();
        seed_settings(**first, data);
    }

    // Full before a copy of the store was ever taken: the store is all there is.
    ASSERT_TRUE(disk.fill(filler));
    {
        auto full = Launcher::start(sandbox);
        ASSERT_TRUE(full.ok()) << "the window opens on a full disk: " << full.error();
        ASSERT_TRUE(wait_for_notice(**full, "not-kept").ok()) << page_text(**full);
        EXPECT_NE(notice_of(**full)["text"].get<std::string>().find("Free some space"), std::string::npos)
            << notice_of(**full).dump();
        (void)(*full)->screenshot("web-storage-full-disk");
    }
    fs::remove(filler);
    {
        auto freed = Launcher::start(sandbox);
        ASSERT_TRUE(freed.ok()) << freed.error();
        ASSERT_TRUE(settled(**freed).ok()) << page_text(**freed);
        expect_settings_kept(**freed, "the store was left alone on the full disk");
        EXPECT_TRUE(notice_of(**freed).is_null()) << notice_of(**freed).dump();
    }

    // Full again, now with a copy: the engine, which removes a store it cannot open, is still
    // kept away from it.
    ASSERT_TRUE(disk.fill(filler));
    {
        auto full = Launcher::start(sandbox);
        ASSERT_TRUE(full.ok()) << "the window opens on a full disk: " << full.error();
        ASSERT_TRUE(wait_for_notice(**full, "not-kept").ok()) << page_text(**full);
    }
    fs::remove(filler);
    auto freed = Launcher::start(sandbox);
    ASSERT_TRUE(freed.ok()) << freed.error();
    ASSERT_TRUE(settled(**freed).ok()) << page_text(**freed);
    expect_settings_kept(**freed, "the store or its copy outlived the full disk");
}

TEST(EndToEndWebStorage, a_linked_web_view_folder_keeps_its_data_in_the_folder_it_leads_to) {
    struct Case {
        const char* link;  // under the launcher's data folder
        const char* why;
    };
    const Case cases[] = {
        {"webview", "the whole web view folder moved elsewhere"},
        {"webview/data", "only its data folder moved elsewhere"},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        const fs::path moved = sandbox.root() / "elsewhere";
        fs::create_directories(moved);
        ::chmod(moved.c_str(), 0755);
        const fs::path link = sandbox.launcher_data() / c.link;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(moved, link);
        const fs::path data = webview(sandbox) / "data";
        {
            auto first = Launcher::start(sandbox);
            ASSERT_TRUE(first.ok()) << c.why << ": " << first.error();
            ASSERT_TRUE(settled(**first).ok()) << c.why << ": " << page_text(**first);
            EXPECT_TRUE(notice_of(**first).is_null()) << c.why << ": " << notice_of(**first).dump();
            seed_settings(**first, data);
        }
        EXPECT_TRUE(fs::is_symlink(link)) << c.why << ": the user's link stays";
        EXPECT_EQ(fs::status(moved).permissions() & fs::perms::all, fs::perms::owner_all)
            << c.why << ": the folder it leads to is made private";
        EXPECT_TRUE(test::find_local_store(moved)) << c.why << ": the data is in the folder the link leads to";

        auto second = Launcher::start(sandbox);
        ASSERT_TRUE(second.ok()) << c.why << ": " << second.error();
        ASSERT_TRUE(settled(**second).ok()) << c.why << ": " << page_text(**second);
        expect_settings_kept(**second, c.why);
        EXPECT_TRUE(notice_of(**second).is_null()) << c.why << ": " << notice_of(**second).dump();
    }
}

TEST(EndToEndWebStorage, a_data_folder_that_cannot_be_used_still_opens_the_window_and_says_so) {
    // A data home so deep that the database's path would pass SQLite's limit.
    const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(100, 'c');
    enum class Odd { PlainFile, HomeIsFile, LongDataHome };
    struct Case {
        Odd odd;
        std::string file;    // made a plain file (or the data home), relative to the sandbox's root
        std::string folder;  // the folder the notice names, relative to the sandbox's root
        const char* why;
    };
    const Case cases[] = {
        {Odd::PlainFile, "data/Tarnwick Launcher/webview", "data/Tarnwick Launcher/webview", "a plain file where the web view folder goes"},
        {Odd::PlainFile, "data/Tarnwick Launcher/webview/data", "data/Tarnwick Launcher/webview/data", "a plain file where its data folder goes"},
        {Odd::PlainFile, "data/Tarnwick Launcher", "data/Tarnwick Launcher", "the launcher's data folder is a plain file"},
        {Odd::HomeIsFile, "home-file", "home-file/.local/share/Tarnwick Launcher", "HOME is a file"},
        {Odd::LongDataHome, deep, deep + "/Tarnwick Launcher/webview/data", "a path too long for the database"},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        const fs::path file = sandbox.root() / c.file;
        LaunchSettings settings;
        if (c.odd == Odd::LongDataHome) {
            fs::create_directories(file);
            settings.env = {{"XDG_DATA_HOME", file.string()}};
        } else {
            write_file(file, "the user's own file\n");
        }
        if (c.odd == Odd::HomeIsFile) settings.env = {{"HOME", file.string()}, {"XDG_DATA_HOME", ""}};

        auto started = Launcher::start(sandbox, settings);
        ASSERT_TRUE(started.ok()) << c.why << ": the window opens: " << started.error();
        Launcher& app = **started;
        ASSERT_TRUE(wait_for_notice(app, "not-kept").ok()) << c.why << ": " << page_text(app);
        const std::string text = notice_of(app)["text"].get<std::string>();
        EXPECT_EQ(text.rfind("Settings are not kept this time: the launcher could not use its data folder " +
                                 (sandbox.root() / c.folder).string() + " (",
                             0),
                  0u)
            << c.why << ": " << text;
        EXPECT_NE(text.find("then start the launcher again."), std::string::npos) << c.why << ": " << text;
        // The page works on, with storage for this run.
        auto wrote = app.page("localStorage.setItem('probe', 'x'); return localStorage.getItem('probe');");
        EXPECT_TRUE(wrote.ok() && *wrote == "x") << c.why;
        if (c.odd != Odd::LongDataHome) {
            EXPECT_EQ(slurp(file), "the user's own file\n") << c.why << ": the file is left as it was";
        }
    }
}

}  // namespace
}  // namespace tw::e2e
