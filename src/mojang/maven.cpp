/*
 * Turns a Maven coordinate into the relative path of its jar in a repository. The name is split at
 * its colons and the pieces are reassembled; install_libraries relies on this when a library's
 * artifact gives no path.
 */
#include "mojang/maven.h"

#include <vector>

namespace tw::mojang {
namespace {

// Splits at every ':' keeping empty pieces, a trailing one included ("g:a:" has three).
std::vector<std::string_view> split_coordinates(std::string_view name) {
    // The pieces are views into name and must not outlive its text.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = name.find(':', start);
        if (colon == std::string_view::npos) {
            pieces.push_back(name.substr(start));
            return pieces;
        }
        pieces.push_back(name.substr(start, colon - start));
        start = colon + 1;
    }
}

std::string replace_all(std::string_view text, char from, char to) {
    std::string out(text);
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

}  // namespace

// "org.x:lib:1.2:linux" becomes "org/x/lib/1.2/lib-1.2-linux.jar". Only the group's dots turn into
// slashes; those in the version stay.
std::string maven_path_from_name(std::string_view name) {
    const std::vector<std::string_view> pieces = split_coordinates(name);
    // Too few pieces for a jar name, so "a.b:c" simply becomes "a.b/c", dots kept.
    if (pieces.size() < 3) return replace_all(name, ':', '/');

    const std::string group = replace_all(pieces[0], '.', '/');
    const std::string artifact(pieces[1]);
    const std::string version(pieces[2]);
    // A fifth piece or later is ignored, and an empty classifier adds no dash.
    const std::string_view classifier = pieces.size() >= 4 ? pieces[3] : std::string_view{};

    std::string file = artifact + "-" + version;
    if (!classifier.empty()) file += "-" + std::string(classifier);
    file += ".jar";
    return group + "/" + artifact + "/" + version + "/" + file;
}

}  // namespace tw::mojang
