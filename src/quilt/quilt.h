// The Quilt loader layer. Quilt serves the same list and profile shapes as Fabric (read
// with the Fabric records); it differs in its metadata service, in the rule that picks a
// loader version, in how library URLs are joined and in its texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fabric/layer.h"
#include "fabric/loader_list.h"
#include "fabric/profile.h"
#include "mc_install/resolved.h"
#include "platform/core/result.h"
#include "platform/events/event_sink.h"
#include "platform/http/client.h"

namespace tw::quilt {

// The real cache, the Quilt metadata service and the Quilt release repository of this build.
fabric::ProfileLayerOptions default_options();

// Quilt's choice: the first entry whose version contains neither "beta" nor "rc"
// (case-sensitive; `stable` is not looked at), else the first entry; none for an empty list.
std::optional<std::string> pick_latest_loader(const std::vector<fabric::LoaderEntry>& list);

// GETs "{meta_base}/versions/loader/{game version}" and picks with the rule above. Errors:
// "quilt loader list: {}", "quilt loader http: {}", "quilt loader parse: {}",
// "No Quilt loader versions available for Minecraft {}".
Result<std::string> pick_latest_loader(const http::Client& client, std::string_view game_version,
                                       std::string_view meta_base);
// The same against the Quilt metadata service of this build.
Result<std::string> pick_latest_loader(const http::Client& client, std::string_view game_version);

// The Quilt profile of one game and loader version. Errors: "quilt profile: {}",
// "quilt profile http: {}", "quilt profile parse: {}".
Result<fabric::FabricProfile> fetch_profile(const http::Client& client, std::string_view game_version,
                                            std::string_view loader_version, std::string_view meta_base);
Result<fabric::FabricProfile> fetch_profile(const http::Client& client, std::string_view game_version,
                                            std::string_view loader_version);

// The library's download URL: its `url`, else `default_repository`, with every trailing "/"
// removed, then "/" and the maven path (encoded as fabric_library_url encodes it).
std::string library_url(const fabric::FabricLibrary& library, std::string_view default_repository);
// The same with the Quilt release repository of this build as the default.
std::string library_url(const fabric::FabricLibrary& library);

// Layers Quilt onto `resolved` exactly as fabric::ensure_fabric layers Fabric, with the
// Quilt service, choice, URL rule and texts ("Resolving Quilt loader", "Quilt loader ready",
// "quilt loader list: {}" ...). The launch shows errors as "quilt install: {}".
Result<mc_install::Resolved> ensure_quilt(EventSink& sink, std::string_view session_id,
                                          std::string_view game_version,
                                          std::string_view loader_version,
                                          mc_install::Resolved resolved,
                                          const fabric::ProfileLayerOptions& options);

// The same with default_options().
Result<mc_install::Resolved> ensure_quilt(EventSink& sink, std::string_view session_id,
                                          std::string_view game_version,
                                          std::string_view loader_version,
                                          mc_install::Resolved resolved);

}  // namespace tw::quilt
