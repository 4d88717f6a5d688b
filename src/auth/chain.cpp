/*
 * Exchanges a Microsoft token for a linked game account in four HTTP requests, run in order by
 * finalize_login, since each needs what an earlier one returned. The steps share no state beyond
 * the values passed between them and the settings, which supply the service addresses and the
 * clock. Each step tells apart a failed request, a refused status and an unreadable body, and puts
 * its own prefix on the error, so the text shows where the chain stopped. The records, request
 * bodies and expiry arithmetic that the steps rely on follow them.
 */
#include "auth/chain.h"

#include <limits>
#include <utility>

#include "auth/mask.h"
#include "platform/json/generic.h"

namespace tw::auth {
namespace {

using tw::http::Method;
using tw::http::Request;

// Xbox Live, the login and the profile fail only on these; anything else reads as success.
bool is_error_status(long status) { return status >= 400 && status <= 599; }
// Stricter than the negation of is_error_status: a 302 passes the Xbox Live, login and profile
// checks and goes on to body parsing, but counts as a failure for XSTS.
bool is_success_status(long status) { return status >= 200 && status <= 299; }

// The body of an answer as a record; the client's text when the body could not be read.
template <typename T>
Result<T> read_body(const Answer& answer) {
    // The body carries its own result, apart from the status. Callers check the status first, so
    // this error only surfaces for an answer whose status was accepted.
    if (!answer.body.ok()) return fail(answer.body.error());
    return read_answer<T>(*answer.body);
}

Request json_post(std::string url, std::string body) {
    return Request{.method = Method::post,
                   .url = std::move(url),
                   .body = tw::http::JsonBody{std::move(body)},
                   .accept = std::string("application/json")};
}

// The XErr code of a 401 document: a non-negative integer member of an object, else 0.
std::uint64_t xerr_code(const nlohmann::json& document) {
    if (!document.is_object()) return 0;
    auto found = document.find("XErr");
    // A negative number, a fraction or a code sent as a string fails this test and gives 0, which
    // xsts_rejection_text answers with its general text.
    if (found == document.end() || !found->is_number_unsigned()) return 0;
    return found->get<std::uint64_t>();
}

// Step 1: the Xbox Live user token and the user hash.
struct XblUser {
    std::string token;
    // Not used by step 2: it is kept from here until step 3, where login_body joins it to the XSTS
    // token.
    std::string user_hash;
};

Result<XblUser> authenticate_xbl(const tw::http::Client& client, const TokenResponse& token,
                                 const Settings& settings) {
    const std::string url = settings.xbl_base + "/user/authenticate";
    auto answer = exchange(client, json_post(url, xbl_body(token.access_token)));
    if (!answer.ok()) return fail("xbl request: " + answer.error());
    // The status is judged before the body is parsed, so a refusal is reported with its status and
    // not as a malformed record.
    if (is_error_status(answer->status))
        return fail("xbl error: " + status_failure_text(answer->status, url));
    auto reply = read_body<XblResponse>(*answer);
    if (!reply.ok()) return fail("bad xbl body: " + reply.error());
    // Further claims are ignored: the first user is the one who signed in.
    if (reply->display_claims.xui.empty()) return fail("xbl: no xui userhash");
    // front() is valid only because the empty list was turned away above. Both strings can be
    // moved out, as the reply is not used again.
    return XblUser{std::move(reply->token), std::move(reply->display_claims.xui.front().uhs)};
}

// Step 2: the XSTS token.
Result<std::string> authorize_xsts(const tw::http::Client& client, const std::string& user_token,
                                   const Settings& settings) {
    const std::string url = settings.xsts_base + "/xsts/authorize";
    auto answer = exchange(client, json_post(url, xsts_body(user_token)));
    if (!answer.ok()) return fail("xsts request: " + answer.error());
    if (is_success_status(answer->status)) {
        // The XSTS answer is read with the same record as the Xbox Live one, so its display claims
        // must be present too, though only the token is kept.
        auto reply = read_body<XblResponse>(*answer);
        if (!reply.ok()) return fail("bad xsts body: " + reply.error());
        return std::move(reply->token);
    }
    const std::string text = answer->text();
    if (answer->status == 401) {
        // A 401 with readable JSON ends here even without a usable code: the body {} gives "XSTS
        // error (0): XSTS rejected". A 401 whose body does not parse falls through to the general
        // report below, along with the other statuses outside 200 to 299.
        if (auto document = json::parse_generic(text); document.ok()) {
            const std::uint64_t code = xerr_code(*document);
            return fail("XSTS error (" + std::to_string(code) + "): " + xsts_rejection_text(code));
        }
    }
    return fail("xsts http " + status_text(answer->status) + ": " + quoted_body(text));
}

// Step 3: the game access token.
Result<McLoginResponse> login_with_xbox(const tw::http::Client& client, const XblUser& user,
                                        const std::string& xsts_token, const Settings& settings) {
    const std::string url = settings.mc_services_base + "/authentication/login_with_xbox";
    auto answer = exchange(client, json_post(url, login_body(user.user_hash, xsts_token)));
    if (!answer.ok()) return fail("mc login request: " + answer.error());
    if (is_error_status(answer->status))
        return fail("mc login http: " + status_failure_text(answer->status, url));
    auto reply = read_body<McLoginResponse>(*answer);
    if (!reply.ok()) return fail("bad mc login body: " + reply.error());
    return std::move(reply).value();
}

// Step 4: the profile of the game account.
Result<McProfileResponse> fetch_profile(const tw::http::Client& client, const std::string& game_token,
                                        const Settings& settings) {
    const std::string url = settings.mc_services_base + "/minecraft/profile";
    // NB: no Accept header at all here; libcurl would add "*/*" unless told not to.
    auto answer = exchange(client, Request{.url = url, .bearer = game_token, .accept = std::nullopt});
    if (!answer.ok()) return fail("mc profile request: " + answer.error());
    // Must come before the range check: 404 also lies within 400 to 599 and would otherwise be
    // reported as a plain HTTP failure.
    if (answer->status == 404) return fail("This Microsoft account does not own Minecraft Java Edition.");
    if (is_error_status(answer->status))
        return fail("mc profile http: " + status_failure_text(answer->status, url));
    auto reply = read_body<McProfileResponse>(*answer);
    if (!reply.ok()) return fail("bad mc profile body: " + reply.error());
    return std::move(reply).value();
}

std::optional<std::string> active_skin_url(const std::vector<McSkin>& skins) {
    // The first skin marked exactly "ACTIVE" wins. An empty list, or one with no active skin,
    // yields no URL, and the account is still linked without one.
    for (const McSkin& skin : skins)
        if (skin.state == "ACTIVE") return skin.url;
    return std::nullopt;
}

}  // namespace

// ---- records ---------------------------------------------------------------------------

Status decode(const json::Value& value, XblXui& out) {
    return json::read_object(value, "XblXui", {json::required("uhs", out.uhs)});
}

Status decode(const json::Value& value, XblDisplayClaims& out) {
    return json::read_object(value, "XblDisplayClaims", {json::required("xui", out.xui)});
}

Status decode(const json::Value& value, XblResponse& out) {
    // Serves both the Xbox Live and the XSTS answer, so a change to the required members affects
    // steps 1 and 2 alike.
    return json::read_object(value, "XblResponse",
                             {json::required("Token", out.token), json::required("DisplayClaims", out.display_claims)});
}

Status decode(const json::Value& value, McLoginResponse& out) {
    return json::read_object(value, "McLoginResponse",
                             {json::required("access_token", out.access_token),
                              json::required("expires_in", out.expires_in)});
}

Status decode(const json::Value& value, McSkin& out) {
    return json::read_object(value, "McSkin", {json::required("url", out.url), json::required("state", out.state)});
}

Status decode(const json::Value& value, McProfileResponse& out) {
    // Skins are the one member not marked required, as the chain can finish without a skin but not
    // without an id and a name.
    return json::read_object(value, "McProfileResponse",
                             {json::required("id", out.id), json::required("name", out.name),
                              json::defaulted("skins", out.skins)});
}

// ---- bodies ----------------------------------------------------------------------------

// nlohmann::json keeps object keys in byte order, which is the order these bodies need.
std::string xbl_body(const std::string& ms_access_token) {
    nlohmann::json properties = nlohmann::json::object();
    properties["AuthMethod"] = "RPS";
    // The ticket is the Microsoft access token behind a "d=" prefix: the token "abc" is sent as
    // "d=abc".
    properties["RpsTicket"] = "d=" + ms_access_token;
    properties["SiteName"] = kXblSiteName;
    nlohmann::json body = nlohmann::json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = kXblRelyingParty;
    body["TokenType"] = "JWT";
    return json::write_compact(body);
}

std::string xsts_body(const std::string& user_token) {
    nlohmann::json properties = nlohmann::json::object();
    properties["SandboxId"] = "RETAIL";
    // The tokens go out as a JSON array even though there is just one; assigning the string
    // directly would change the shape of the request.
    properties["UserTokens"] = nlohmann::json::array({user_token});
    nlohmann::json body = nlohmann::json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = kMcRelyingParty;
    body["TokenType"] = "JWT";
    return json::write_compact(body);
}

std::string login_body(const std::string& user_hash, const std::string& xsts_token) {
    nlohmann::json body = nlohmann::json::object();
    // Hash and token are joined by a semicolon: the hash "123" and the token "abc" give "XBL3.0
    // x=123;abc". The hash is the one from step 1, not one from the XSTS answer.
    body["identityToken"] = "XBL3.0 x=" + user_hash + ";" + xsts_token;
    return json::write_compact(body);
}

std::string xsts_rejection_text(std::uint64_t xerr) {
    // These codes exceed the largest signed 32-bit value, 2147483647, so the parameter must stay
    // wider than int. Unlisted codes, and the 0 that xerr_code returns when it finds none, take
    // the default text.
    switch (xerr) {
    case 2148916233: return "no Xbox account linked to this Microsoft account";
    case 2148916235: return "Xbox Live unavailable in your country";
    case 2148916236:
    case 2148916237: return "adult verification required";
    case 2148916238: return "child account \u2014 needs adult to join Family";
    default: return "XSTS rejected";
    }
}

std::int64_t expiry_time(std::int64_t t1, std::int64_t expires_in) {
    std::int64_t sum = 0;
    // Signed overflow is undefined in C++, so the builtin does the addition and reports whether it
    // fitted: 1000 and 3600 give 4600.
    if (!__builtin_add_overflow(t1, expires_in, &sum)) return sum;
    // A sum overflows only when both terms have the same sign, so the sign of expires_in tells
    // which end was passed. The largest value plus 1 stays at the largest, and the smallest plus
    // -1 stays at the smallest.
    return expires_in > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// ---- the chain -------------------------------------------------------------------------

Result<McProfile> finalize_login(const tw::http::Client& client, const TokenResponse& token,
                                 const Settings& settings) {
    // The order follows the data: the user token buys the XSTS token, that token and the user hash
    // buy the game token, and the game token opens the profile.
    TW_TRY(user, authenticate_xbl(client, token, settings));
    TW_TRY(xsts_token, authorize_xsts(client, user.token, settings));
    TW_TRY(login, login_with_xbox(client, user, xsts_token, settings));
    TW_TRY(profile, fetch_profile(client, login.access_token, settings));

    // The account is put together only after the last step, so a failure midway returns an error
    // and no partly filled record.
    McProfile out;
    out.id = std::move(profile.id);
    out.name = std::move(profile.name);
    out.skin_url = active_skin_url(profile.skins);
    // Moved only now because fetch_profile needed the game token above. This is the game's token,
    // while the refresh token stored below is Microsoft's.
    out.access_token = std::move(login.access_token);
    // The lifetime is stored as a point in time, so a later reader can compare it with the clock
    // without knowing when the login took place.
    out.access_token_expires_at = expiry_time(settings.clock(), login.expires_in);
    out.refresh_token = token.refresh_token;
    out.linked_at = settings.clock();
    return out;
}

}  // namespace tw::auth
