#include "mojang/pack_meta.h"

#include "platform/json/reader.h"
#include "platform/json/record.h"

namespace tw::mojang {

PackMeta parse_pack_meta(std::string_view text) {
    // Any fault makes the whole file count as absent: a half-read file must not launch
    // a different game version or loader than the one it names.
    auto document = json::parse(text);
    if (!document.ok()) return {};
    PackMeta meta;
    const Status read = json::read_object(*document, "PackMeta", {
        json::optional("title", meta.title),
        json::optional("minecraft", meta.minecraft),
        json::optional("forge", meta.forge),
        json::optional("neoforge", meta.neoforge),
        json::optional("fabric", meta.fabric),
        json::optional("quilt", meta.quilt),
    });
    if (!read.ok()) return {};
    return meta;
}

}  // namespace tw::mojang
