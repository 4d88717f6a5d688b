// Rule evaluation for an operating system and the artifact a library stands for.
#include "mojang/rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/json/reader.h"
#include "platform/json/record.h"

namespace tw::mojang {
namespace {

// Reads a rule list from JSON text. The check is an EXPECT because gtest's ASSERT macros can't be
// used in a function that returns a value. After a failure it returns an empty list, which allows
// everything, so the recorded failure is what marks the test as broken.
std::vector<Rule> rules_from(const char* text) {
    auto rules = json::read_document<std::vector<Rule>>(text);
    EXPECT_TRUE(rules.ok()) << text << ": " << rules.error();
    return rules.ok() ? *rules : std::vector<Rule>{};
}

// Works like `rules_from`: bad fixture text is recorded as a failure, and an empty library lets
// the caller go on.
Library library_from(const char* text) {
    auto library = json::read_document<Library>(text);
    EXPECT_TRUE(library.ok()) << text << ": " << library.error();
    return library.ok() ? *library : Library{};
}

// One rule list with its expected verdict on two systems, so that a condition on the system shows
// up as a difference between the two flags.
struct RuleCase {
    const char* reason;
    const char* rules;
    bool on_linux;
    bool on_osx;
};

TEST(Rules, the_last_applying_rule_with_a_known_action_decides) {
    // An empty list allows, but a non-empty one starts from "disallow" and each applying rule with
    // a known action overwrites the verdict. With allow followed by disallow for osx, Linux ends
    // at allow as the second rule doesn't apply there, while osx goes from allow to disallow. A
    // lone "Allow" is an unknown action, so the starting disallow stays.
    const std::vector<RuleCase> cases = {
        {"an empty list allows", "[]", true, true},
        {"a bare allow allows", R"([{"action":"allow"}])", true, true},
        {"a bare disallow disallows", R"([{"action":"disallow"}])", false, false},
        {"an allow for another system leaves the starting verdict", R"([{"action":"allow","os":{"name":"osx"}}])",
         false, true},
        {"allow everywhere except osx", R"([{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}])", true,
         false},
        {"the later rule wins", R"([{"action":"disallow"},{"action":"allow"}])", true, true},
        {"arch is never looked at", R"([{"action":"allow","os":{"name":"linux","arch":"x86"}}])", true, false},
        {"an os condition with only a version applies everywhere", R"([{"action":"allow","os":{"version":"^10\\."}}])",
         true, true},
        {"a rule asking for a feature never applies", R"([{"action":"allow","features":{"is_demo_user":true}}])",
         false, false},
        {"a feature listed as false keeps the rule applying", R"([{"action":"allow","features":{"is_demo_user":false}}])",
         true, true},
        {"an empty features map keeps the rule applying", R"([{"action":"allow","features":{}}])", true, true},
        {"actions are compared exactly", R"([{"action":"Allow"}])", false, false},
        {"an unknown action changes nothing", R"([{"action":"allow"},{"action":"maybe"}])", true, true},
        {"os names are compared exactly", R"([{"action":"allow","os":{"name":"Linux"}}])", false, false},
    };
    for (const auto& c : cases) {
        // The list is parsed once and evaluated for both systems.
        const auto rules = rules_from(c.rules);
        EXPECT_EQ(rules_allow(rules, TargetOs::Linux), c.on_linux) << c.reason;
        EXPECT_EQ(rules_allow(rules, TargetOs::Osx), c.on_osx) << c.reason;
    }
}

TEST(Rules, os_names_are_the_ones_documents_use) {
    // These spellings are what a rule's os name and the keys of "natives" are written with, so
    // they have to match in case too.
    EXPECT_EQ(os_name(TargetOs::Osx), "osx");
    EXPECT_EQ(os_name(TargetOs::Linux), "linux");
    EXPECT_EQ(os_name(TargetOs::Windows), "windows");
}

// The two artifacts differ in all their fields; the tests tell them apart by sha1, "aa" for the
// main one and "bb" for the native one.
constexpr const char* kMain = R"({"path":"m.jar","sha1":"aa","size":1,"url":"u/m"})";
constexpr const char* kNative = R"({"path":"n.jar","sha1":"bb","size":2,"url":"u/n"})";

// Without an `expected_sha1` the test stops at the absence of a result and doesn't look at
// `native`.
struct ArtifactCase {
    const char* reason;
    std::string library;
    std::optional<std::string> expected_sha1;  // none: no artifact
    bool native;
};

TEST(ArtifactChoice, a_library_yields_its_native_classifier_or_its_main_artifact) {
    // Copied into strings because the JSON below is put together with +, which doesn't work
    // between a literal and a plain character pointer.
    const std::string main = kMain, native = kNative;
    // The rules are decided first, and a refusal ends the search even if artifacts exist. Next
    // comes the classifier that "natives" names for the system, then the main artifact, then
    // nothing. In the second row "linux" leads to "natives-linux", which exists, so the result is
    // "bb"; in the third just "natives-osx" exists, so it is "aa". "${arch}" stays in the name as
    // written and so doesn't match "natives-linux-64".
    const std::vector<ArtifactCase> cases = {
        {"no rules and a main artifact", R"({"name":"g:a:1","downloads":{"artifact":)" + main + "}}", "aa", false},
        {"the Linux classifier wins over the main artifact",
         R"({"name":"g:a:1","natives":{"linux":"natives-linux"},"downloads":{"artifact":)" + main +
             R"(,"classifiers":{"natives-linux":)" + native + "}}}",
         "bb", true},
        {"a natives entry naming a missing classifier falls back to the main artifact",
         R"({"name":"g:a:1","natives":{"linux":"natives-linux"},"downloads":{"artifact":)" + main +
             R"(,"classifiers":{"natives-osx":)" + native + "}}}",
         "aa", false},
        {"a missing classifier and no main artifact gives none",
         R"({"name":"g:a:1","natives":{"linux":"natives-linux"},"downloads":{"classifiers":{"natives-osx":)" + native +
             "}}}",
         std::nullopt, false},
        {"natives for other systems only fall back to the main artifact",
         R"({"name":"g:a:1","natives":{"osx":"natives-osx","windows":"natives-windows"},"downloads":{"artifact":)" +
             main + R"(,"classifiers":{"natives-osx":)" + native + "}}}",
         "aa", false},
        {"an architecture placeholder is not substituted",
         R"({"name":"g:a:1","natives":{"linux":"natives-linux-${arch}"},"downloads":{"artifact":)" + main +
             R"(,"classifiers":{"natives-linux-64":)" + native + "}}}",
         "aa", false},
        {"rules that disallow Linux give none despite artifacts",
         R"({"name":"g:a:1","rules":[{"action":"allow","os":{"name":"osx"}}],"downloads":{"artifact":)" + main + "}}",
         std::nullopt, false},
        {"an empty rule list counts as present and allows",
         R"({"name":"g:a:1","rules":[],"downloads":{"artifact":)" + main + "}}", "aa", false},
        {"neither downloads nor rules gives none", R"({"name":"g:a:1"})", std::nullopt, false},
        {"empty downloads give none", R"({"name":"g:a:1","downloads":{}})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const Library library = library_from(c.library.c_str());
        const auto choice = library_artifact_for(library, TargetOs::Linux);
        if (!c.expected_sha1) {
            EXPECT_FALSE(choice.has_value()) << c.reason;
            // There is no result to look into, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(choice.has_value()) << c.reason;
        EXPECT_EQ(choice->artifact.sha1, *c.expected_sha1) << c.reason;
        // The flag describes the artifact that was chosen, so it stays false when a library has a
        // "natives" entry but falls back to its main artifact.
        EXPECT_EQ(choice->native, c.native) << c.reason;
    }
}

}  // namespace
}  // namespace tw::mojang
