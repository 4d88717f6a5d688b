// A mod platform on loopback for the install tests: the API's versions list and project
// record, the pack archive and the pack files, all built by the test, and an install
// context whose instances root and temporary folder live in a fresh folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "install/install.h"
#include "install/pack_fixture.h"
#include "platform/digest/sha1.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"

namespace tw::install::test {

namespace fsys = std::filesystem;
using namespace std::chrono_literals;
using tw::test::FixtureServer;
using tw::test::Reply;

struct FileSpec {
    std::string path;     // as written in the index
    std::string content;  // served at /files/<n>
    std::string env = "";  // JSON text of "env", empty: no key
    std::optional<std::string> sha1_override{};  // nullopt: the content's digest; "": no sha1
};

struct PackSpec {
    std::string slug = "cool-pack";
    std::string title = "Cool Pack";
    std::string name = "Cool Pack";
    std::string deps = R"({"minecraft":"1.20.1","fabric-loader":"0.15.0"})";
    std::vector<FileSpec> files{};
    std::vector<ZipItem> extra_entries{};  // overrides and anything else, after the index
};

inline void write_text(const fsys::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fsys::path& path) { return tw::test::read_bytes(path); }

// Every file below `root` (relative names), folders left out.
inline std::set<std::string> files_below(const fsys::path& root) {
    std::set<std::string> out;
    if (!fsys::exists(root)) return out;
    for (const auto& e : fsys::recursive_directory_iterator(root))
        if (!e.is_directory()) out.insert(fsys::relative(e.path(), root).string());
    return out;
}

class ModPlatform {
public:
    ModPlatform() {
        fsys::create_directories(dir / "tmp");
        context = InstallContext{
            .api_base = server.url("/v2"),
            .instances_root = dir / "data" / "instances",
            .temp_dir = dir / "tmp",
            .client = {.timeout = 10s},
        };
    }

    // The pack's index text for `spec`.
    std::string index_for(const PackSpec& spec) const {
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < spec.files.size(); ++i) {
            const auto& f = spec.files[i];
            nlohmann::ordered_json entry{{"path", f.path},
                                         {"downloads", {server.url("/files/" + std::to_string(i))}},
                                         {"fileSize", f.content.size()}};
            const std::string sha = f.sha1_override.value_or(digest::sha1_hex(f.content));
            entry["hashes"] = sha.empty() ? nlohmann::ordered_json{{"sha512", "x"}}
                                          : nlohmann::ordered_json{{"sha1", sha}, {"sha512", "x"}};
            if (!f.env.empty()) entry["env"] = nlohmann::ordered_json::parse(f.env);
            files.push_back(entry);
        }
        return index_json(files.dump(), spec.name, spec.deps);
    }

    // Serves `spec`: one version with the archive as its primary file, the project record,
    // the archive and every pack file. Returns the archive's bytes.
    std::string serve(const PackSpec& spec) {
        std::vector<ZipItem> items{{.name = "modrinth.index.json", .content = index_for(spec)}};
        items.insert(items.end(), spec.extra_entries.begin(), spec.extra_entries.end());
        archive = mrpack_bytes(items);
        for (std::size_t i = 0; i < spec.files.size(); ++i)
            server.route("GET", "/files/" + std::to_string(i), Reply{.body = spec.files[i].content});
        server.route("GET", "/cdn/pack.mrpack", Reply{.body = archive});
        serve_versions(spec.slug, nlohmann::json::array({version_json("v1", "pack.mrpack", true)}));
        server.route("GET", "/v2/project/" + spec.slug,
                     Reply::json(nlohmann::json{{"title", spec.title}, {"slug", spec.slug}, {"id", "P1"}}.dump()));
        return archive;
    }

    nlohmann::json version_json(const std::string& id, const std::string& filename, bool primary,
                                std::optional<std::string> sha1 = std::nullopt,
                                std::string url = "") const {
        nlohmann::json hashes{{"sha512", "ignored"}};
        hashes["sha1"] = sha1.value_or(digest::sha1_hex(archive));
        if (sha1 && sha1->empty()) hashes.erase("sha1");
        return {{"id", id},
                {"name", "Version " + id},
                {"version_number", id + ".0"},
                {"loaders", {"fabric"}},
                {"game_versions", {"1.20.1"}},
                {"date_published", "2024-01-01"},
                {"files",
                 {{{"url", url.empty() ? server.url("/cdn/pack.mrpack") : url},
                   {"filename", filename},
                   {"primary", primary},
                   {"size", archive.size()},
                   {"hashes", hashes}}}}};
    }

    void serve_versions(const std::string& slug, const nlohmann::json& versions) {
        server.route("GET", "/v2/project/" + slug + "/version", Reply::json(versions.dump()));
    }

    fsys::path instance_of(const PackSpec& spec) const {
        return context.instances_root / (spec.name + " (" + spec.slug + ")");
    }

    tw::test::TempDir dir;
    FixtureServer server;
    InstallContext context;
    std::string archive;
};

// Events of one kind, as (phase, payload) in order.
inline std::vector<std::string> phases_of(const RecordingEventSink& sink) {
    std::vector<std::string> out;
    for (const auto& e : sink.events()) out.push_back(e.payload.at("phase").get<std::string>());
    return out;
}

}  // namespace tw::install::test
