// Where the shared game cache lives and the roots of its layout. Computing a root reads the
// environment afresh, creates nothing and never fails.
//
//   <data root>/minecraft-cache/
//     versions/<id>/<id>.json, <id>.jar, natives/    libraries/<relative path>
//     assets/indexes/<name>.json, assets/objects/<hh>/<hash>
//     forge-installers/, neoforge-installers/, launcher_profiles.json
//
// Every relative path built from a downloaded document or pack metadata is joined under its
// root with tw::fs::safe_join, never with operator/.
#pragma once

#include <filesystem>

namespace tw::mojang {

// "<launcher data dir>/minecraft-cache".
std::filesystem::path mc_cache_root();
// mc_cache_root() / "versions".
std::filesystem::path versions_root();
// mc_cache_root() / "libraries".
std::filesystem::path libraries_root();

// The same layout under a given data root (tests, and callers that already hold one).
std::filesystem::path mc_cache_root_in(const std::filesystem::path& data_root);
std::filesystem::path versions_root_in(const std::filesystem::path& cache_root);
std::filesystem::path libraries_root_in(const std::filesystem::path& cache_root);
std::filesystem::path assets_root_in(const std::filesystem::path& cache_root);

}  // namespace tw::mojang
