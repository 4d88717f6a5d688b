// Whole-file reads hold the file in memory, so they stop at a bound.
#include "platform/fs/read_file.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tw::fs {
namespace {

TEST(ReadWholeFile, reads_up_to_its_bound_and_refuses_a_byte_more) {
    test::TempDir dir;
    const auto path = dir.path() / "version.json";
    const std::string body(200 * 1024 + 7, 'v');  // several reads' worth
    std::ofstream(path, std::ios::binary) << body;

    auto whole = read_whole_file(path, body.size());
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(*whole, body);
    EXPECT_EQ(read_whole_file(path).value(), body);

    auto over = read_whole_file(path, body.size() - 1);
    EXPECT_EQ(over.ok() ? "read" : over.error(), "File too large (os error 27)");
    EXPECT_EQ(read_whole_file(dir.path() / "missing").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tw::fs
