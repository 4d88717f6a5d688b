/*
 * Asks the kernel for its host name and memory figures, keeping nothing between calls. The text of
 * /proc/meminfo is cut into lines and matched by key; when it cannot be opened or yields no total,
 * the sysinfo call supplies the figures instead.
 */
#include "platform/sysinfo/sysinfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <iterator>

namespace tw::sysinfo {
namespace {

// The KiB figure of a "Key:   12345 kB" line whose key is `key`.
std::optional<std::uint64_t> field_kib(std::string_view line, std::string_view key) {
    // The length test comes first because it keeps line[key.size()] inside the line. Requiring the
    // colon there stops a longer key with the same beginning from matching.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
        return std::nullopt;
    std::string_view rest = line.substr(key.size() + 1);
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    std::uint64_t value = 0;
    // In "MemTotal:   12345 kB" parsing starts at the 1 and stops at the space, giving 12345; the
    // unit is not looked at.
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    // parse_meminfo multiplies by 1024, so a figure that would wrap round is refused here.
    if (value > UINT64_MAX / 1024) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> host_name() {
    utsname names{};
    if (::uname(&names) != 0 || names.nodename[0] == '\0') return std::nullopt;
    return std::string(names.nodename);
}

std::optional<Memory> parse_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total, available, free;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (auto v = field_kib(line, "MemTotal")) total = v;
        else if (auto v = field_kib(line, "MemAvailable")) available = v;
        else if (auto v = field_kib(line, "MemFree")) free = v;
    }
    if (!total) return std::nullopt;
    return Memory{
        .total_bytes = *total * 1024,
        .available_bytes = available.value_or(free.value_or(0)) * 1024,
    };
}

Memory memory() {
    std::ifstream file("/proc/meminfo");
    if (file) {
        std::string text((std::istreambuf_iterator<char>(file)), {});
        if (auto parsed = parse_meminfo(text)) return *parsed;
    }
    struct sysinfo info{};
    if (::sysinfo(&info) != 0) return {};
    // The counts are in units of mem_unit bytes; widening before multiplying avoids overflow where
    // unsigned long has 32 bits.
    return Memory{
        .total_bytes = static_cast<std::uint64_t>(info.totalram) * info.mem_unit,
        .available_bytes = static_cast<std::uint64_t>(info.freeram) * info.mem_unit,
    };
}

}  // namespace tw::sysinfo
