/*
 * Checks the one-shot, piecewise and file forms of SHA-1 hashing, plus the comparison of hex
 * texts. Fixed digests anchor sha1_hex first. The piecewise and file tests then take sha1_hex as
 * their reference, so a failure in the known-input test also makes their results doubtful. The
 * comparison test stands apart and hashes nothing.
 */
#include "platform/digest/sha1.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/temp_dir.h"

namespace tw::digest {
namespace {

struct KnownDigest {
    const char* reason;
    // A std::string, not a C string, because one case starts with a NUL: its explicit length of 3
    // keeps all three bytes.
    std::string input;
    const char* hex;
};

TEST(Sha1, known_inputs_give_their_published_digests_in_lower_case) {
    const KnownDigest cases[] = {
        {"the empty input has a well-known digest", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"FIPS 180 example one", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"FIPS 180 example two spans two blocks",
         "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"bytes above 0x7f and a NUL are hashed as bytes", std::string("\x00\xff\x80", 3),
         "e4bc8a01806054986edd720593bc12f760eca5b9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1_hex(c.input), c.hex) << c.reason;
}

TEST(Sha1, feeding_in_pieces_gives_the_same_digest_as_feeding_whole) {
    // Neither size is a multiple of the 64-byte block: 4099 is 64 * 64 + 3, so block boundaries
    // drift by 3 bytes per piece, and the last of the 244 pieces holds only 3946 bytes.
    std::string data(1'000'003, '\0');
    std::mt19937 rng(7);
    for (auto& ch : data)
        ch = static_cast<char>(rng());
    Sha1 pieces;
    for (std::size_t at = 0; at < data.size(); at += 4099)
        pieces.update(std::string_view(data).substr(at, 4099));
    EXPECT_EQ(pieces.hex(), sha1_hex(data));

    // Reusing the object after hex() shows that nothing of the long input leaks into the next
    // digest.
    pieces.reset();
    pieces.update("abc");
    EXPECT_EQ(pieces.hex(), "a9993e364706816aba3e25717850c26c9cd0d89d") << "reset starts over";
}

TEST(Sha1, a_file_is_hashed_by_streaming_and_a_missing_or_folder_path_fails_with_read) {
    test::TempDir dir;
    auto file = dir.path() / "f.bin";
    std::string data(3 << 20, 'x');
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the file is hashed.
    std::ofstream(file, std::ios::binary) << data;
    auto digest = sha1_of_file(file);
    ASSERT_TRUE(digest.ok()) << digest.error();
    EXPECT_EQ(*digest, sha1_hex(data));

    auto missing = sha1_of_file(dir.path() / "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "read " + (dir.path() / "nope").string() +
                                   ": No such file or directory (os error 2)");

    auto folder = sha1_of_file(dir.path());
    ASSERT_FALSE(folder.ok()) << "a folder is not a file to hash";
    EXPECT_TRUE(folder.error().starts_with("read " + dir.path().string() + ": ")) << folder.error();
}

TEST(Sha1, hex_comparison_ignores_ascii_case_only) {
    struct Case {
        const char* reason;
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"upper-case metadata matches a lower-case digest", "A9993E36", "a9993e36", true},
        {"different lengths never match", "a999", "a9993", false},
        {"the empty text matches only itself", "", "", true},
        {"one digit differs", "a9993e37", "a9993e36", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex_equal_ignore_case(c.a, c.b), c.equal) << c.reason;
}

}  // namespace
}  // namespace tw::digest
