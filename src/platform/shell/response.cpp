/*
 * Answers a scheme request from a Reply, passing the body on as a stream without copying its
 * bytes.
 */
#include "platform/shell/response.h"

#include <libsoup/soup.h>

namespace tw::shell::detail {

void finish(WebKitURISchemeRequest* request, Reply reply) {
    // The engine may read the body after this call returns, so the string lives on the heap and is
    // deleted by the free function once the last reference to the bytes goes.
    auto* text = new std::string(std::move(reply.body));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, reply.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
    // Appending keeps repeated names as separate headers.
    for (const auto& [name, value] : reply.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Drops only this function's own references; what the engine still uses, it holds itself.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace tw::shell::detail
