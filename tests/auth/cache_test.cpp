// The account record's two JSON forms and the cache file: its exact layout, what reads as
// no account, and how saves keep the secrets the owner's and the file whole.
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth_fixture.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/read_file.h"
#include "platform/json/generic.h"

namespace tw::auth::testing {
namespace {

// A file that cannot be read gives an empty string, which then fails the comparison with the
// expected text.
std::string slurp(const std::filesystem::path& path) {
    auto bytes = fs::read_whole_file(path);
    return bytes.ok() ? *bytes : std::string();
}

// ASSERT needs a function returning void and leaves only this helper, so the calling test goes on
// after a failed write.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(fs::write_file_atomic(path, bytes).ok());
}

// Each field has a value of its own, so a swapped or dropped field shows in the text. The negative
// expiry checks that times are kept as signed numbers.
const McProfile kFull{.id = "i",
                      .name = "n",
                      .skin_url = "s",
                      .access_token = "a",
                      .access_token_expires_at = -7,
                      .refresh_token = "r",
                      .linked_at = 9};

TEST(AccountRecord, the_cache_layout_is_pretty_in_declared_order_without_a_final_line_break) {
    EXPECT_EQ(cache_text(kFull), "{\n  \"id\": \"i\",\n  \"name\": \"n\",\n  \"skinUrl\": \"s\",\n  \"accessToken\": \"a\",\n"
                                 "  \"accessTokenExpiresAt\": -7,\n  \"refreshToken\": \"r\",\n  \"linkedAt\": 9\n}");
    // The optional fields and the two times are left out here, which must come out as null and 0.
    const McProfile bare{.id = "i", .name = "n", .access_token = "a"};
    EXPECT_EQ(cache_text(bare), "{\n  \"id\": \"i\",\n  \"name\": \"n\",\n  \"skinUrl\": null,\n  \"accessToken\": \"a\",\n"
                                "  \"accessTokenExpiresAt\": 0,\n  \"refreshToken\": null,\n  \"linkedAt\": 0\n}")
        << "a none is written as null, never left out";
}

TEST(AccountRecord, the_bridge_form_is_compact_and_carries_no_token) {
    // The reply form drops both the access and the refresh token. The full form below keeps them,
    // so it must not be used for an answer to the page.
    EXPECT_EQ(to_reply_json(kFull).dump(), R"({"id":"i","name":"n","skinUrl":"s","accessTokenExpiresAt":-7,"linkedAt":9})");
    EXPECT_EQ(to_json(kFull).dump(),
              R"({"id":"i","name":"n","skinUrl":"s","accessToken":"a","accessTokenExpiresAt":-7,"refreshToken":"r","linkedAt":9})");
}

// Each refused row departs from a valid record in one respect, apart from the empty object and the
// cut file. Numbers must be written as plain integers: 1e3 is refused although it equals 1000, and
// 9223372036854775808 is one more than a signed 64-bit integer holds.
TEST(AccountRecord, reading_is_strict_about_what_makes_a_record) {
    const std::string full =
        R"({"id":"i","name":"n","skinUrl":"s","accessToken":"a","accessTokenExpiresAt":-7,"refreshToken":"r","linkedAt":9})";
    struct Case {
        const char* reason;
        std::string text;
        bool valid;
    } cases[] = {
        {"the written form reads back", cache_text(kFull), true},
        {"keys in another order", R"({"linkedAt":9,"refreshToken":"r","accessTokenExpiresAt":-7,"accessToken":"a","skinUrl":"s","name":"n","id":"i"})", true},
        {"an extra key is ignored", R"({"extra":[1,{}],)" + full.substr(1), true},
        {"refreshToken and skinUrl absent", R"({"id":"i","name":"n","accessToken":"a","accessTokenExpiresAt":1,"linkedAt":-1})", true},
        {"trailing white space", full + " \n\t", true},
        {"an empty object", "{}", false},
        {"no linkedAt", R"({"id":"i","name":"n","accessToken":"a","accessTokenExpiresAt":1})", false},
        {"expiry as a fraction", R"({"id":"i","name":"n","accessToken":"a","accessTokenExpiresAt":1.5,"linkedAt":1})", false},
        {"expiry with an exponent", R"({"id":"i","name":"n","accessToken":"a","accessTokenExpiresAt":1e3,"linkedAt":1})", false},
        {"expiry as a string", R"({"id":"i","name":"n","accessToken":"a","accessTokenExpiresAt":"1","linkedAt":1})", false},
        {"expiry beyond i64", R"({"id":"i","name":"n","accessToken":"a","accessTokenExpiresAt":9223372036854775808,"linkedAt":1})", false},
        {"a required field null", R"({"id":null,"name":"n","accessToken":"a","accessTokenExpiresAt":1,"linkedAt":1})", false},
        {"a duplicate key", R"({"id":"i","id":"j","name":"n","accessToken":"a","accessTokenExpiresAt":1,"linkedAt":1})", false},
        {"trailing text", full + "x", false},
        {"a cut file", cache_text(kFull).substr(0, 40), false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_profile(c.text).ok(), c.valid) << c.reason;
    // Covers both ways of having no value: skinUrl is an explicit null and refreshToken is absent.
    // Both must read as none.
    auto absent = read_profile(R"({"id":"i","name":"n","skinUrl":null,"accessToken":"a","accessTokenExpiresAt":1,"linkedAt":1})");
    ASSERT_TRUE(absent.ok());
    EXPECT_EQ(absent->skin_url, std::nullopt);
    EXPECT_EQ(absent->refresh_token, std::nullopt);
}

TEST(AccountCache, the_file_lives_in_the_data_folder_and_follows_the_environment) {
    test::TempDir folder;
    const char* old = std::getenv("XDG_DATA_HOME");
    // The value is copied before setenv, which may invalidate the pointer from getenv. After that,
    // `old` serves only to tell whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    EXPECT_EQ(cache_path(), folder.path() / "Tarnwick Launcher" / "mc-auth.json");
    EXPECT_EQ(default_settings().cache_file, cache_path());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Tarnwick Launcher")) << "asking creates nothing";
    // An unset variable is removed again and not set to an empty text, so later tests in this
    // process find the environment as it was.
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(AccountCache, a_save_creates_the_folder_and_the_file_owner_only_and_reads_back) {
    test::TempDir folder;
    // Two folder levels are missing, so the save has to create the whole chain and not just the
    // last folder.
    const auto path = folder / "new" / "data" / "mc-auth.json";
    ASSERT_TRUE(save_cache(kFull, path).ok());
    EXPECT_EQ(slurp(path), cache_text(kFull));
    EXPECT_EQ(file_mode(path), 0600u);
    EXPECT_EQ(load_cache(path), kFull);
    // Nothing but the file is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(AccountCache, a_save_over_a_wide_open_file_leaves_it_owner_only_whatever_the_umask) {
    test::TempDir folder;
    const auto path = folder / "mc-auth.json";
    write(path, "old");
    // The old file can be read and written by everyone. If a save wrote into it or copied its
    // mode, the tokens would stay readable to other users.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // With a umask of 0 no permission bits are held back, so mode 0600 can only come from the save
    // itself.
    const mode_t old_mask = ::umask(0);
    // The result is checked only after the old umask is back, because a failed ASSERT would leave
    // the test and keep the changed mask for the whole process.
    auto saved = save_cache(kFull, path);
    ::umask(old_mask);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(file_mode(path), 0600u);
    EXPECT_EQ(load_cache(path), kFull);
}

TEST(AccountCache, failed_saves_report_their_step_and_leave_the_old_file) {
    test::TempDir folder;
    // The data folder cannot be created: a plain file stands where it should be.
    write(folder / "blocked", "x");
    // The parent of the cache file is a plain file, so the save already fails at making the
    // folder, and the message names that step.
    auto mkdir = save_cache(kFull, folder / "blocked" / "mc-auth.json");
    ASSERT_FALSE(mkdir.ok());
    EXPECT_EQ(mkdir.error(), "mkdir auth cache: Not a directory (os error 20)");

    // The new file cannot take the old one's place (a folder stands there): what was
    // there stays, and no temporary file is left behind.
    const auto path = folder / "taken" / "mc-auth.json";
    // A file cannot be renamed over a folder, so this save gets as far as its last step. The inner
    // folder serves to show that the content standing there is untouched.
    std::filesystem::create_directories(path / "inside");
    auto rename_failed = save_cache(kFull, path);
    ASSERT_FALSE(rename_failed.ok());
    EXPECT_THAT(rename_failed.error(), ::testing::StartsWith("write auth cache: rename "));
    EXPECT_THAT(rename_failed.error(), ::testing::HasSubstr("Is a directory (os error 21)"));
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
    // The one entry is the folder standing in the way; a second would be a temporary file left by
    // the failed save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(AccountCache, what_cannot_be_read_as_an_account_is_no_account) {
    test::TempDir folder;
    EXPECT_EQ(load_cache(folder / "missing.json"), std::nullopt);
    std::filesystem::create_directories(folder / "a folder");
    EXPECT_EQ(load_cache(folder / "a folder"), std::nullopt);
    write(folder / "empty.json", "");
    EXPECT_EQ(load_cache(folder / "empty.json"), std::nullopt);
    // A huge file is not read at all.
    write(folder / "huge.json", cache_text(kFull) + std::string(kMaxCacheBytes, ' '));
    // White space after a record is valid, as the strictness test shows, so this text would parse.
    // Its size, above kMaxCacheBytes, is what makes it no account.
    EXPECT_EQ(load_cache(folder / "huge.json"), std::nullopt);
}

TEST(AccountCache, saves_running_together_each_leave_one_whole_record) {
    test::TempDir folder;
    const auto path = folder / "mc-auth.json";
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            McProfile p = kFull;
            // Each writer has its own letter and length, from 2000 times 'a' to 2700 times 'h'.
            // Records of different length would show leftovers of a longer one if a save wrote
            // over the old file in place.
            p.name = std::string(2000 + i * 100, static_cast<char>('a' + i));
            for (int round = 0; round < 10; ++round) EXPECT_TRUE(save_cache(p, path).ok());
        });
    }
    std::vector<std::thread> readers;
    std::atomic<int> unreadable{0};
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            // A missing file is normal until the first save has finished, so existence is checked
            // first. Once the file exists, it must load every time, because a save replaces it as
            // a whole and never leaves a gap.
            for (int round = 0; round < 50; ++round)
                if (std::filesystem::exists(path) && !load_cache(path)) ++unreadable;
        });
    for (auto& t : threads) t.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(unreadable.load(), 0) << "a reader never sees a half-written file";
    auto last = load_cache(path);
    ASSERT_TRUE(last.has_value());
    // Which writer comes last is open, so the test does not expect a certain name, only that it
    // consists of one letter throughout.
    EXPECT_EQ(last->name.find_first_not_of(last->name[0]), std::string::npos) << "never two records mixed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary file left";
}

TEST(AccountCache, cached_answers_the_record_without_tokens_or_null_and_clear_always_answers_null) {
    // Used here for its settings, which put the cache file into a fresh folder of this test.
    Services services;
    // With no cache file yet the call still succeeds and answers null; having no account is not an
    // error.
    auto none = mc_auth_cached_reply(services.settings);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->is_null());

    ASSERT_TRUE(save_cache(kFull, services.settings.cache_file).ok());
    auto cached = mc_auth_cached_reply(services.settings);
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached->dump(), R"({"id":"i","name":"n","skinUrl":"s","accessTokenExpiresAt":-7,"linkedAt":9})");

    // The second round clears when the file is already gone, which must succeed in the same way.
    for (int i = 0; i < 2; ++i) {
        auto cleared = mc_auth_clear_reply(services.settings);
        ASSERT_TRUE(cleared.ok());
        EXPECT_TRUE(cleared->is_null()) << "call " << i;
        EXPECT_FALSE(std::filesystem::exists(services.settings.cache_file));
    }
    auto after = mc_auth_cached_reply(services.settings);
    EXPECT_TRUE(after->is_null());
}

}  // namespace
}  // namespace tw::auth::testing
