// The token chain: a Microsoft access token becomes a game profile through four requests in
// a fixed order (Xbox Live user authentication, XSTS authorization, the game services' login
// with the Xbox token, the profile fetch). It writes nothing; the caller saves the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "auth/http.h"
#include "auth/profile.h"
#include "auth/settings.h"
#include "platform/core/result.h"
#include "platform/json/record.h"

namespace tw::auth {

// ---- wire records ----------------------------------------------------------------------

struct XblXui {
    std::string uhs;  // the user hash
};
struct XblDisplayClaims {
    std::vector<XblXui> xui;  // may be empty
};
struct XblResponse {
    std::string token;               // `Token`: the user token (step 1) or the XSTS token (step 2)
    XblDisplayClaims display_claims;  // `DisplayClaims`: read only in step 1
};
struct McLoginResponse {
    std::string access_token;
    std::int64_t expires_in = 0;  // may be negative
};
struct McSkin {
    std::string url;
    std::string state;  // "ACTIVE" marks the skin in use
};
struct McProfileResponse {
    std::string id;
    std::string name;
    std::vector<McSkin> skins;  // absent: empty; null is invalid
};

Status decode(const json::Value& value, XblXui& out);
Status decode(const json::Value& value, XblDisplayClaims& out);
Status decode(const json::Value& value, XblResponse& out);
Status decode(const json::Value& value, McLoginResponse& out);
Status decode(const json::Value& value, McSkin& out);
Status decode(const json::Value& value, McProfileResponse& out);

// ---- request bodies (compact, keys in byte order at every level) -----------------------

std::string xbl_body(const std::string& ms_access_token);
std::string xsts_body(const std::string& user_token);
std::string login_body(const std::string& user_hash, const std::string& xsts_token);

// The text of an XSTS rejection code ("XSTS rejected" for codes outside the table).
std::string xsts_rejection_text(std::uint64_t xerr);

// t1 + expires_in, held at the ends of the signed 64-bit range instead of overflowing.
std::int64_t expiry_time(std::int64_t t1, std::int64_t expires_in);

// ---- the chain -------------------------------------------------------------------------

// Runs the four steps on `client`, one request each, the first failure ending the chain
// with its step's text: "xbl request: {}", "xbl error: {}", "bad xbl body: {}",
// "xbl: no xui userhash", "xsts request: {}", "bad xsts body: {}", "XSTS error ({}): {}",
// "xsts http {}: {}", "mc login request: {}", "mc login http: {}", "bad mc login body: {}",
// "mc profile request: {}", "This Microsoft account does not own Minecraft Java Edition.",
// "mc profile http: {}", "bad mc profile body: {}". The clock is read twice: for the
// token's expiry, then for linkedAt.
Result<McProfile> finalize_login(const tw::http::Client& client, const TokenResponse& token,
                                 const Settings& settings);

}  // namespace tw::auth
