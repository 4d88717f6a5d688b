// What the build generates from config/ and the built interface (tools/appgen); defined in
// the generated source, read only by app_context.cpp.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/appcontext/app_context.h"

namespace tw::app::generated {

extern const EmbeddedAsset k_assets[];
extern const size_t k_asset_count;
extern const std::string_view k_script_hash;
// The configuration with its capabilities resolved, as one JSON document.
extern const std::string_view k_context_json;
// The 32 x 32 RGBA default window icon, decoded from dist's 32-pixel logo.
extern const std::string_view k_icon_rgba;

}  // namespace tw::app::generated
