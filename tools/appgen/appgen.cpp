// Build-time generator of the application context: reads the configuration, resolves the
// capability files into the list of granted built-in commands, compresses every file of the
// built interface with Brotli, hashes the script bundle, decodes the 32-pixel logo into the
// default window icon, and writes all of it as one C++ source compiled into the executable.
//
//   tw_appgen --config DIR --dist DIR --out FILE.cpp [--resolved FILE.json]
//
// Any problem stops the build with a message naming the file at fault.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

[[noreturn]] void die(const std::string& message) { throw std::runtime_error(message); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        die("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

ordered_json read_json(const fs::path& path) {
    try {
        return ordered_json::parse(read_file(path));
    } catch (const json::exception& e) {
        die(path.string() + ": " + e.what());
    }
}

// ---- permissions ------------------------------------------------------------------------

bool is_command_name(const std::string& s) {
    static const std::regex form("[a-z]+:[a-z_]+");
    return std::regex_match(s, form);
}

struct Resolved {
    std::set<std::string> commands;
    std::vector<std::string> url_scope;
};

void expand_set(const ordered_json& sets, const std::string& name, Resolved& out,
                std::vector<std::string>& stack) {
    if (std::find(stack.begin(), stack.end(), name) != stack.end())
        die("permission set " + name + " includes itself");
    if (!sets.contains(name))
        die("unknown permission set " + name);
    stack.push_back(name);
    const auto& set = sets.at(name);
    for (const auto& c : set.value("commands", ordered_json::array())) {
        std::string command = c.get<std::string>();
        if (!is_command_name(command))
            die("permission set " + name + ": malformed command name " + command);
        out.commands.insert(command);
    }
    for (const auto& s : set.value("sets", ordered_json::array()))
        expand_set(sets, s.get<std::string>(), out, stack);
    for (const auto& u : set.value("urlScope", ordered_json::array()))
        if (std::find(out.url_scope.begin(), out.url_scope.end(), u) == out.url_scope.end())
            out.url_scope.push_back(u.get<std::string>());
    stack.pop_back();
}

// A capability grants sets (names found in permissions.json) and single commands.
ordered_json resolve_capability(const fs::path& file, const ordered_json& sets) {
    ordered_json cap = read_json(file);
    Resolved r;
    for (const auto& g : cap.at("grants")) {
        std::string grant = g.get<std::string>();
        std::vector<std::string> stack;
        if (sets.contains(grant))
            expand_set(sets, grant, r, stack);
        else if (is_command_name(grant))
            r.commands.insert(grant);
        else
            die(file.string() + ": grant " + grant + " is neither a set nor a command");
    }
    if (cap.at("windows").empty())
        die(file.string() + ": a capability must name at least one window");
    ordered_json out;
    out["identifier"] = cap.at("identifier");
    out["windows"] = cap.at("windows");
    out["local"] = cap.at("local");
    out["commands"] = r.commands;  // sorted: area, then command
    out["urlScope"] = r.url_scope;
    return out;
}

// ---- assets -----------------------------------------------------------------------------

std::string mime_for(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"},        {".htm", "text/html"},
        {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},          {".json", "application/json"},
        {".map", "application/json"},  {".svg", "image/svg+xml"},
        {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
        {".webp", "image/webp"},       {".avif", "image/avif"},
        {".ico", "image/x-icon"},      {".woff", "font/woff"},
        {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
        {".otf", "font/otf"},          {".wasm", "application/wasm"},
        {".txt", "text/plain"},        {".webmanifest", "application/manifest+json"},
    };
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string brotli(const std::string& data, bool text) {
    size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0)
        size = data.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        die("brotli compression failed");
    out.resize(size);
    return out;
}

// "'sha256-<base64>'", the source expression of a content security policy.
std::string script_hash(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr))
        die("SHA-256 failed");
    std::string b64(4 * ((len + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
    b64.resize(static_cast<size_t>(n));
    return "'sha256-" + b64 + "'";
}

// The entry page's one module script: the bundle whose hash a policy would allow.
std::string bundle_key(const std::string& index_html) {
    static const std::regex script_tag(R"(<script\b[^>]*\bsrc\s*=\s*["']([^"']+)["'][^>]*>)",
                                       std::regex::icase);
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(index_html.begin(), index_html.end(), script_tag);
         it != std::sregex_iterator(); ++it) {
        std::string src = (*it)[1].str();
        if (src.rfind("./", 0) == 0)
            src = src.substr(1);
        if (src.empty() || src[0] != '/')
            src = "/" + src;
        found.push_back(src);
    }
    if (found.size() != 1)
        die("index.html must load exactly one script bundle, found " + std::to_string(found.size()));
    return found[0];
}

struct Asset {
    std::string key;
    std::string mime;
    std::string compressed;
    size_t size;
};

std::vector<Asset> read_assets(const fs::path& dist, std::string& hash_out) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dist))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Asset> assets;
    std::map<std::string, std::string> raw;
    for (const auto& f : files) {
        std::string key = "/" + fs::relative(f, dist).generic_string();
        std::string bytes = read_file(f);
        std::string mime = mime_for(f);
        bool text = mime.rfind("text/", 0) == 0 || mime == "image/svg+xml" ||
                    mime == "application/json";
        assets.push_back({key, mime, brotli(bytes, text), bytes.size()});
        raw[key] = std::move(bytes);
    }
    if (!raw.count("/index.html"))
        die(dist.string() + " has no index.html");
    std::string bundle = bundle_key(raw["/index.html"]);
    if (!raw.count(bundle))
        die("index.html loads " + bundle + ", which is not in " + dist.string());
    hash_out = script_hash(raw[bundle]);
    return assets;
}

// ---- icon -------------------------------------------------------------------------------

std::string decode_icon(const fs::path& png) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!pixbuf) {
        std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        die("cannot decode " + png.string() + ": " + why);
    }
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);  // a copy, RGBA either way
    g_object_unref(pixbuf);
    int w = gdk_pixbuf_get_width(rgba), h = gdk_pixbuf_get_height(rgba);
    if (w != 32 || h != 32 || gdk_pixbuf_get_bits_per_sample(rgba) != 8) {
        g_object_unref(rgba);
        die(png.string() + " must be a 32 x 32 image with 8 bits per sample");
    }
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    int stride = gdk_pixbuf_get_rowstride(rgba);
    std::string out;
    for (int y = 0; y < h; ++y)
        out.append(reinterpret_cast<const char*>(pixels + y * stride), static_cast<size_t>(w) * 4);
    g_object_unref(rgba);
    return out;
}

// ---- output -----------------------------------------------------------------------------

// A C++ string literal for arbitrary bytes, split into lines. Three-digit octal escapes
// never swallow the character that follows.
std::string literal(const std::string& bytes) {
    std::string out = "\"";
    size_t line = 0;
    for (unsigned char c : bytes) {
        if (line >= 100) {
            out += "\"\n    \"";
            line = 0;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            line += 2;
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
            line += 1;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
            line += 4;
        }
    }
    return out + "\"";
}

void write_file(const fs::path& path, const std::string& text) {
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            die("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

int run(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    for (const char* required : {"--config", "--dist", "--out"})
        if (!args.count(required))
            die(std::string("missing ") + required);
    fs::path config = args["--config"], dist = args["--dist"], out = args["--out"];

    ordered_json conf = read_json(config / "tarnwick.conf.json");
    ordered_json sets = read_json(config / "permissions.json").at("sets");
    ordered_json capabilities = ordered_json::array();
    std::vector<fs::path> cap_files;
    for (const auto& e : fs::directory_iterator(config / "capabilities"))
        if (e.path().extension() == ".json")
            cap_files.push_back(e.path());
    std::sort(cap_files.begin(), cap_files.end());
    for (const auto& f : cap_files)
        capabilities.push_back(resolve_capability(f, sets));
    conf["capabilities"] = capabilities;

    std::string hash;
    std::vector<Asset> assets = read_assets(dist, hash);
    std::string icon = decode_icon(dist / "tarnwick-logo-32.png");

    std::ostringstream src;
    src << "// Generated by tw_appgen from config/ and the built interface. Do not edit.\n"
        << "#include \"platform/appcontext/generated.h\"\n\n"
        << "namespace tw::app::generated {\n\nnamespace {\n";
    for (size_t i = 0; i < assets.size(); ++i)
        src << "// " << assets[i].key << ": " << assets[i].size << " bytes, "
            << assets[i].compressed.size() << " compressed\n"
            << "constexpr char k_asset_" << i << "[] =\n    " << literal(assets[i].compressed)
            << ";\n";
    src << "}  // namespace\n\n"
        << "const EmbeddedAsset k_assets[] = {\n";
    for (size_t i = 0; i < assets.size(); ++i)
        src << "    {" << literal(assets[i].key) << ", " << literal(assets[i].mime)
            << ", std::string_view(k_asset_" << i << ", sizeof(k_asset_" << i << ") - 1)},\n";
    src << "};\n"
        << "const size_t k_asset_count = " << assets.size() << ";\n"
        << "const std::string_view k_script_hash = " << literal(hash) << ";\n\n"
        << "namespace {\n"
        << "constexpr char k_context[] =\n    " << literal(conf.dump()) << ";\n"
        << "// NB: holds NUL bytes, so its length comes from sizeof, never from strlen.\n"
        << "constexpr char k_icon[] =\n    " << literal(icon) << ";\n"
        << "}  // namespace\n\n"
        << "const std::string_view k_context_json(k_context, sizeof(k_context) - 1);\n"
        << "const std::string_view k_icon_rgba(k_icon, sizeof(k_icon) - 1);\n\n"
        << "}  // namespace tw::app::generated\n";
    write_file(out, src.str());
    if (args.count("--resolved"))
        write_file(args["--resolved"], capabilities.dump(2) + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tw_appgen: " << e.what() << "\n";
        return 1;
    }
}
