// The host-service commands answered by the real back end, called from the real page.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "page_call.h"

namespace tw::e2e {
namespace {

// What the real runtime prints for "-version" (on standard error only).
std::vector<std::string> real_java_version_lines() {
    // An empty result means the pipe could not be opened or the command printed nothing; the
    // caller asserts against that before it reads the first line.
    std::vector<std::string> lines;
    // The redirect is needed because popen captures standard output only, while the version text
    // goes to standard error. If the shell cannot run the binary, its own error message comes back
    // as a line.
    FILE* pipe = ::popen("/usr/bin/java -version 2>&1", "r");
    if (!pipe) return lines;
    // fgets stores at most 1023 characters per call, so a longer line would come back as two
    // entries.
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    ::pclose(pipe);
    return lines;
}

// The start of the reply is compared as raw text because lookups by key in parsed JSON would not
// reveal the order or spelling of the keys. Only the last number, which changes between readings,
// is parsed and checked against a range.
TEST(EndToEndHostServices, system_info_describes_this_machine_in_snake_case_keys_in_declared_order) {
    Sandbox sandbox;
    auto launcher = Launcher::start(sandbox);
    ASSERT_TRUE(launcher.ok()) << launcher.error();

    // This reading and the one after the call must stay directly around it: work placed in between
    // would widen the gap between the readings and the reported value.
    const auto available_before = meminfo_kib("MemAvailable");
    PageCall info = page_invoke(**launcher, "system_info");
    const auto available_after = meminfo_kib("MemAvailable");
    ASSERT_TRUE(info.ok) << info.error;

    // The zeroed array and the length of one less than its size keep the name terminated even if
    // gethostname truncates it.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const auto total = meminfo_kib("MemTotal");
    ASSERT_TRUE(total && available_before && available_after);

    auto reply = Json::parse(info.json);
    // Shifting right by 10 divides KiB by 1024 and rounds down: 16384000 KiB becomes 16000. The
    // reply has to round the same way to match the text.
    const std::string expected_prefix = R"({"os":"linux","arch":"x86_64","hostname":")" + std::string(host) +
                                        R"(","total_memory_mb":)" + std::to_string(*total >> 10) +
                                        R"(,"available_memory_mb":)";
    EXPECT_EQ(info.json.substr(0, expected_prefix.size()), expected_prefix) << info.json;
    ASSERT_TRUE(reply["available_memory_mb"].is_number_unsigned()) << info.json;
    // Available memory moves while the launcher runs; the value read in between must lie
    // within the two readings taken around the call (with room for the window's own
    // allocations), which still tells megabytes from kibibytes or bytes.
    const std::uint64_t available = reply["available_memory_mb"].get<std::uint64_t>();
    // Memory may grow or shrink during the call, so either reading can be the lower one.
    const std::uint64_t low = std::min(*available_before, *available_after) >> 10;
    const std::uint64_t high = std::max(*available_before, *available_after) >> 10;
    // The 256 MB margin is added on this side because the values are unsigned: with low at 100,
    // low - 256 would wrap to a huge number and the check would fail.
    EXPECT_GE(available + 256, low) << info.json;
    EXPECT_LE(available, high + 256) << info.json;
    EXPECT_LE(available, *total >> 10);
}

// The expected answer is built from the output of the same binary the launcher should find, so
// vendor and build may vary between machines. The major version is fixed, so /usr/bin/java has to
// be Java 17.
TEST(EndToEndHostServices, detect_java_finds_the_real_runtime_and_reports_a_missing_custom_path) {
    Sandbox sandbox;
    auto launcher = Launcher::start(sandbox);
    ASSERT_TRUE(launcher.ok()) << launcher.error();

    const auto lines = real_java_version_lines();
    ASSERT_FALSE(lines.empty());
    std::string vendor;
    // The first line holding any of the three words wins, whatever the order of the words in the
    // condition. With usual OpenJDK output that is the "Runtime Environment" line, ahead of the
    // virtual machine's line.
    for (const auto& line : lines)
        if (line.find("HotSpot") != std::string::npos || line.find("OpenJ9") != std::string::npos ||
            line.find("Runtime") != std::string::npos) {
            vendor = line;
            break;
        }
    ASSERT_FALSE(vendor.empty());
    // Dumping through Json adds the quotes and escapes those inside the text, which a version line
    // such as openjdk version "17" contains.
    const std::string found = R"({"found":true,"path":"/usr/bin/java","version_raw":)" + Json(lines[0]).dump() +
                              R"(,"major_version":17,"vendor":)" + Json(vendor).dump() + R"(,"error":null})";
    // The parent folder is absent too, and its name has spaces, so the path must reach the
    // launcher and the message unsplit.
    const std::string missing_path = (sandbox.root() / "no such folder" / "java").string();

    // The last expected text needs the x delimiter: it contains a closing parenthesis followed by
    // a quote, which would end a plain raw string early.
    struct Case {
        const char* reason;
        Json args;
        std::string expected;
    } cases[] = {
        {"no custom path: \"java\" on the launcher's PATH (/usr/bin:/bin) is the real runtime",
         {{"customPath", nullptr}}, found},
        {"the argument left out entirely reads as no custom path", Json::object(), found},
        {"a custom path to the real runtime is run as given", {{"customPath", "/usr/bin/java"}}, found},
        {"a custom path that does not exist is the only candidate, and the answer names it",
         {{"customPath", missing_path}},
         R"({"found":false,"path":null,"version_raw":null,"major_version":null,"vendor":null,)"
         R"("error":"Java not found at )" + missing_path + R"x(: No such file or directory (os error 2)"})x"},
    };
    for (const Case& c : cases) {
        PageCall reply = page_invoke(**launcher, "detect_java", c.args);
        // A missing runtime is still a successful call: the failure is told in the reply's found
        // and error fields, not by rejection.
        ASSERT_TRUE(reply.ok) << c.reason << ": " << reply.error;
        EXPECT_EQ(reply.json, c.expected) << c.reason;
    }
}

// The steps share one launcher and build on each other: nothing there, a file in the way, the file
// removed, the folder created, then asked for again.
TEST(EndToEndHostServices, the_instances_root_lies_in_the_data_home_and_is_created_on_demand) {
    Sandbox sandbox;
    auto launcher = Launcher::start(sandbox);
    ASSERT_TRUE(launcher.ok()) << launcher.error();
    const std::string root = Json(sandbox.instances().string()).dump();

    PageCall before = page_invoke(**launcher, "instance_dir");
    ASSERT_TRUE(before.ok) << before.error;
    EXPECT_EQ(before.json, R"({"path":)" + root + R"(,"exists":false})") << "asking creates nothing";
    EXPECT_FALSE(fs::exists(sandbox.instances()));

    // A plain file in the way: it counts as existing, and creating the folder fails with
    // the system's text, rejected as a plain string.
    write_file(sandbox.instances(), "not a folder");
    PageCall blocked_view = page_invoke(**launcher, "instance_dir");
    EXPECT_EQ(blocked_view.json, R"({"path":)" + root + R"(,"exists":true})");
    PageCall blocked = page_invoke(**launcher, "ensure_instance_dir");
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.error, "File exists (os error 17)");
    EXPECT_EQ(blocked.error_type, "string");
    EXPECT_EQ(slurp(sandbox.instances()), "not a folder") << "the file in the way is left as it was";

    // Without this removal the next call would meet the same file and fail again.
    fs::remove(sandbox.instances());
    PageCall created = page_invoke(**launcher, "ensure_instance_dir");
    ASSERT_TRUE(created.ok) << created.error;
    EXPECT_EQ(created.json, R"({"path":)" + root + R"(,"exists":true})");
    EXPECT_TRUE(fs::is_directory(sandbox.instances()));
    PageCall again = page_invoke(**launcher, "ensure_instance_dir");
    EXPECT_EQ(again.json, created.json) << "an existing folder is success";
    PageCall after = page_invoke(**launcher, "instance_dir");
    EXPECT_EQ(after.json, R"({"path":)" + root + R"(,"exists":true})");
}

}  // namespace
}  // namespace tw::e2e
