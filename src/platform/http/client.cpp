/*
 * Sends HTTP requests through libcurl's blocking easy interface and turns the outcome into a
 * result or a Failure. send() and stream() both enter run(), which borrows a handle from Impl,
 * lets configure() fill it and performs the exchange. Meanwhile libcurl calls back into Transfer,
 * which gathers the final head, passes the body on or collects it, and raises a flag before it
 * aborts. run() reads those flags first, because libcurl reports such an abort only as a generic
 * error. Impl outlives the requests and holds the idle handles and the share they are attached to.
 */
#include "platform/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>

#ifndef TARNWICK_CONTACT
#define TARNWICK_CONTACT "contact@tarnwick.invalid"
#endif

namespace tw::http {
namespace {

std::string to_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// A header line may not smuggle a second header (or a second request) into the exchange.
bool is_clean_header_text(std::string_view text) {
    // The length is given because the literal contains a NUL, which would otherwise end the set
    // after the line break characters.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_clean_header_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        // Printable ASCII without space and colon: a colon would end the name early and put the
        // rest into the value.
        return c > 0x20 && c < 0x7f && c != ':';
    });
}

std::string format_limit(std::chrono::milliseconds limit) {
    // Whole seconds are shown as such: 30000 ms gives "30 s", while 1500 ms stays "1500 ms".
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

bool is_redirect_status(long status) {
    // 304 tells the caller to use its own copy and leads nowhere, so it counts as a final answer.
    return status >= 300 && status < 400 && status != 304;
}

// "scheme://host:port" of `url`, resolved against `base` when it is relative (the port
// filled in when the URL names none), or nullopt when libcurl cannot read it.
std::optional<std::string> origin_of(const std::string& url, const char* base = nullptr) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return std::nullopt;
    std::optional<std::string> origin;
    // The order matters: with base already in the handle, setting a relative URL resolves it
    // against base, while an absolute one replaces it.
    const bool read = (base == nullptr || curl_url_set(parsed, CURLUPART_URL, base, 0) == CURLUE_OK) &&
                      curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (read) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        // The default port makes an https address without a port and one with 443 give the same
        // origin. Scheme and host are lower-cased since neither depends on case.
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            origin = to_lower(scheme) + "://" + to_lower(host) + ":" + port;
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(parsed);
    return origin;
}

void append_encoded(std::string& out, std::string_view text, bool form) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // These bytes stay as they are in both encodings; anything else is escaped byte by byte,
        // so "/" becomes "%2F" and a two-byte UTF-8 character becomes two escapes. A space is
        // "%20" in a path and "+" in a form.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (form && c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
}

std::string encode_form(const FormBody& form) {
    std::string out;
    for (const auto& [name, value] : form.fields) {
        if (!out.empty()) out.push_back('&');
        append_encoded(out, name, true);
        out.push_back('=');
        append_encoded(out, value, true);
    }
    return out;
}

// Owns a curl_slist.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        // On failure curl_slist_append returns null and leaves the old list alone; it stays in
        // place for the destructor to free.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

Failure make_failure(FailureKind kind, std::string text, long status = 0) {
    return Failure{kind, std::move(text), status};
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string user_agent() { return std::string("TarnwickLauncher/0.1 (") + TARNWICK_CONTACT + ")"; }

void global_init() {
    static std::once_flag once;
    // Client::create() comes here before it touches libcurl. Whichever thread is first does the
    // work, and the others wait until it is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string status_text(long status) {
    static constexpr std::array<std::pair<long, std::string_view>, 40> kReasons{{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {418, "I'm a teapot"},
        {422, "Unprocessable Entity"},
        {425, "Too Early"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    }};
    // A code outside the table gives the number alone: 404 becomes "HTTP status 404 Not Found",
    // 599 becomes "HTTP status 599".
    std::string text = "HTTP status " + std::to_string(status);
    for (const auto& [code, reason] : kReasons) {
        if (code == status) {
            text += ' ';
            text += reason;
            break;
        }
    }
    return text;
}

std::string encode_path_segment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_encoded(out, text, false);
    return out;
}

// Returns the first match when a header occurs more than once, and nullopt when it is absent,
// which differs from a header with an empty value.
std::optional<std::string> ResponseHead::header(std::string_view name) const {
    for (const auto& header : headers) {
        if (iequals(header.name, name)) return header.value;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------

struct Client::Impl {
    ClientOptions options;
    CURLSH* share = nullptr;
    // One mutex per kind of shared data, indexed by libcurl's own lock number, so a DNS lookup
    // does not wait for a TLS session.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Handles between requests. A fresh handle per request costs an allocation of libcurl's
    // whole state and a wake-up socket pair for its private event loop; over thousands of
    // small downloads that was a large part of each one. A handle is reset as its request
    // ends, so nothing of an earlier request (a body, a token, a header, a time limit)
    // carries over to the next.
    std::mutex idle_mutex;
    std::vector<CURL*> idle;

    // More than the launcher ever runs at once through one client; a handle over the bound
    // is simply freed.
    static constexpr std::size_t kMaxIdle = 16;

    ~Impl() {
        // A handle still attached to the share keeps it in use: the handles go first.
        for (CURL* easy : idle) curl_easy_cleanup(easy);
        if (share != nullptr) curl_share_cleanup(share);
    }

    CURL* take_handle() {
        {
            std::lock_guard lock(idle_mutex);
            if (!idle.empty()) {
                // The handle used last goes out first. The lock covers the list only; once popped,
                // the handle belongs to the caller alone.
                CURL* easy = idle.back();
                idle.pop_back();
                return easy;  // reset when it was given back
            }
        }
        return curl_easy_init();
    }

    // Called from a destructor, so nothing may escape: when push_back runs out of memory, or the
    // list is full, the handle is freed instead, after the lock is released.
    void give_back(CURL* easy) {
        if (easy == nullptr) return;
        {
            std::lock_guard lock(idle_mutex);
            if (idle.size() < kMaxIdle) {
                try {
                    idle.push_back(easy);
                    return;
                } catch (...) {
                }
            }
        }
        curl_easy_cleanup(easy);
    }

    // The access argument is ignored: shared and single access both take the mutex exclusively.
    // libcurl pairs each call with unlock() for the same data.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

namespace {

// The state of one exchange, seen by libcurl's callbacks.
struct Transfer {
    const Request& request;
    const StreamHandlers* handlers = nullptr;  // null: collect into `body`
    CURL* easy = nullptr;

    ResponseHead head{};
    std::vector<Header> block{};  // headers of the response being received
    // Set at the end of the final head, not of an interim or followed redirect one; run() takes it
    // as proof that an answer arrived.
    bool head_done = false;
    // These three and refused_redirect record why a callback made libcurl stop. They are set
    // before the callback returns, as libcurl's own code does not tell them apart.
    bool status_refused = false;
    bool stopped = false;
    bool too_large = false;
    std::optional<std::string> refused_redirect{};  // the origin a redirect led to
    std::string body{};

    // Stall limit: the last moment a byte moved in either direction.
    std::chrono::milliseconds stall_limit{0};
    // Starts at construction, so the wait for the first byte counts as idle time too.
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
    bool stalled = false;

    void finish_block() {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return;  // an interim 1xx head; the real one follows
        bool has_location = std::any_of(block.begin(), block.end(),
                                        [](const Header& h) { return h.name == "location"; });
        // A followed redirect is not the final answer; its body is skipped by libcurl.
        if (is_redirect_status(status) && has_location) {
            if (request.redirect_policy == RedirectPolicy::same_origin) refuse_other_origin();
            return;
        }

        // A redirect status without a Location gets here as well: libcurl has nowhere to go, so it
        // is the final answer.
        head_done = true;
        head.status = status;
        head.headers = block;
        const char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
            effective != nullptr)
            head.effective_url = effective;
        if (auto length = head.header("content-length")) {
            std::uint64_t value = 0;
            std::string_view text = *length;
            // Taken only when the whole text is one number that fits: "120" sets 120, while "120x"
            // or a value past 64 bits leaves content_length alone.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec == std::errc() && end == text.data() + text.size()) head.content_length = value;
        }
    }

    // Checked at the redirect's head, before libcurl follows it: the request (a POST body,
    // a token) must not be sent anywhere else.
    void refuse_other_origin() {
        const auto location = std::find_if(block.begin(), block.end(),
                                           [](const Header& h) { return h.name == "location"; });
        const char* current = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr)
            current = request.url.c_str();
        // Compared with the address first asked for, not with the latest hop, while a relative
        // Location is resolved against the current hop. An address that cannot be read counts as
        // another origin.
        const auto from = origin_of(request.url);
        const auto to = origin_of(location->value, current);
        if (from && to && *from == *to) return;
        refused_redirect = to.value_or("an unreadable address");
    }

    // libcurl passes one complete header line per call, not NUL-terminated, and treats a return
    // other than total as an order to abort.
    static size_t on_header(char* data, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        const size_t total = size * count;
        std::string_view line(data, total);
        // A status line opens a new head: after a redirect or an interim answer the earlier
        // headers are discarded, so block holds those of one response.
        if (line.rfind("HTTP/", 0) == 0) {
            self->block.clear();
            self->head_done = false;
            return total;
        }
        if (self->head_done) return total;  // trailers after a chunked body
        // The blank line ends a head. The order of the checks decides who sees it: a refused
        // redirect first, then the status policy, and on_head last, so with require_success it
        // never gets a failed status.
        if (trim(line).empty()) {
            self->finish_block();
            if (self->refused_redirect) return 0;  // aborts before the redirect is followed
            if (!self->head_done) return total;
            bool success = self->head.status >= 200 && self->head.status < 300;
            if (!success && self->request.status_policy == StatusPolicy::require_success) {
                self->status_refused = true;
                return 0;  // aborts before any of the body is read
            }
            if (self->handlers != nullptr && self->handlers->on_head &&
                !self->handlers->on_head(self->head)) {
                self->stopped = true;
                return 0;
            }
            return total;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return total;
        // Names are stored in lower case, which finish_block() and refuse_other_origin() rely on
        // when they look for "location".
        self->block.push_back(
            Header{to_lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
        return total;
    }

    // NB: libcurl's own low-speed check averages over a window of several seconds, so a
    // stall would only be seen seconds late; this tracks the last byte itself. libcurl calls
    // it at least once a second while a transfer is idle.
    static int on_progress(void* self_ptr, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* self = static_cast<Transfer*>(self_ptr);
        const auto now = std::chrono::steady_clock::now();
        // A change of either counter counts as movement and restarts the wait, so a slow upload is
        // not taken for a stall.
        if (down != self->last_down || up != self->last_up) {
            self->last_down = down;
            self->last_up = up;
            self->last_progress = now;
            return 0;
        }
        if (now - self->last_progress >= self->stall_limit) {
            self->stalled = true;
            return 1;  // aborts the transfer
        }
        return 0;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        const size_t total = size * count;
        if (self->handlers == nullptr) {
            // min keeps the subtraction from wrapping. With a limit of 10 and 8 bytes held, a
            // chunk of 2 fits and one of 3 aborts before it is copied.
            if (total > self->request.max_body_bytes - std::min<std::uint64_t>(self->body.size(), self->request.max_body_bytes)) {
                self->too_large = true;
                return 0;
            }
            self->body.append(data, total);
            return total;
        }
        // max_body_bytes is not applied here; the receiver limits the stream by returning false.
        // Without an on_chunk the first body bytes stop the transfer.
        if (!self->handlers->on_chunk || !self->handlers->on_chunk(std::string_view(data, total))) {
            self->stopped = true;
            return 0;
        }
        return total;
    }
};

std::string describe(CURLcode code, const char* detail, const Request& request,
                     const ClientOptions& options) {
    if (code == CURLE_OPERATION_TIMEDOUT) {
        if (request.time_limit == TimeLimit::stall)
            return "request timed out: no data received for " + format_limit(options.timeout);
        return "request timed out: the exchange took longer than " + format_limit(options.timeout);
    }
    std::string text = curl_easy_strerror(code);
    if (detail != nullptr && detail[0] != '\0') {
        std::string_view more = trim(detail);
        // When the detail only repeats the general text, the brackets are left out.
        if (more != text) {
            text += " (";
            text += more;
            text += ")";
        }
    }
    return text;
}

}  // namespace

Client::Client(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Client::~Client() = default;

const ClientOptions& Client::options() const { return m_impl->options; }

Result<Client> Client::create(ClientOptions options) {
    global_init();
    // Zero means no limit, or a default one, to libcurl's time options, and as a stall limit it
    // would abort at the first idle check.
    if (options.timeout.count() <= 0) return fail("HTTP client: the time limit must be positive");
    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    impl->share = curl_share_init();
    if (impl->share == nullptr) return fail("HTTP client: out of memory");
    // Each step runs only while rc is OK, so the first failure is the one reported; the early
    // return lets ~Impl free the share.
    CURLSHcode rc = curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    if (rc == CURLSHE_OK) rc = curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // A raw pointer to Impl: the shared_ptr keeps the object at one address however the Client is
    // moved, so the lock callbacks stay valid.
    if (rc == CURLSHE_OK) rc = curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION,
                                CURL_LOCK_DATA_CONNECT}) {
        if (rc == CURLSHE_OK) rc = curl_share_setopt(impl->share, CURLSHOPT_SHARE, data);
    }
    if (rc != CURLSHE_OK) return fail(std::string("HTTP client: ") + curl_share_strerror(rc));
    return Client(std::move(impl));
}

namespace {

// Fills `easy` for one request. Returns an error text when the request cannot be sent.
std::optional<std::string> configure(CURL* easy, CURLSH* share, const ClientOptions& options,
                                     const Request& request, HeaderList& headers,
                                     Transfer& transfer, char* error_buffer) {
    auto set = [&](CURLcode code) { return code == CURLE_OK; };
    // NOSIGNAL, since libcurl's signal-based timeouts do not suit a program with several threads.
    // SUPPRESS_CONNECT_HEADERS hides a proxy's reply to CONNECT, which on_header() would take for
    // the final head.
    bool ok = set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer)) &&
              set(curl_easy_setopt(easy, CURLOPT_SHARE, share)) &&
              set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L)) &&
              set(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str())) &&
              set(curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str())) &&
              // libcurl would otherwise also fetch file://, ftp://, ... even through a redirect.
              set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https")) &&
              set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https")) &&
              set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L)) &&
              set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.max_redirects)) &&
              set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)) &&
              set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header)) &&
              set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer)) &&
              set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body)) &&
              set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
    if (!ok) return std::string("HTTP client: ") + error_buffer;

    const long limit_ms = static_cast<long>(options.timeout.count());
    // A total limit is one clock over the whole exchange, redirects included. A stall limit bounds
    // the connect phase and leaves the rest to on_progress(), which libcurl calls only when
    // NOPROGRESS is 0.
    if (request.time_limit == TimeLimit::total) {
        ok = set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limit_ms));
    } else {
        transfer.stall_limit = options.timeout;
        ok = set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limit_ms)) &&
             set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress)) &&
             set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer)) &&
             set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    }
    if (!ok) return std::string("HTTP client: cannot set the time limit");

    // CAPATH is cleared as well, so libcurl's default certificate folder is not consulted beside
    // the file.
    if (!options.test_ca_file.empty()) {
        ok = set(curl_easy_setopt(easy, CURLOPT_CAINFO, options.test_ca_file.c_str())) &&
             set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
        if (!ok) return std::string("HTTP client: cannot use the test CA file");
    }

    std::string payload;
    std::optional<std::string> content_type;
    // A request without a body leaves payload empty, and a POST then sends zero bytes.
    if (const auto* form = std::get_if<FormBody>(&request.body)) {
        payload = encode_form(*form);
        content_type = "application/x-www-form-urlencoded";
    } else if (const auto* json = std::get_if<JsonBody>(&request.body)) {
        payload = json->text;
        content_type = "application/json";
    }

    switch (request.method) {
    case Method::get:
        if (!std::holds_alternative<std::monostate>(request.body))
            return std::string("a GET request carries no body");
        ok = set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
        break;
    case Method::head:
        if (!std::holds_alternative<std::monostate>(request.body))
            return std::string("a HEAD request carries no body");
        ok = set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
        break;
    case Method::post:
        // The size comes first, since COPYPOSTFIELDS copies that many bytes and would otherwise
        // stop at a NUL. The copy is needed because payload ends with this function.
        ok = set(curl_easy_setopt(easy, CURLOPT_POST, 1L)) &&
             set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(payload.size()))) &&
             set(curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, payload.c_str()));
        break;
    }
    if (!ok) return std::string("HTTP client: cannot set the request body");

    // The error names the header and not its value, which may hold a token. Anything refused here
    // ends the request before a byte is sent.
    auto add = [&](const std::string& name, const std::string& value) -> std::optional<std::string> {
        if (!is_clean_header_name(name) || !is_clean_header_text(value))
            return "invalid header " + name;
        // "Name;" is libcurl's way to send a header with an empty value.
        if (!headers.add(value.empty() ? name + ";" : name + ": " + value))
            return std::string("HTTP client: out of memory");
        return std::nullopt;
    };
    if (content_type) {
        if (auto error = add("Content-Type", *content_type)) return error;
    }
    // No "Expect: 100-continue" round trip before a large body.
    if (request.method == Method::post && !headers.add("Expect:"))
        return std::string("HTTP client: out of memory");
    if (request.accept) {
        if (auto error = add("Accept", *request.accept)) return error;
    } else if (!headers.add("Accept:")) {  // removes libcurl's own "Accept: */*"
        return std::string("HTTP client: out of memory");
    }
    if (request.bearer) {
        // NB: libcurl drops a custom Authorization header when a redirect leads to another
        // host or port, so the token never follows a redirect elsewhere.
        if (auto error = add("Authorization", "Bearer " + *request.bearer)) return error;
    }
    // Appended as they are: a name already added above is not replaced.
    for (const auto& header : request.headers) {
        if (auto error = add(header.name, header.value)) return error;
    }
    // libcurl keeps the pointer and does not copy the list, so it is set once complete and stays
    // owned by run() until the exchange is over.
    if (!set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list)))
        return std::string("HTTP client: cannot set the headers");
    return std::nullopt;
}

// A handle borrowed from the client's idle list for one request, returned afterwards.
struct EasyHandle {
    Client::Impl& owner;
    CURL* easy;
    explicit EasyHandle(Client::Impl& impl) : owner(impl), easy(impl.take_handle()) {}
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    ~EasyHandle() {
        // The header list and the caller's buffers die with this request; libcurl must not
        // keep pointers to them while the handle waits for the next one.
        if (easy != nullptr) curl_easy_reset(easy);
        owner.give_back(easy);
    }
};

// One body for both kinds of call: handlers is null when the body is to be collected, and
// result_of moves the wanted parts out of the finished Transfer.
template <typename T>
Outcome<T> run(Client::Impl& impl, const Request& request, const StreamHandlers* handlers,
               T (*result_of)(Transfer&)) {
    const ClientOptions& options = impl.options;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    HeaderList headers;
    // Declared after what the handle points into, so it is reset before they go.
    EasyHandle handle{impl};
    if (handle.easy == nullptr) return make_failure(FailureKind::no_response, "HTTP client: out of memory");
    Transfer transfer{request, handlers, handle.easy};
    if (auto error = configure(handle.easy, impl.share, options, request, headers, transfer, error_buffer))
        return make_failure(FailureKind::no_response, *error);

    CURLcode code = curl_easy_perform(handle.easy);
    // on_progress() can only abort, which libcurl reports as a callback abort; the code is changed
    // so that describe() words it as a timeout.
    if (transfer.stalled) code = CURLE_OPERATION_TIMEDOUT;
    if (code == CURLE_OK && transfer.head_done) return result_of(transfer);
    // The flags are asked before code, which for these aborts says only that a callback refused
    // data.
    if (transfer.too_large)
        return make_failure(FailureKind::body,
                            "error reading the response body: larger than " +
                                std::to_string(request.max_body_bytes) + " bytes",
                            transfer.head.status);
    if (transfer.refused_redirect)
        return make_failure(FailureKind::no_response,
                            "redirect to another host refused (" + *transfer.refused_redirect + ")");
    if (transfer.stopped)
        return make_failure(FailureKind::stopped, "transfer stopped by the receiver",
                            transfer.head.status);
    if (transfer.status_refused)
        return make_failure(FailureKind::status, status_text(transfer.head.status),
                            transfer.head.status);
    if (code == CURLE_OK)  // a complete exchange without a final head: treat as no answer
        return make_failure(FailureKind::no_response, "no response received");
    std::string text = describe(code, error_buffer, request, options);
    // The head divides the two kinds: a connection lost after it is a body failure that carries
    // the status; one lost before it, or too many redirects, is no_response.
    if (transfer.head_done)
        return make_failure(FailureKind::body, "error reading the response body: " + text,
                            transfer.head.status);
    return make_failure(FailureKind::no_response, "error sending the request: " + text);
}

Response take_response(Transfer& transfer) {
    return Response{std::move(transfer.head), std::move(transfer.body)};
}

ResponseHead take_head(Transfer& transfer) { return std::move(transfer.head); }

}  // namespace

// Blocks until the exchange ends, and keeps the whole body in memory, up to max_body_bytes.
Outcome<Response> Client::send(const Request& request) const {
    return run<Response>(*m_impl, request, nullptr, &take_response);
}

Outcome<ResponseHead> Client::stream(const Request& request, const StreamHandlers& handlers) const {
    // handlers is borrowed by address; run() returns only after the last callback, so a temporary
    // of the caller lives long enough.
    return run<ResponseHead>(*m_impl, request, &handlers, &take_head);
}

Outcome<Response> Client::get(std::string url, TimeLimit limit) const {
    return send(Request{.url = std::move(url), .time_limit = limit});
}

Outcome<Response> Client::post_form(std::string url, FormBody form) const {
    return send(Request{.method = Method::post, .url = std::move(url), .body = std::move(form)});
}

Outcome<Response> Client::post_json(std::string url, std::string json_text) const {
    // The text is sent as given; it is not parsed or checked as JSON.
    return send(Request{.method = Method::post,
                        .url = std::move(url),
                        .body = JsonBody{std::move(json_text)}});
}

}  // namespace tw::http
