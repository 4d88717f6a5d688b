/*
 * Checks when ensure_file keeps the file at a path, when it downloads it again, and what is left
 * on disk after a failed download. A test gives a loopback server its replies, prepares a
 * temporary folder, calls the function and then compares the result or error text, the folder's
 * content and often the server's request count, which shows whether the network was used at all.
 * fetch_body goes through the same failures for a body that stays in memory. Many error texts are
 * compared in full, so rewording one in the implementation means changing it here too.
 */
#include "mc_install/ensure_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temp_dir.h"
#include "mc_install/zip_builder.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"

namespace tw::mc_install {
namespace {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;
using test::FixtureServer;
using test::Reply;

// 24 bytes, counting the final newline. The size tests below use kBody.size() and kBody.size() -
// 1, so the exact limit is 24 and the one just too small is 23.
const std::string kBody = "the file's true content\n";
// Computed from kBody during static initialisation, so it has to stay below kBody in this file.
const std::string kBodySha = digest::sha1_hex(kBody);
const std::string kEmptySha = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// The cast to unsigned char is needed because std::toupper is undefined for negative char values
// other than EOF.
std::string upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Does not create folders, so the parent has to exist already. The stream is a temporary that
// closes at the end of the statement, which means the bytes are on disk before the function under
// test looks at them.
void write_text(const fsys::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Lists one level without descending, and throws if the folder does not exist. Because names of
// leftovers would appear too, comparing the whole set proves that no temporary file remained.
std::set<std::string> listing(const fsys::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fsys::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class EnsureFile : public ::testing::Test {
protected:
    // Takes the limit that http::TimeLimit later applies either to stalls or to the whole
    // transfer. Tests that are not about time use the 5 s default.
    http::Client client(std::chrono::milliseconds timeout = 5s) {
        auto built = http::Client::create({.timeout = timeout});
        EXPECT_TRUE(built.ok());
        return std::move(built).value();
    }

    // GoogleTest builds a new fixture object for each test, so the folder starts out empty and
    // request counts do not carry over from one test to the next.
    test::TempDir dir;
    FixtureServer server;
};

// The route would answer with a good body, so a needless download would succeed without an error.
// The request count of 0 at the end is what proves that the files were accepted as they stood.
TEST_F(EnsureFile, a_present_file_is_kept_without_a_request_when_no_digest_or_a_matching_one_is_known) {
    server.route("GET", "/f", Reply{.body = kBody});
    struct Case {
        const char* reason;
        std::string on_disk;  // "<dir>" for a folder
        std::optional<std::string> expected;
    } cases[] = {
        {"no digest: trusted by presence, even empty", "", std::nullopt},
        {"no digest: a left-over partial file is trusted too", "partial", std::nullopt},
        {"no digest: a folder counts as present", "<dir>", std::nullopt},
        {"matching digest", kBody, kBodySha},
        {"digest given in upper case still matches", kBody, upper(kBodySha)},
    };
    // Gives the rows separate targets, case0 to case4, so that no row finds a file left by an
    // earlier one.
    int n = 0;
    for (const auto& c : cases) {
        auto dest = dir.path() / ("case" + std::to_string(n++));
        if (c.on_disk == "<dir>")
            fsys::create_directory(dest);
        else
            write_text(dest, c.on_disk);
        auto result = ensure_file(client(), server.url("/f"), dest, c.expected);
        EXPECT_TRUE(result.ok()) << c.reason << ": " << result.error();
        if (c.on_disk != "<dir>") {
            EXPECT_EQ(test::read_bytes(dest), c.on_disk) << c.reason;
        }
    }
    EXPECT_EQ(server.request_count(), 0u);
}

// Two calls make two requests, one for the absent file and one for the file whose digest does not
// match. The first target also needs the folders a and a/b, which ensure_file has to create
// itself.
TEST_F(EnsureFile, a_missing_or_damaged_file_is_fetched_into_place_with_its_folders) {
    server.route("GET", "/f", Reply{.body = kBody});
    auto missing = dir.path() / "a" / "b" / "file.jar";
    ASSERT_TRUE(ensure_file(client(), server.url("/f"), missing, kBodySha).ok());
    EXPECT_EQ(test::read_bytes(missing), kBody);

    auto damaged = dir.path() / "damaged.jar";
    write_text(damaged, "cut sho");
    auto result = ensure_file(client(), server.url("/f"), damaged, upper(kBodySha));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(test::read_bytes(damaged), kBody);
    EXPECT_EQ(server.request_count(), 2u);
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"a", "damaged.jar"}))
        << "no temporary file is left behind";
}

// The message quotes the expected digest in the caller's own spelling, here upper case, although
// the comparison ignores case. The old file must survive, so the body has to be checked before
// anything replaces the target.
TEST_F(EnsureFile, a_wrong_body_is_refused_and_leaves_the_old_file_byte_for_byte) {
    server.route("GET", "/f", Reply{.body = "an impostor"});
    auto dest = dir.path() / "lib.jar";
    const std::string old = "old bytes \x01\x02";
    write_text(dest, old);
    const std::string expected = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
    auto result = ensure_file(client(), server.url("/f"), dest, expected);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "sha1 mismatch for " + dest.string() + ": expected " + expected +
                                  " got " + digest::sha1_hex("an impostor"));
    EXPECT_EQ(test::read_bytes(dest), old);
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"lib.jar"});
}

// An optional holding an empty string is not the same as std::nullopt. The latter skips the check,
// while the former is compared and matches no digest, so the file is downloaded again although its
// content is right. The two spaces in the message surround the empty digest.
TEST_F(EnsureFile, an_empty_expected_digest_never_matches_and_refetches_every_time) {
    server.route("GET", "/f", Reply{.body = kBody});
    auto dest = dir.path() / "f";
    write_text(dest, kBody);
    for (int round = 1; round <= 2; ++round) {
        auto result = ensure_file(client(), server.url("/f"), dest, std::string());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "sha1 mismatch for " + dest.string() + ": expected  got " + kBodySha);
        EXPECT_EQ(server.request_count(), static_cast<std::size_t>(round));
    }
}

// A body of zero bytes is a valid result and must still create the file, rather than being taken
// for a missing body.
TEST_F(EnsureFile, an_empty_body_with_the_digest_of_nothing_is_written_as_an_empty_file) {
    server.route("GET", "/empty", Reply{.body = ""});
    auto dest = dir.path() / "empty.bin";
    auto result = ensure_file(client(), server.url("/empty"), dest, kEmptySha);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(fsys::is_regular_file(dest));
    EXPECT_EQ(fsys::file_size(dest), 0u);
}

// No digest is given in these rows, so the size check alone decides. With the 24 byte body, a
// declared 23 is refused, 24 passes, and 0 switches the check off.
TEST_F(EnsureFile, a_body_longer_than_its_declared_size_is_cut_off_and_leaves_nothing) {
    // Chunked and far longer than declared: it stands for a body that never ends.
    server.route("GET", "/endless", Reply{.body = std::string(8u << 20, 'z'), .chunk_size = 65536, .chunked = true});
    server.route("GET", "/f", Reply{.body = kBody});
    struct Case {
        const char* reason;
        const char* path;
        std::optional<std::uint64_t> declared;
        bool ok;
    };
    const Case cases[] = {
        {"no length announced: refused once the bytes pass the size", "/endless", 1000, false},
        {"a Content-Length above the size: refused at the head", "/f", kBody.size() - 1, false},
        {"exactly the declared size", "/f", kBody.size(), true},
        {"a size of 0 declares nothing", "/f", 0, true},
    };
    for (const Case& c : cases) {
        // The row's reason doubles as a folder name, which keeps the rows apart. The folder does
        // not exist yet, and listing() would throw if it were still absent, so the refused rows
        // also show that it is created before the body is refused.
        const auto folder = dir.path() / c.reason;
        const auto dest = folder / "file.jar";
        auto status = ensure_file(client(), server.url(c.path), dest, std::nullopt, http::TimeLimit::stall,
                                  c.declared);
        EXPECT_EQ(status.ok(), c.ok) << c.reason;
        if (c.ok) {
            EXPECT_EQ(listing(folder), std::set<std::string>{"file.jar"}) << c.reason;
            continue;
        }
        EXPECT_EQ(status.error(), "download body " + server.url(c.path) + ": larger than its declared size of " +
                                      std::to_string(*c.declared) + " bytes")
            << c.reason;
        EXPECT_TRUE(listing(folder).empty()) << c.reason << ": nothing under the final name, no temporary left";
    }
}

// The file on disk does not match kBodySha, so the three calls all go on to the network. Their
// prefixes tell the failing step apart: "download http" for a status, "download body" for a broken
// transfer, and "download" with the URL for a connection that was never made.
TEST_F(EnsureFile, transport_failures_name_their_step_and_write_nothing) {
    server.route("GET", "/missing", Reply::text("gone", 404));
    server.route("GET", "/cut", Reply{.body = kBody, .cut_after = 5});
    auto dest = dir.path() / "f.jar";
    write_text(dest, "previous");

    auto status = ensure_file(client(), server.url("/missing"), dest, kBodySha);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "download http " + server.url("/missing") + ": " + http::status_text(404))
        << "a status failure is not a body failure";

    auto cut = ensure_file(client(), server.url("/cut"), dest, kBodySha);
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().starts_with("download body " + server.url("/cut") + ": ")) << cut.error();

    // A port nobody listens on: the server is stopped, so its port refuses connections.
    const std::string dead_url = server.url("/f");
    // Has to come after the status and cut-body checks, which still need the server to answer.
    server.stop();
    auto refused = ensure_file(client(), dead_url, dest, kBodySha);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("download " + dead_url + ": ")) << refused.error();

    EXPECT_EQ(test::read_bytes(dest), "previous");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"f.jar"}) << "no partial file anywhere";
}

// fetch_body receives dest but does not write there; the path shows up in the mismatch text.
// Unlike ensure_file, it refuses a declared size of 0, because the body would then have no bound
// in memory.
TEST_F(EnsureFile, a_body_kept_in_memory_is_handed_over_only_whole_and_matching_with_fetch_file_texts) {
    server.route("GET", "/f", Reply{.body = kBody});
    server.route("GET", "/missing", Reply::text("gone", 404));
    server.route("GET", "/cut", Reply{.body = kBody, .cut_after = 5});
    server.route("GET", "/endless", Reply{.body = std::string(1u << 20, 'z'), .chunk_size = 65536, .chunked = true});
    const auto dest = dir.path() / "ab" / "object";
    const auto url = [&](const char* path) { return server.url(path); };
    const std::string wrong = std::string(40, '0');
    struct Case {
        const char* reason;
        const char* path;
        std::string sha;
        std::uint64_t declared;
        std::string error;  // empty: the body comes back; ends with "*": a prefix
    };
    // The last row goes one past kMaxBodyInMemory, while the expected text spells the limit out as
    // 4194304. Changing the constant therefore means changing these texts. The 1 MiB endless body
    // stays below that limit, so it is the declared 1000 bytes that stops it.
    const Case cases[] = {
        {"a matching body, digest in upper case", "/f", upper(kBodySha), kBody.size(), ""},
        {"a wrong body", "/f", wrong, kBody.size(),
         "sha1 mismatch for " + dest.string() + ": expected " + wrong + " got " + kBodySha},
        {"a status failure", "/missing", kBodySha, 100, "download http " + url("/missing") + ": " + http::status_text(404)},
        {"a cut body", "/cut", kBodySha, kBody.size(), "download body " + url("/cut") + ": *"},
        {"a Content-Length above the declared size", "/f", kBodySha, kBody.size() - 1,
         "download body " + url("/f") + ": larger than its declared size of " + std::to_string(kBody.size() - 1) + " bytes"},
        {"a body without length that passes the declared size", "/endless", kBodySha, 1000,
         "download body " + url("/endless") + ": larger than its declared size of 1000 bytes"},
        {"no declared size: nothing bounds it in memory", "/f", kBodySha, 0,
         "download body " + url("/f") + ": a body kept in memory needs a declared size of at most 4194304 bytes"},
        {"a declared size above the bound", "/f", kBodySha, kMaxBodyInMemory + 1,
         "download body " + url("/f") + ": a body kept in memory needs a declared size of at most 4194304 bytes"},
    };
    for (const Case& c : cases) {
        auto body = fetch_body(client(), url(c.path), dest, c.sha, http::TimeLimit::stall, c.declared);
        if (c.error.empty()) {
            ASSERT_TRUE(body.ok()) << c.reason << ": " << body.error();
            EXPECT_EQ(*body, kBody) << c.reason;
        } else if (c.error.ends_with('*')) {
            // The part after the prefix comes from the transport and is not fixed here, so the
            // star is cut off and the rest compared as a prefix.
            ASSERT_FALSE(body.ok()) << c.reason;
            EXPECT_TRUE(body.error().starts_with(c.error.substr(0, c.error.size() - 1))) << c.reason << ": " << body.error();
        } else {
            ASSERT_FALSE(body.ok()) << c.reason;
            EXPECT_EQ(body.error(), c.error) << c.reason;
        }
    }
    EXPECT_FALSE(fsys::exists(dest.parent_path())) << "nothing is written to disk";
}

// With a digest the target has to be read, and reading a folder fails, which counts as damage and
// leads to a download. Without a digest the same folder would be accepted as present. Error 21 is
// Linux's EISDIR.
TEST_F(EnsureFile, a_folder_in_the_way_is_read_as_damaged_and_then_cannot_be_replaced) {
    server.route("GET", "/f", Reply{.body = kBody});
    auto dest = dir.path() / "in-the-way";
    fsys::create_directories(dest / "child");
    auto result = ensure_file(client(), server.url("/f"), dest, kBodySha);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "create " + dest.string() + ": Is a directory (os error 21)");
    EXPECT_EQ(server.request_count(), 1u) << "the failed read led to a download";
    EXPECT_TRUE(fsys::exists(dest / "child"));
}

// The parent path runs through a regular file, so creating it fails. The request count of 0 shows
// that folders are made before the server is contacted.
TEST_F(EnsureFile, a_parent_that_cannot_be_created_fails_with_mkdir) {
    server.route("GET", "/f", Reply{.body = kBody});
    write_text(dir.path() / "plain", "a file, not a folder");
    auto dest = dir.path() / "plain" / "sub" / "f.jar";
    auto result = ensure_file(client(), server.url("/f"), dest, kBodySha);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("mkdir " + (dir.path() / "plain" / "sub").string() + ": "))
        << result.error();
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(EnsureFile, a_file_body_that_trickles_in_is_bounded_by_stalls_not_by_its_total_time) {
    // Forty pieces 100 ms apart take about four seconds against a 3 s limit: no gap comes
    // near the limit even when the machine runs thirty times slower, while the whole body
    // outlasts it however fast the machine is.
    const std::string body(1000, 'x');
    server.route("GET", "/slow", Reply{.body = body, .chunk_size = 25, .chunk_delay = 100ms});
    auto slow_client = client(3s);

    auto file_body = ensure_file(slow_client, server.url("/slow"), dir.path() / "a",
                                 digest::sha1_hex(body), http::TimeLimit::stall);
    ASSERT_TRUE(file_body.ok()) << file_body.error();
    EXPECT_EQ(test::read_bytes(dir.path() / "a"), body);

    // Needs a target of its own: "a" already holds the matching body and would be accepted without
    // a request, so the total limit would never be tested.
    auto document = ensure_file(slow_client, server.url("/slow"), dir.path() / "b",
                                digest::sha1_hex(body), http::TimeLimit::total);
    ASSERT_FALSE(document.ok()) << "metadata documents keep the total limit";
    EXPECT_TRUE(document.error().starts_with("download body ")) << document.error();
    EXPECT_FALSE(fsys::exists(dir.path() / "b"));
}

}  // namespace
}  // namespace tw::mc_install
