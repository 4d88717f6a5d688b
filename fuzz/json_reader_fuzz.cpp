// libFuzzer target: the strict JSON reader and the record readers on arbitrary bytes.
// Besides "never crash, never hang", it checks one property: whatever the reader accepts,
// the writer's output of it reads back to the same generic value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mojang/manifest.h"
#include "mojang/pack_meta.h"
#include "mojang/version_json.h"
#include "platform/json/generic.h"
#include "platform/json/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto document = tw::json::parse(text);
    if (document.ok()) {
        const nlohmann::json generic = tw::json::to_generic(*document);
        auto again = tw::json::parse_generic(tw::json::write_compact(generic));
        if (!again.ok() || *again != generic) __builtin_trap();
        (void)tw::json::from_generic(generic);
    }

    (void)tw::mojang::parse_version_json(text);
    (void)tw::mojang::parse_version_manifest(text);
    (void)tw::mojang::parse_asset_index(text);
    (void)tw::mojang::parse_pack_meta(text);
    return 0;
}
