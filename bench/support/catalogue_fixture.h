// A loopback stand-in for the mod platform's search, shared by the window benchmarks: the
// launcher's Discover view asks it for its three sections, and the bare window's page
// (/bare.html, served by the same fixture) asks it the same three searches and lists the
// answers, so both windows do the same network work.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace tw::bench {

inline const char* kSearchHits = R"({"hits": [
  {"project_id": "p-create", "slug": "create-above", "title": "Create Above", "author": "Gearsmith",
   "description": "Machines and trains.", "downloads": 2500000, "follows": 15000, "icon_url": null,
   "latest_version": "6.1.0", "license": "MIT", "date_modified": "2026-01-02T00:00:00Z"},
  {"project_id": "p-atm", "slug": "all-the-mods-9", "title": "All the Mods 9", "author": "ATMTeam",
   "description": "Everything at once.", "downloads": 999950, "follows": 1000, "icon_url": null,
   "game_versions": ["1.9", "1.20.1"], "license": "ARR"},
  {"project_id": "p-better", "slug": "better-mc", "title": "Better MC [FORGE]", "author": "SharkieFish",
   "description": "Vanilla, but better.", "downloads": 1500, "follows": 12, "icon_url": null}
], "offset": 0, "limit": 3, "total_hits": 3})";

// The answer to a search for up to `limit` hits when the catalogue holds `count` packs: the
// three above in turn, each copy with its own id and slug, as a full page of Browse would be.
inline std::string search_hits(int count, int limit) {
    const char* kinds[][3] = {{"Create Above", "Gearsmith", "Machines and trains."},
                              {"All the Mods 9", "ATMTeam", "Everything at once."},
                              {"Better MC [FORGE]", "SharkieFish", "Vanilla, but better."}};
    const int n = std::max(0, std::min(count, limit));
    std::string out = R"({"hits": [)";
    for (int i = 0; i < n; ++i) {
        const auto& k = kinds[i % 3];
        const std::string id = std::to_string(i);
        out += (i ? "," : "") + std::string(R"({"project_id": "p-)") + id + R"(", "slug": "pack-)" + id +
               R"(", "title": ")" + k[0] + (i < 3 ? "" : " " + id) + R"(", "author": ")" + k[1] +
               R"(", "description": ")" + k[2] + R"(", "downloads": )" + std::to_string(1500 + i * 997) +
               R"(, "follows": )" + std::to_string(12 + i) + R"(, "icon_url": null, "latest_version": "1.0.)" + id +
               R"(", "license": "MIT", "date_modified": "2026-01-02T00:00:00Z"})";
    }
    return out + R"(], "offset": 0, "limit": )" + std::to_string(n) + R"(, "total_hits": )" + std::to_string(n) + "}";
}

// The bare window's page: the three searches Discover sends, each answer listed; the time
// the last list was drawn is left on the body for the benchmark.
inline const char* kBarePage = R"(<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head><body>
<ul id="a"></ul><ul id="b"></ul><ul id="c"></ul>
<script>
const facets = encodeURIComponent('[["project_type:modpack"]]');
const search = (index, limit, id) => fetch('/v2/search?facets=' + facets + '&index=' + index + '&limit=' + limit)
  .then(r => r.json())
  .then(j => { const ul = document.getElementById(id); for (const h of j.hits) { const li = document.createElement('li'); li.textContent = h.title + ' by ' + h.author; ul.appendChild(li); } });
Promise.all([search('follows', 4, 'a'), search('downloads', 5, 'b'), search('updated', 4, 'c')])
  .then(() => { document.body.dataset.doneAt = String(performance.timeOrigin + performance.now()); });
</script></body></html>)";

// The bare window's page with a focused text field, its caret at the end of the text (a
// selection would not blink); with `blurred`, the field sits on a full-window layer that
// blurs what lies behind it, as the launcher's dialogs do.
inline std::string bare_field_page(bool blurred) {
    const std::string field = "<input id=\"f\" value=\"caret\" style=\"margin:120px;width:320px\">";
    return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
                       "<body style=\"margin:0;min-height:100vh;background:linear-gradient(135deg,#301010,#101030);color:#ddd\">"
                       "<p>Behind the layer: a few words of text.</p>") +
           (blurred ? "<div style=\"position:fixed;inset:0;background:rgb(0 0 0 / 0.6);backdrop-filter:blur(12px)\">" + field + "</div>"
                    : field) +
           "<script>const f = document.getElementById('f'); f.focus(); f.setSelectionRange(5, 5);"
           "document.body.dataset.doneAt = String(performance.timeOrigin + performance.now());</script></body></html>";
}

class CatalogueFixture {
public:
    // TW_BENCH_HITS=N makes the catalogue N packs (a search answers up to its limit of
    // them) instead of the three fixed ones, so a view shows full pages of cards.
    CatalogueFixture() {
        const char* hits = std::getenv("TW_BENCH_HITS");
        const int count = hits ? std::atoi(hits) : 0;
        m_server.Get("/v2/search", [count](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Access-Control-Allow-Origin", "*");
            const int limit = req.has_param("limit") ? std::atoi(req.get_param_value("limit").c_str()) : 10;
            res.set_content(count > 0 ? search_hits(count, limit) : std::string(kSearchHits), "application/json");
        });
        m_server.Get("/bare.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kBarePage, "text/html; charset=utf-8");
        });
        m_server.Get("/bare-field.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(bare_field_page(false), "text/html; charset=utf-8");
        });
        m_server.Get("/bare-blurred-field.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(bare_field_page(true), "text/html; charset=utf-8");
        });
        // Everything else (icons, the panel, avatars) is refused at once, as a closed service.
        m_server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Access-Control-Allow-Origin", "*");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CatalogueFixture() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }
    CatalogueFixture(const CatalogueFixture&) = delete;
    CatalogueFixture& operator=(const CatalogueFixture&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // An endpoint file for a test build: the mod platform is this fixture, every other
    // service a closed loopback port, so nothing leaves the machine.
    void write_endpoints(const std::filesystem::path& file) const {
        const char* keys[] = {"ASSETS", "AVATAR", "FABRIC_META", "FORGE_MAVEN", "MAVEN_CENTRAL", "MC_SERVICES",
                              "MODRINTH_CDN", "MS_IDENTITY", "NEOFORGE_MAVEN", "PANEL", "QUILT_MAVEN",
                              "QUILT_META", "VERSION_MANIFEST", "XBL_AUTH", "XSTS_AUTH"};
        std::ofstream out(file);
        out << "{\n";
        for (const char* key : keys) out << "  \"" << key << "\": \"http://127.0.0.1:9\",\n";
        out << "  \"MODRINTH_SITE\": \"" << base() << "/site\",\n";
        out << "  \"MODRINTH_API\": \"" << base() << "/v2\"\n}\n";
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace tw::bench
