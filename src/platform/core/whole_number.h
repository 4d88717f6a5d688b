// Reads a whole decimal number that fills the whole text: no sign, blank or trailing text,
// and nothing out of the type's range.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace tw {

template <typename T>
std::optional<T> whole_number(std::string_view text) {
    if (text.empty() || text.front() == '-') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace tw
