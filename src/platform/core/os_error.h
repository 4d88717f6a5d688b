// The one shape of operating-system errors inside error texts: the system's description and
// its number, as in "No such file or directory (os error 2)".
#pragma once

#include <cstring>
#include <string>
#include <system_error>

namespace tw {

inline std::string os_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

// Errors of other categories (not from the system) keep their own message.
inline std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

}  // namespace tw
