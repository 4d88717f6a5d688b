// Finishing a request of the shell's own schemes with a status, a type and a body.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace tw::shell::detail {

struct Reply {
    unsigned status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

void finish(WebKitURISchemeRequest* request, Reply reply);

}  // namespace tw::shell::detail
