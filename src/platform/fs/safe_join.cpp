/*
 * Checks a relative path component by component and only then appends it to a root. refusal()
 * decides for both is_safe_relative() and safe_join(), so the two cannot disagree; safe_join()
 * also turns its reason into the error text. The check works on the text alone and touches no file
 * system.
 */
#include "platform/fs/safe_join.h"

#include <string>

#include "platform/text/utf8.h"

namespace tw::fs {
namespace {

// The path as a user can read it: quoted, a NUL shown as "\0", bytes that are not UTF-8
// replaced.
std::string shown(std::string_view rel) {
    std::string out;
    out.reserve(rel.size() + 2);
    out.push_back('"');
    for (char c : rel) {
        if (c == '\0')
            out += "\\0";
        else
            out.push_back(c);
    }
    out.push_back('"');
    return text::lossy_utf8(out);
}

// Why `rel` may not be joined, or nullptr when it may.
const char* refusal(std::string_view rel) {
    if (rel.find('\0') != std::string_view::npos) return "it contains a NUL byte";
    if (!rel.empty() && rel.front() == '/') return "it is an absolute path";
    bool names_something = false;
    std::size_t start = 0;
    // <= and not <, so the empty component after a trailing slash is visited and an empty path
    // gets one pass. "a//b/" gives "a", "", "b" and "", and start ends at 6, past the size of 5.
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        std::string_view component = rel.substr(start, end - start);
        if (component == "..") return "it has a parent-directory component";
        if (!component.empty() && component != ".") names_something = true;
        start = end + 1;
    }
    if (!names_something) return "it names the folder itself";
    return nullptr;
}

}  // namespace

bool is_safe_relative(std::string_view rel) { return refusal(rel) == nullptr; }

Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view rel) {
    if (const char* why = refusal(rel))
        return fail("refusing path " + shown(rel) + ": " + why);
    std::filesystem::path joined = root;
    std::size_t start = 0;
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        std::string_view component = rel.substr(start, end - start);
        // The component cannot begin with a slash, so /= appends and never replaces the root.
        // "a/./b" adds just a and b.
        if (!component.empty() && component != ".") joined /= std::string(component);
        start = end + 1;
    }
    return joined;
}

Result<std::filesystem::path> safe_join(const std::filesystem::path& root,
                                        const std::filesystem::path& rel) {
    return safe_join(root, std::string_view(rel.native()));
}

}  // namespace tw::fs
