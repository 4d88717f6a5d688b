// Token values never reach an error text: the tolerant scan masks them in whatever body the
// services sent, and leaves the body out when it cannot be sure.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "auth/mask.h"

namespace tw::auth {
namespace {

// A string value keeps its quotes and becomes "***", while a number, boolean, list or object is
// replaced as a whole by a bare ***, so the result need not be valid JSON:
// {"access_token":["A",1,"ARR-SECRET"],"e":1} turns into {"access_token":***,"e":1}. Null reveals
// nothing and stays.
TEST(TokenMask, values_of_the_token_keys_are_masked_wherever_and_however_they_are_written) {
    struct Case {
        const char* reason;
        // May be cut short or be no JSON at all. A value without an end is masked up to the end of
        // the body, so {"access_token":"A1-cut becomes {"access_token":"*** with no closing quote.
        std::string body;
        // nullopt means the body must not be quoted, which differs from a body returned unchanged.
        // It is expected where a token name turns up but not as a key. In x" {"access_token":"A1"}
        // the stray quote pairs with the one before the name, which then lies outside any string.
        std::optional<std::string> masked;
    } cases[] = {
        {"no tokens: unchanged", R"({"error":"invalid_grant","error_description":"x"})",
         R"({"error":"invalid_grant","error_description":"x"})"},
        {"both keys", R"({"access_token":"A1","refresh_token":"R1","expires_in":1})",
         R"({"access_token":"***","refresh_token":"***","expires_in":1})"},
        {"blanks and line breaks around the colon", "{\"access_token\" :\n \"A1\"}", "{\"access_token\" :\n \"***\"}"},
        {"escaped slashes and quotes inside the value", R"({"access_token":"a\/b\"c\\"})", R"({"access_token":"***"})"},
        {"a key written with a unicode escape", R"({"access\u005ftoken":"A1"})", R"({"access\u005ftoken":"***"})"},
        {"nested and repeated", R"({"x":{"refresh_token":"R1"},"refresh_token":"R2"})",
         R"({"x":{"refresh_token":"***"},"refresh_token":"***"})"},
        {"a value that is not a string is masked too", R"({"access_token":12345})", R"({"access_token":***})"},
        {"null stays null", R"({"refresh_token":null})", R"({"refresh_token":null})"},
        {"a cut body: the value runs to the end", R"({"access_token":"A1-cut)", R"({"access_token":"***)"},
        {"a similar key is not a secret", R"({"access_tokens":"x","my_access_token_id":"y"})",
         R"({"access_tokens":"x","my_access_token_id":"y"})"},
        {"an HTML page", "<html><body>503</body></html>", "<html><body>503</body></html>"},
        {"the name outside any string: left out", "access_token=A1&expires_in=1", std::nullopt},
        {"a stray quote shifts the strings: left out", R"(x" {"access_token":"A1"})", std::nullopt},
        {"the name as a value, not a key: left out", R"({"missing":"access_token"})", std::nullopt},
        {"the token of an Xbox Live or XSTS answer", R"({"Token":"X1","DisplayClaims":{}})",
         R"({"Token":"***","DisplayClaims":{}})"},
        {"a token given as a list is masked whole, past its commas", R"({"access_token":["A",1,"ARR-SECRET"],"e":1})",
         R"({"access_token":***,"e":1})"},
        {"a list holding brackets and quotes inside strings", R"({"Token":["]",{"a":"}\"]"},"S"],"e":1})",
         R"({"Token":***,"e":1})"},
        {"a token given as an object", R"({"refresh_token":{"v":"OBJ-SECRET","w":[1,2]},"e":1})",
         R"({"refresh_token":***,"e":1})"},
        {"a negative number, a float and a boolean", R"({"access_token":-12,"refresh_token":1.5e3,"Token":true})",
         R"({"access_token":***,"refresh_token":***,"Token":***})"},
        {"a cut list: the rest is masked", R"({"access_token":["A1","A2)", R"({"access_token":***)"},
        {"a key only like a token is not a secret", R"({"TokenType":"JWT","token_type":"bearer"})",
         R"({"TokenType":"JWT","token_type":"bearer"})"},
        {"the device code, the id token and a lower-case token",
         R"({"device_code":"D1","id_token":"I1","token":"T1","user_code":"ABCD"})",
         R"({"device_code":"***","id_token":"***","token":"***","user_code":"ABCD"})"},
        {"names in any case", R"({"TOKEN":"T1","Device_Code":"D1","ID_TOKEN":["I"],"Access_Token":7})",
         R"({"TOKEN":"***","Device_Code":"***","ID_TOKEN":***,"Access_Token":***})"},
        {"a device code name outside any string: left out", "device_code=D1&interval=5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_tokens(c.body), c.masked) << c.reason;
}

TEST(TokenMask, a_body_that_cannot_be_masked_is_left_out_of_the_text) {
    EXPECT_EQ(quoted_body(R"({"access_token":"A1"})"), R"({"access_token":"***"})");
    // A fixed note takes the place of the whole body, so not even its harmless parts are shown
    // once the scan is unsure.
    EXPECT_EQ(quoted_body("access_token=A1"), "(body left out: it may hold a token)");
    // An empty body holds no token name, so it stays empty and does not get the note.
    EXPECT_EQ(quoted_body(""), "");
}

}  // namespace
}  // namespace tw::auth
