/*
 * Carries out HTTP exchanges until an answer arrives that is not a redirect to follow, then turns
 * it into values on the interpreter's stack. http_request first converts url, headers, method and
 * body to plain strings, so bad input raises before anything is sent. Each hop goes through
 * perform, which sets up the curl handle and lets transfer drive it; on_header and on_body fill
 * the shared Response, and transfer enlarges its binary! between callbacks. The last Response
 * becomes the body alone, or a block of status, header map and body. Failed transfers give none
 * and a reason text.
 */
#include "services/http.hpp"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "core/memory.hpp"
#include "core/support.hpp"
#include "core/symbols.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/series/binary.hpp"
#include "datatypes/series/block.hpp"
#include "datatypes/series/map.hpp"
#include "datatypes/series/string.hpp"
#include "datatypes/series/url.hpp"
#include "datatypes/word.hpp"
#include "interpreter/actions.hpp"
#include "interpreter/eval.hpp"
#include "interpreter/stack.hpp"
#include "services/files.hpp"
#include "services/prefault.hpp"

namespace zun::file_io {

namespace {

// Counts the redirects followed, so 10 allows eleven requests in all; one more redirect ends in a
// failure.
constexpr int MAX_REDIRECTS = 10;
constexpr long CONNECT_SECONDS = 60;  // the desktop client's defaults
constexpr long STALL_SECONDS = 30;
constexpr const char* USER_AGENT = "Mozilla/5.0 (X11; Linux x86_64)";

// curl's global set-up has to come before any handle is made and must not run twice at the same
// time, hence the once flag; http_request calls this first.
void init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ZUN_HTTP_TIMEOUT (whole seconds) replaces both time-outs.
std::pair<long, long> time_outs() {
    if (const char* text = std::getenv("ZUN_HTTP_TIMEOUT")) {
        char* end = nullptr;
        // Only the leading digits count: "30s" gives 30, while "abc", "0" and "-5" fall through to
        // the defaults.
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && seconds > 0) return {seconds, seconds};
    }
    return {CONNECT_SECONDS, STALL_SECONDS};
}

// CR or LF would end a header line early and NUL would cut the text where it is passed on as a C
// string. The explicit length 3 is needed because the literal itself holds a NUL.
bool has_control_q(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name with a colon or white space would make a different header line
// (or a broken one) from what the caller wrote.
bool bad_header_name_q(std::string_view name) {
    return name.empty() || has_control_q(name) ||
           name.find_first_of(std::string_view(": \t\v\f", 5)) != std::string_view::npos;
}

// The conversion takes a non-const cell, so it works on a local copy and the caller's cell stays
// as it is.
std::string text_of(const Cell* value) {
    Cell copy = *value;
    return url::utf8_of(&copy);
}

// The formed text of any value.
std::string formed(const Cell* value) {
    // The scope drops the two temporary stack cells on return; the text leaves as a std::string,
    // which does not depend on them.
    stack::StackScope scope;
    Cell* held = stack::push(value);
    Cell* buffer = string::make_empty_at(stack::push_cell(), 16);
    actions::form_direct(held, buffer, nullptr, INT_MAX);
    return text_of(buffer);
}

// The url's text percent-encoded as mold writes it, except that brackets
// (IPv6 literals) and semicolons stay.
std::string request_url(const Cell* url) {
    const std::string text = text_of(url);
    if (has_control_q(text)) support::fire_error(ErrorId::script_invalid_arg, url);
    std::string out;
    out.reserve(text.size() + 16);
    for (const char ch : text) {
        // The text is tested and escaped byte by byte, so a character of several UTF-8 bytes gets
        // one escape for each byte that may not stay.
        const uint8_t byte = uint8_t(ch);
        if (byte == '[' || byte == ']' || byte == ';' || url::keeps_byte_q(url::WIDE_MODE, byte)) {
            out += ch;
        } else {
            int count = 0;
            const char* escaped = url::escape_byte(url::WIDE_MODE, &byte, &count);
            out.append(escaped, size_t(count));
        }
    }
    return out;
}

// Only a to z are changed, independent of the locale. The callers compare the result with
// upper-case names such as "GET", so this step must come before those tests.
std::string method_text(const Cell* method) {
    std::string name(symbol::name(method->data2));
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name;
}

bool is_any_word(uint32_t type) {
    return type == TYPE_WORD || type == TYPE_SET_WORD || type == TYPE_LIT_WORD ||
           type == TYPE_GET_WORD;
}

// "Name: value" lines of the request, checked before anything is sent.
std::vector<std::string> header_lines(const Cell* headers) {
    std::vector<std::string> lines;
    // A null block selects these defaults; an empty block is different and yields no lines at all.
    if (!headers) {
        lines.push_back("Content-Type: application/x-www-form-urlencoded");
        lines.push_back("Accept-Charset: UTF-8");
        lines.push_back(std::string("User-Agent: ") + USER_AGENT);
        return lines;
    }
    // Pairs are counted from the block's current position to its tail, so a block advanced by one
    // item can become odd and raise.
    const int32_t head = block::head_index(headers), tail = block::length_from_start(headers);
    if ((tail - head) % 2 != 0) support::fire_error(ErrorId::script_invalid_arg, headers);
    for (int32_t i = head; i + 1 < tail; i += 2) {
        // Copies of both cells are kept because forming a value allocates, and the copies stay
        // usable wherever the block's storage lies by then.
        const Cell name = *block::cell_at(headers, i);
        const Cell value = *block::cell_at(headers, i + 1);
        // A word key takes its spelling from the symbol table; any other key is formed to text
        // first. Both then pass the same name check.
        const std::string key = is_any_word(name.type()) ? std::string(symbol::name(name.data2))
                                                         : formed(&name);
        const std::string text = value.is(TYPE_STRING) ? text_of(&value) : formed(&value);
        if (bad_header_name_q(key)) support::fire_error(ErrorId::script_invalid_arg, &name);
        if (has_control_q(text)) support::fire_error(ErrorId::script_invalid_arg, &value);
        lines.push_back(key + ": " + text);
    }
    return lines;
}

// The colon must stand right after the name, so "Content-Type-X: 1" does not count as
// "Content-Type". Letter case is ignored, and the size test keeps the index inside the line.
bool names_header_q(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines)
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.data(), name.data(), name.size()) == 0)
            return true;
    return false;
}

// Gives the bytes to send: a binary! from its current position on, a block! molded, anything else
// as its text. None and an empty binary! both give an empty string, so the caller decides from the
// value itself whether a body is sent.
std::string body_bytes(const Cell* body) {
    if (!body || body->is(TYPE_NONE)) return {};
    if (body->is(TYPE_BINARY)) {
        Cell copy = *body;
        const int32_t n = binary::length_from_head(&copy);
        if (n <= 0) return {};
        const uint8_t* bytes = memory::buffer_of(copy.data2)->head_ptr() + copy.data1;
        return std::string(reinterpret_cast<const char*>(bytes), size_t(n));
    }
    if (body->is(TYPE_BLOCK)) {
        stack::StackScope scope;
        Cell* held = stack::push(body);
        Cell* buffer = string::make_empty_at(stack::push_cell(), 64);
        actions::mold_direct(held, buffer, true, false, false, nullptr, INT_MAX, 0);
        return text_of(buffer);
    }
    return text_of(body);
}

// The body is written straight into its binary!, held on the value stack. A
// libcurl callback must not allocate a series (the collector may run, and an
// error must not cross curl's C frames), so when the binary is full the
// callback pauses the transfer and the loop in `perform` makes room.
struct Response {
    // Filled from the curl handle after the transfer ends, not by the header callback.
    long status = 0;
    std::string headers;  // the header lines of the latest response
    Cell* body = nullptr;  // a binary! filled from its head
    int64_t size = 0;
    int64_t announced = 0;  // Content-Length, a hint until the bytes arrive
    int64_t wanted = 0;     // bytes the paused transfer needs room for
    bool too_big = false;

    // Runs before each hop so that a redirect's own body and headers do not end up in the final
    // answer. The tail goes back to 0 but the buffer keeps its size, so room gained on one hop
    // serves the next.
    void restart() {
        status = 0;
        size = 0;
        announced = 0;
        wanted = 0;
        headers.clear();
        memory::buffer_of(body->data2)->tail = 0;
    }
    // Zero, negative and oversized lengths are ignored, which leaves make_room to plain doubling.
    void expect(int64_t length) {
        if (length > 0 && length < INT32_MAX) announced = length;
    }
    // A server may announce anything: a length not yet backed by bytes is
    // trusted up to TRUSTED, beyond that the room grows fourfold toward it.
    static constexpr int64_t TRUSTED = int64_t(64) << 20;
    // With no announced length, an empty buffer starts at 16 KiB, or more if the waiting bytes
    // need it, and then at least doubles each time.
    static constexpr int64_t FIRST_ROOM = int64_t(16) << 10;
    void make_room() {
        memory::SeriesBuffer* b = memory::buffer_of(body->data2);
        const int64_t room = b->size;
        int64_t want = std::max({wanted, room * 2, FIRST_ROOM});
        // With 200 MiB announced and an empty buffer, the first call asks for 64 MiB; the next
        // takes the smaller of 256 MiB and 200 MiB, so 200 MiB. An announcement smaller than what
        // is already needed is passed over.
        if (announced >= wanted)
            want = std::min(announced, std::max({wanted, room * 4, std::min(announced, TRUSTED)}));
        // The cap cannot fall below wanted, since on_body refuses bytes that would bring the total
        // to INT32_MAX.
        want = std::min<int64_t>(want, INT32_MAX);
        b = memory::expand_series(b, want);
        services::prefault(b->data() + room, size_t(b->size - room));
        // Clearing this is what lets the loop in transfer end; on_body sets it again if the room
        // is still too small.
        wanted = 0;
    }
};

// Takes a chunk whole or not at all. Returning fewer bytes than were offered makes curl fail with
// a write error, and too_big lets http_request tell this case from others.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<Response*>(user);
    const size_t n = size * count;
    if (response->size + int64_t(n) >= INT32_MAX) {  // no binary! holds more
        response->too_big = true;
        return 0;
    }
    memory::SeriesBuffer* b = memory::buffer_of(response->body->data2);
    if (b->size - b->tail < n) {
        // Nothing has been copied at this point: curl keeps the chunk and offers it again after
        // the unpause, so size and tail must stay unchanged here.
        response->wanted = response->size + int64_t(n);
        return CURL_WRITEFUNC_PAUSE;
    }
    std::memcpy(b->tail_ptr(), data, n);
    b->tail += uint32_t(n);
    response->size += int64_t(n);
    return n;
}

// curl hands over one complete header line per call. Returning any count other than n would abort
// the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* response = static_cast<Response*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        response->headers.clear();  // a new response (after a redirect or a 100)
    } else if (line.size() > 2 && line.find(':') != std::string_view::npos) {
        // The line is stored with its line end, which parse_response_headers later uses to split
        // the text. The blank line that closes the headers has no colon and is left out.
        response->headers.append(line);
        const std::string_view lower = line.substr(0, 16);
        if (lower.size() >= 15 && strncasecmp(lower.data(), "content-length:", 15) == 0)
            response->expect(std::atoll(std::string(line.substr(15)).c_str()));
    }
    return n;
}

// Ctrl-C aborts the transfer; the evaluator then halts.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero answer makes curl stop with CURLE_ABORTED_BY_CALLBACK, which reason_of reports as
    // "interrupted".
    return interpreter::g_interrupt ? 1 : 0;
}

const char* reason_of(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "timeout";
    case CURLE_COULDNT_CONNECT: return "connection refused";
    case CURLE_URL_MALFORMAT: return "malformed URL";
    case CURLE_UNSUPPORTED_PROTOCOL: return "unsupported protocol";
    case CURLE_COULDNT_RESOLVE_HOST: return "host not found";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy not found";
    case CURLE_PEER_FAILED_VERIFICATION: return "TLS certificate not trusted";
    case CURLE_SSL_CONNECT_ERROR: return "TLS handshake failed";
    case CURLE_ABORTED_BY_CALLBACK: return "interrupted";
    case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
    case CURLE_GOT_NOTHING: return "empty reply";
    case CURLE_SEND_ERROR: return "send failed";
    case CURLE_RECV_ERROR: return "receive failed";
    default: return curl_easy_strerror(code);
    }
}

// Owns the easy handle and the header list given to it. curl does not copy the list, so it has to
// live until the transfer is over.
struct Easy {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~Easy() {
        curl_slist_free_all(headers);
        if (handle) curl_easy_cleanup(handle);
    }
};

// Compares only the beginning, ignoring case. Callers include the colon, so that "http:" does not
// match an "https:" address.
bool scheme_is(const char* url, const char* scheme) {
    return strncasecmp(url, scheme, std::strlen(scheme)) == 0;
}

// The easy handle has to be detached before the multi handle is cleaned up; easy is set only once
// adding it has succeeded, so a failed add detaches nothing.
struct Multi {
    CURLM* handle = curl_multi_init();
    CURL* easy = nullptr;
    ~Multi() {
        if (easy) curl_multi_remove_handle(handle, easy);
        if (handle) curl_multi_cleanup(handle);
    }
};

// Runs the transfer, growing the body whenever on_body paused for room
// (out here, where allocating and raising are safe).
CURLcode transfer(CURL* h, Response& response) {
    Multi multi;
    if (!multi.handle || curl_multi_add_handle(multi.handle, h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    multi.easy = h;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.handle, &running) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
        if (response.wanted) {
            // unpausing hands the kept bytes to on_body again at once
            while (response.wanted) {
                response.make_room();
                curl_easy_pause(h, CURLPAUSE_CONT);
            }
            // The running count was taken before the unpause, so it is out of date; curl must be
            // driven again before the loop may decide that it is done.
            continue;
        }
        if (!running) break;
        // Waits for network activity for at most a second, then drives curl again, so time-outs
        // and the progress callback get their turn on a silent connection too.
        curl_multi_poll(multi.handle, nullptr, 0, 1000, nullptr);
    }
    // This value stands if curl leaves no completion message; otherwise the transfer's own result
    // replaces it.
    CURLcode code = CURLE_GOT_NOTHING;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.handle, &left))
        if (message->msg == CURLMSG_DONE) code = message->data.result;
    return code;
}

// One exchange; redirects are followed by the caller.
CURLcode perform(Easy& easy, const std::string& url, const std::string& method,
                 const std::string& body, bool send_body,
                 const std::vector<std::string>& lines, Response& response) {
    CURL* h = easy.handle;
    // Wipes the options of the previous hop, such as a POST body or a custom method, so everything
    // below is set anew each time.
    curl_easy_reset(h);
    curl_slist_free_all(easy.headers);
    easy.headers = nullptr;
    for (const std::string& line : lines) easy.headers = curl_slist_append(easy.headers, line.c_str());
    // only what HTTP itself needs besides the caller's headers
    easy.headers = curl_slist_append(easy.headers, "Accept:");
    // A name with nothing after the colon tells curl to leave out the header it would add itself.
    // Without this one, curl may hold back a larger body while waiting for a 100 response.
    easy.headers = curl_slist_append(easy.headers, "Expect:");
    // For a body, curl would otherwise add a form content type that the caller never wrote.
    if (send_body && !names_header_q(lines, "Content-Type"))
        easy.headers = curl_slist_append(easy.headers, "Content-Type:");
    const auto [connect, stall] = time_outs();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connect);
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the stall time; a slow but steady download is not cut off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);
    // Keeps curl from using signals for its time-outs, which would reach into the host process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
    // curl calls on_progress only when its progress meter is not switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    if (method == "HEAD") {
        // Tells curl to expect no body; merely renaming the method to HEAD would leave it waiting
        // for one.
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (send_body) {
        // curl keeps only the pointer, so body must outlive the transfer; the explicit size lets
        // it hold NUL bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        // Changes only the method word. A POST without a body also comes this way.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    response.restart();
    const CURLcode code = transfer(h, response);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return code;
}

Cell* push_body(const Response& response, const HttpRequest& request) {
    memory::SeriesBuffer* b = memory::buffer_of(response.body->data2);
    // The received binary! is itself the answer, cut to the bytes used, so no second copy is made.
    if (request.binary) {
        memory::trim_buffer(b, b->tail);
        return stack::push(response.body);
    }
    // the text is made from the bytes where they lie
    memory::NoCompaction still;
    if (request.lines) return split_lines(b->head_ptr(), b->used());
    return load_text(b->head_ptr(), b->used());
}

}  // namespace

// Splits the text into lines and groups the values by name in order of first appearance. "A: 1",
// "B: 2", "A: 3" give A a block of 1 and 3, and B the plain string 2. Names are compared with
// their case here. Lines without a colon, or starting with one, are skipped, and one space after
// the colon is dropped.
Cell* parse_response_headers(const std::string& text) {
    std::vector<std::pair<std::string, std::vector<std::string>>> fields;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string name(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        auto found = fields.begin();
        while (found != fields.end() && found->first != name) ++found;
        if (found == fields.end()) fields.push_back({std::move(name), {std::string(value)}});
        else found->second.emplace_back(value);
    }
    // Pushed before the loop's scopes open, so it survives them while each pair's temporary cells
    // are dropped.
    Cell* pairs = block::push_new(int32_t(fields.size() * 2));
    for (const auto& [name, values] : fields) {
        stack::StackScope scope;
        block::append_cell(pairs, word::make_global(name.c_str()));
        if (values.size() == 1) {
            block::append_cell(pairs, string::load_c_text(values[0].data(),
                                                          uint32_t(values[0].size()), 0));
        } else {
            Cell* all = block::push_new(int32_t(values.size()));
            for (const std::string& v : values)
                string::load_c_text_in(v.data(), uint32_t(v.size()), all, 0);
            block::append_cell(pairs, all);
        }
    }
    Cell* result = stack::push_cell();
    *result = make_cell(TYPE_NONE);
    map::make_at(result, nullptr, 20);
    map::extend(result, pairs, true);
    *pairs = *result;
    // The map was copied into the cell of pairs, so removing the upper cell leaves exactly one
    // pushed value.
    stack::pop(1);
    return pairs;
}

Cell* http_request(const HttpRequest& request, std::string* reason) {
    init_once();
    std::string url = request_url(request.url);
    std::vector<std::string> lines = header_lines(request.headers);
    std::string method = method_text(request.method);
    const std::string body = body_bytes(request.body);
    // GET and HEAD go out without a body even if one was given. An empty binary! with POST still
    // counts as a body, of zero bytes.
    bool send_body = request.body && !request.body->is(TYPE_NONE) && method != "GET" &&
                     method != "HEAD";

    Easy easy;
    if (!easy.handle) {
        *reason = "no HTTP client";
        return stack::push(&shared_none_cell);
    }
    Response response;
    response.body = binary::make_at(stack::push_cell(), 0);
    for (int hop = 0;; hop++) {
        const CURLcode code = perform(easy, url, method, body, send_body, lines, response);
        if (code == CURLE_WRITE_ERROR && response.too_big)
            support::fire_error(ErrorId::internal_no_memory);
        if (code != CURLE_OK) {
            *reason = reason_of(code);
            return stack::push(&shared_none_cell);
        }
        const long status = response.status;
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            break;
        char* target = nullptr;
        // curl does not follow redirects here, and so reports where it would have gone, as an
        // absolute address. The string belongs to the handle, so it is copied into url before the
        // handle is used again.
        curl_easy_getinfo(easy.handle, CURLINFO_REDIRECT_URL, &target);
        if (!target) break;  // a redirect without a place to go is the answer
        if (hop == MAX_REDIRECTS) {
            *reason = "too many redirects";
            return stack::push(&shared_none_cell);
        }
        const bool secure = scheme_is(url.c_str(), "https:");
        if (!scheme_is(target, "http:") && !scheme_is(target, "https:")) {
            *reason = "redirect to an unsupported protocol";
            return stack::push(&shared_none_cell);
        }
        // Only the step down is refused; going from http to https is followed.
        if (secure && scheme_is(target, "http:")) {
            *reason = "redirect from https to http refused";
            return stack::push(&shared_none_cell);
        }
        url = target;
        // 301, 302 and 303 turn a POST into a GET; 307 and 308 keep both
        if ((status == 303 && method != "HEAD") || (status <= 302 && method == "POST")) {
            // Any method but HEAD becomes GET on a 303, so a PUT does too, whereas 301 and 302
            // change only POST. The status test above has already narrowed "up to 302" to those
            // two.
            method = "GET";
            send_body = false;
        }
    }
    if (!request.info) return push_body(response, request);
    // The block is pushed outside the scope, so it remains as the single result once the status,
    // map and body cells are dropped.
    Cell* result = block::push_new(3);
    {
        stack::StackScope scope;
        const Cell status = integer_cell(int32_t(response.status));
        block::append_cell(result, &status);
        block::append_cell(result, parse_response_headers(response.headers));
        block::append_cell(result, push_body(response, request));
    }
    return result;
}

}  // namespace zun::file_io
