/*
 * Converts the account record to and from JSON. decode and to_json are a pair that must agree on
 * key names, or a written cache file no longer reads back. The cache text and the page's reply
 * both start from to_json, so a field added there shows up in both.
 */
#include "auth/profile.h"

#include "auth/http.h"
#include "platform/json/generic.h"

namespace tw::auth {
namespace {

// nullptr turns into JSON null, so an absent value keeps its key; an empty string stays a string.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

}  // namespace

Status decode(const json::Value& value, McProfile& out) {
    return json::read_object(value, "McProfile",
                             {
                                 json::required("id", out.id),
                                 json::required("name", out.name),
                                 json::optional("skinUrl", out.skin_url),
                                 json::required("accessToken", out.access_token),
                                 json::required("accessTokenExpiresAt", out.access_token_expires_at),
                                 json::optional("refreshToken", out.refresh_token),
                                 json::required("linkedAt", out.linked_at),
                             });
}

nlohmann::ordered_json to_json(const McProfile& profile) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = profile.id;
    out["name"] = profile.name;
    out["skinUrl"] = optional_text(profile.skin_url);
    out["accessToken"] = profile.access_token;
    out["accessTokenExpiresAt"] = profile.access_token_expires_at;
    out["refreshToken"] = optional_text(profile.refresh_token);
    out["linkedAt"] = profile.linked_at;
    return out;
}

nlohmann::ordered_json to_reply_json(const McProfile& profile) {
    nlohmann::ordered_json out = to_json(profile);
    // Removal works by name on the full record, so a further secret added to to_json needs its own
    // erase here.
    out.erase("accessToken");
    out.erase("refreshToken");
    return out;
}

std::string cache_text(const McProfile& profile) { return json::write_pretty(to_json(profile)); }

Result<McProfile> read_profile(std::string_view bytes) { return read_answer<McProfile>(bytes); }

}  // namespace tw::auth
