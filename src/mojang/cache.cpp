/*
 * Builds the cache's folder paths by joining names. The functions without arguments start from the
 * launcher's data directory and go through the _in ones, so both share one layout.
 */
#include "mojang/cache.h"

#include "platform/dirs/dirs.h"

namespace tw::mojang {

std::filesystem::path mc_cache_root_in(const std::filesystem::path& data_root) {
    return data_root / "minecraft-cache";
}

// Expects the cache root, not the data root: "/d/minecraft-cache" gives
// "/d/minecraft-cache/versions".
std::filesystem::path versions_root_in(const std::filesystem::path& cache_root) {
    return cache_root / "versions";
}

std::filesystem::path libraries_root_in(const std::filesystem::path& cache_root) {
    return cache_root / "libraries";
}

std::filesystem::path assets_root_in(const std::filesystem::path& cache_root) {
    return cache_root / "assets";
}

std::filesystem::path mc_cache_root() { return mc_cache_root_in(dirs::launcher_data_dir()); }

std::filesystem::path versions_root() { return versions_root_in(mc_cache_root()); }

std::filesystem::path libraries_root() { return libraries_root_in(mc_cache_root()); }

}  // namespace tw::mojang
