// The curl multi driver. Every call into a client's multi handle runs on that
// client's strand; curl tells us which sockets to watch and when to wake it, and
// Asio does the waiting.
#include "platform/http/client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <climits>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "platform/http/proxy.hpp"

namespace velmora::http {

namespace asio = boost::asio;

namespace {

// Large reads keep the per-chunk overhead small on fast links.
constexpr long receive_buffer_size = 512 * 1024;
constexpr long max_redirects = 10;

// Resumes a suspended caller; made by `waiter_for` from an Asio completion handler.
using Waiter = std::move_only_function<void(Result<void>)>;

// Resumes off the strand, on the caller's executor, so that the caller's own work
// never holds up the client; the guard keeps that executor's context running.
template <class Handler>
Waiter waiter_for(Handler handler) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    return [work = std::move(work), handler = std::move(handler)](Result<void> result) mutable {
        auto executor = work.get_executor();
        asio::post(executor, [work = std::move(work), handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
        });
    };
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::unexpected<Error> curl_failure(CURLcode code, const char* buffer) {
    std::string detail = buffer && *buffer ? buffer : curl_easy_strerror(code);
    return fail(detail, "curl error " + std::to_string(code) + " (" + curl_easy_strerror(code) + "): " + detail);
}

bool valid_header_text(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos; }

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace detail {

// One socket curl asked us to watch. Sockets curl opens through us are owned
// here; others (the resolver's wake-up pair) are watched through a duplicate.
struct Watch {
    Watch(asio::strand<asio::any_io_executor>& strand, curl_socket_t fd, bool owned)
        : descriptor(strand), fd(fd), owned(owned) {}
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    bool owned;
    bool closed = false;
    int wanted = 0;            // CURL_POLL_IN / CURL_POLL_OUT bits
    bool waiting[2] = {};      // an async_wait is pending, per direction
    bool kicked[2] = {};       // a run for data already there is queued, per direction
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(ClientOptions options, ProxyEnvironment proxies)
        : options_(std::move(options)), proxies_(std::move(proxies)) {}
    ~Session();

    Result<void> init();
    Result<void> bind(const asio::any_io_executor& executor);
    asio::strand<asio::any_io_executor>& strand() { return *strand_; }
    CURLM* multi() const { return multi_; }
    const ClientOptions& options() const { return options_; }
    const ProxyEnvironment& proxies() const { return proxies_; }

    // CURLOPT_OPENSOCKETFUNCTION
    static curl_socket_t on_open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* address);
    // CURLOPT_CLOSESOCKETFUNCTION
    static int on_close_socket(void* clientp, curl_socket_t fd);
    // CURLMOPT_SOCKETFUNCTION
    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
    // CURLMOPT_TIMERFUNCTION
    static int on_timer(CURLM* multi, long timeout_ms, void* userp);

private:
    void arm(const std::shared_ptr<Watch>& watch);
    void on_ready(const std::shared_ptr<Watch>& watch, int index, const boost::system::error_code& ec,
                  bool kick = false);
    void on_timeout();
    void act(curl_socket_t fd, int events);
    void collect_finished();

    ClientOptions options_;
    ProxyEnvironment proxies_;
    CURLM* multi_ = nullptr;
    std::mutex bind_mutex_;
    std::optional<asio::strand<asio::any_io_executor>> strand_;
    std::optional<asio::steady_timer> timer_;
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
};

class Transfer {
public:
    explicit Transfer(std::shared_ptr<Session> session) : session_(std::move(session)) {}
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    Result<void> prepare(const Request& request);
    void start(Waiter head_waiter);
    void read(ChunkSink sink, Waiter body_waiter);
    void abort();
    void on_done(CURLcode code);
    Session& session() { return *session_; }

    // CURLOPT_HEADERFUNCTION
    static size_t on_header(char* data, size_t size, size_t count, void* userp);
    // CURLOPT_WRITEFUNCTION
    static size_t on_body(char* data, size_t size, size_t count, void* userp);

    // The head; written on the strand before the head waiter is resumed, then fixed.
    std::uint16_t status = 0;
    Headers headers;
    std::optional<std::uint64_t> length;
    std::string url;
    bool body_taken = false;  // touched only by the caller's coroutine

private:
    void finish_head();
    void resume(std::optional<Waiter>& waiter, Result<void> result);

    std::shared_ptr<Session> session_;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    bool attached_ = false;
    Headers pending_;  // headers of the response being received
    bool head_ready_ = false;
    bool paused_ = false;
    bool finished_ = false;
    Result<void> outcome_;
    ChunkSink sink_;
    std::optional<Error> sink_error_;  // the sink's refusal; outranks curl's write error
    std::optional<Waiter> head_waiter_;
    std::optional<Waiter> body_waiter_;
};

// ---- Session ----

Session::~Session() {
    // Closes pooled connections through on_close_socket.
    if (multi_) curl_multi_cleanup(multi_);
}

Result<void> Session::init() {
    multi_ = curl_multi_init();
    if (!multi_) return fail("failed to create the HTTP client");
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Session::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Session::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    return {};
}

Result<void> Session::bind(const asio::any_io_executor& executor) {
    std::lock_guard lock(bind_mutex_);
    if (!strand_) {
        strand_.emplace(asio::make_strand(executor));
        timer_.emplace(*strand_);
    }
    return {};
}

curl_socket_t Session::on_open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
    auto* self = static_cast<Session*>(clientp);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    if (auto stale = self->watches_.find(fd); stale != self->watches_.end()) {
        stale->second->closed = true;
        boost::system::error_code ec;
        stale->second->descriptor.close(ec);
        self->watches_.erase(stale);
    }
    auto watch = std::make_shared<Watch>(*self->strand_, fd, true);
    boost::system::error_code ec;
    watch->descriptor.assign(fd, ec);
    if (ec) {
        ::close(fd);
        return CURL_SOCKET_BAD;
    }
    self->watches_[fd] = std::move(watch);
    return fd;
}

int Session::on_close_socket(void* clientp, curl_socket_t fd) {
    auto* self = static_cast<Session*>(clientp);
    auto it = self->watches_.find(fd);
    if (it == self->watches_.end() || !it->second->owned) return ::close(fd);
    auto watch = std::move(it->second);
    self->watches_.erase(it);
    watch->closed = true;
    boost::system::error_code ec;
    watch->descriptor.close(ec);
    return 0;
}

int Session::on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Session*>(userp);
    auto it = self->watches_.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it == self->watches_.end()) return 0;
        auto watch = it->second;
        watch->wanted = 0;
        if (!watch->owned) {
            // Curl closes this one itself, right after telling us.
            self->watches_.erase(it);
            watch->closed = true;
            boost::system::error_code ec;
            watch->descriptor.close(ec);
        }
        return 0;
    }
    std::shared_ptr<Watch> watch;
    if (it != self->watches_.end()) {
        watch = it->second;
    } else {
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return -1;
        watch = std::make_shared<Watch>(*self->strand_, fd, false);
        boost::system::error_code ec;
        watch->descriptor.assign(copy, ec);
        if (ec) {
            ::close(copy);
            return -1;
        }
        self->watches_[fd] = watch;
    }
    watch->wanted = what;
    self->arm(watch);
    return 0;
}

int Session::on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<Session*>(userp);
    if (!self->timer_) return 0;
    if (timeout_ms < 0) {
        self->timer_->cancel();
        return 0;
    }
    // Curl must not be re-entered from its own callback: even a zero wait goes
    // through the timer.
    self->timer_->expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_->async_wait(asio::bind_executor(*self->strand_, [weak = self->weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        if (auto session = weak.lock()) session->on_timeout();
    }));
    return 0;
}

namespace {

constexpr int directions[2] = {CURL_POLL_IN, CURL_POLL_OUT};

bool ready_now(int fd, int direction) {
    pollfd probe{fd, static_cast<short>(direction == CURL_POLL_IN ? POLLIN : POLLOUT), 0};
    return ::poll(&probe, 1, 0) > 0 && probe.revents != 0;
}

}  // namespace

// Asio's reactor is edge-triggered and its waits ignore readiness that came
// before them (data that arrived before curl asked, or that curl left unread), so
// after queueing the wait, a socket that is ready already gets a run queued too.
void Session::arm(const std::shared_ptr<Watch>& watch) {
    auto weak = weak_from_this();
    for (int i = 0; i < 2; ++i) {
        int direction = directions[i];
        if (!(watch->wanted & direction)) continue;
        if (!watch->waiting[i]) {
            watch->waiting[i] = true;
            auto kind = direction == CURL_POLL_IN ? asio::posix::descriptor_base::wait_read
                                                  : asio::posix::descriptor_base::wait_write;
            watch->descriptor.async_wait(kind, asio::bind_executor(*strand_, [weak, watch, i](boost::system::error_code ec) {
                if (auto session = weak.lock()) session->on_ready(watch, i, ec);
            }));
        }
        if (!watch->kicked[i] && ready_now(watch->descriptor.native_handle(), direction)) {
            watch->kicked[i] = true;
            asio::post(*strand_, [weak, watch, i] {
                if (auto session = weak.lock()) session->on_ready(watch, i, {}, true);
            });
        }
    }
}

void Session::on_ready(const std::shared_ptr<Watch>& watch, int i, const boost::system::error_code& ec, bool kick) {
    (kick ? watch->kicked[i] : watch->waiting[i]) = false;
    int direction = directions[i];
    // A socket curl already closed, or one it no longer asks about: ignore.
    if (watch->closed || !(watch->wanted & direction)) return;
    if (ec == asio::error::operation_aborted) {
        arm(watch);
        return;
    }
    int events = ec ? CURL_CSELECT_ERR : (direction == CURL_POLL_IN ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
    act(watch->fd, events);
    if (!watch->closed) arm(watch);
}

void Session::on_timeout() { act(CURL_SOCKET_TIMEOUT, 0); }

void Session::act(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    collect_finished();
}

void Session::collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURLcode code = message->data.result;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (transfer) transfer->on_done(code);
    }
}

// ---- Transfer ----

Transfer::~Transfer() {
    if (easy_) {
        if (attached_) curl_multi_remove_handle(session_->multi(), easy_);
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(header_list_);
}

Result<void> Transfer::prepare(const Request& request) {
    std::string scheme;
    std::string host;
    {
        CURLU* parsed = curl_url();
        if (!parsed) return fail("out of memory");
        CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, request.url.c_str(), 0);
        char* part = nullptr;
        if (rc == CURLUE_OK && (rc = curl_url_get(parsed, CURLUPART_SCHEME, &part, 0)) == CURLUE_OK) {
            scheme = part;
            curl_free(part);
            part = nullptr;
            if ((rc = curl_url_get(parsed, CURLUPART_HOST, &part, 0)) == CURLUE_OK) {
                host = part;
                curl_free(part);
            }
        }
        curl_url_cleanup(parsed);
        if (rc != CURLUE_OK) return fail(std::string(curl_url_strerror(rc)) + ": " + request.url);
    }
    if (scheme != "http" && scheme != "https") return fail("unsupported URL scheme: " + scheme);

    for (const auto& [name, value] : request.headers) {
        if (name.empty() || name.find(':') != std::string::npos || !valid_header_text(name) ||
            !valid_header_text(value)) {
            return fail("invalid HTTP header: " + name);
        }
        // "Name;" is curl's form for a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list_, line.c_str());
        if (!grown) return fail("out of memory");
        header_list_ = grown;
    }

    easy_ = curl_easy_init();
    if (!easy_) return fail("failed to create the HTTP request");
    const ClientOptions& options = session_->options();
    std::string proxy = select_proxy(session_->proxies(), scheme, host);

    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (!options.user_agent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, max_redirects);
    // Zero would mean curl's 300 s default; the largest value is as good as none.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (!options.ca_file.empty()) {
        curl_easy_setopt(easy_, CURLOPT_CAINFO, options.ca_file.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROXY_CAINFO, options.ca_file.c_str());
    }
    // Set even when empty, so that curl reads no proxy variable of its own.
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, session_->proxies().no_proxy.c_str());
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, receive_buffer_size);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Session::on_open_socket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, session_.get());
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &Session::on_close_socket);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, session_.get());
    return {};
}

void Transfer::start(Waiter head_waiter) {
    head_waiter_.emplace(std::move(head_waiter));
    CURLMcode rc = curl_multi_add_handle(session_->multi(), easy_);
    if (rc != CURLM_OK) {
        finished_ = true;
        outcome_ = fail(curl_multi_strerror(rc));
        resume(head_waiter_, outcome_);
        return;
    }
    attached_ = true;
}

void Transfer::read(ChunkSink sink, Waiter body_waiter) {
    body_waiter_.emplace(std::move(body_waiter));
    if (finished_) {
        resume(body_waiter_, outcome_);
        return;
    }
    sink_ = std::move(sink);
    if (paused_) {
        paused_ = false;
        // Hands the held data to on_body at once; curl then asks for a timer to go on.
        CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT);
        if (rc != CURLE_OK) {
            abort();
            outcome_ = sink_error_ ? fail(*sink_error_) : curl_failure(rc, nullptr);
            resume(body_waiter_, outcome_);
        }
    }
}

void Transfer::abort() {
    if (attached_) {
        curl_multi_remove_handle(session_->multi(), easy_);
        attached_ = false;
    }
    finished_ = true;
    sink_ = nullptr;
}

void Transfer::on_done(CURLcode code) {
    curl_multi_remove_handle(session_->multi(), easy_);
    attached_ = false;
    finished_ = true;
    if (sink_error_) {
        outcome_ = fail(*sink_error_);
    } else if (code != CURLE_OK) {
        outcome_ = curl_failure(code, error_);
    } else if (!head_ready_) {
        finish_head();
    }
    sink_ = nullptr;
    if (head_waiter_) resume(head_waiter_, outcome_);
    if (body_waiter_) resume(body_waiter_, outcome_);
}

void Transfer::finish_head() {
    head_ready_ = true;
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<std::uint16_t>(code);
    headers = std::move(pending_);
    pending_.clear();
    if (auto value = find_header(headers, "Content-Length")) length = content_length_value(*value);
    char* effective = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) url = effective;
    if (head_waiter_) resume(head_waiter_, {});
}

void Transfer::resume(std::optional<Waiter>& waiter, Result<void> result) {
    Waiter resume_caller = std::move(*waiter);
    waiter.reset();
    resume_caller(std::move(result));
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    size_t total = size * count;
    if (self->head_ready_) return total;  // trailers
    std::string_view line(data, total);
    if (line.starts_with("HTTP/")) {
        self->pending_.clear();
        return total;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
        long code = 0;
        curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) return total;  // interim
        // Curl follows any 3xx with a Location (or fails at the redirect limit).
        if (code >= 300 && code < 400) {
            auto location = find_header(self->pending_, "Location");
            if (location && !location->empty()) return total;
        }
        self->finish_head();
        return total;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !self->pending_.empty()) {
        auto& value = self->pending_.back().second;
        value += ' ';
        value += trim_blanks(line);
        return total;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return total;
    self->pending_.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
    return total;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    size_t total = size * count;
    if (!self->head_ready_) self->finish_head();
    if (self->sink_error_) return 0;
    if (!self->sink_) {
        // Nobody reads yet: curl holds the data until read() resumes it.
        self->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (total > 0) {
        if (auto kept = self->sink_(std::string_view(data, total)); !kept) {
            self->sink_error_ = std::move(kept).error();
            self->sink_ = nullptr;
            // A short count makes curl fail the transfer and close its connection.
            return 0;
        }
    }
    return total;
}

}  // namespace detail

// ---- public interface ----

const ClientOptions& Client::options() const noexcept { return session_->options(); }

Result<Client> make_client(ClientOptions options) {
    global_init_once();
    auto session = std::make_shared<detail::Session>(std::move(options), read_proxy_environment());
    if (auto ok = session->init(); !ok) return std::unexpected(ok.error());
    return Client(std::move(session));
}

Response::Response(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept {
    if (this != &other) {
        Response dropped(std::move(*this));
        transfer_ = std::move(other.transfer_);
    }
    return *this;
}

Response::~Response() {
    if (!transfer_) return;
    auto& strand = transfer_->session().strand();
    asio::post(strand, [transfer = std::move(transfer_)] { transfer->abort(); });
}

std::uint16_t Response::status() const noexcept { return transfer_->status; }
const Headers& Response::headers() const noexcept { return transfer_->headers; }
std::optional<std::uint64_t> Response::content_length() const noexcept { return transfer_->length; }
const std::string& Response::url() const noexcept { return transfer_->url; }

asio::awaitable<Result<Response>> get(const Client& client, Request request) {
    auto executor = co_await asio::this_coro::executor;
    auto session = client.session_;
    if (auto bound = session->bind(executor); !bound) co_return std::unexpected(bound.error());
    auto transfer = std::make_shared<detail::Transfer>(session);
    if (auto prepared = transfer->prepare(request); !prepared) co_return std::unexpected(prepared.error());
    // Closures stay out of co_await expressions: g++ 12 mishandles their captures there.
    auto initiation = [transfer](auto handler) {
        asio::post(transfer->session().strand(), [transfer, handler = std::move(handler)]() mutable {
            transfer->start(waiter_for(std::move(handler)));
        });
    };
    Result<void> head = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<void>)>(
        std::move(initiation), asio::use_awaitable);
    if (!head) {
        // Curl's handles are only ever touched on the strand, their release included.
        asio::post(session->strand(), [transfer = std::move(transfer)] {});
        co_return std::unexpected(head.error());
    }
    co_return Response(std::move(transfer));
}

asio::awaitable<Result<void>> read_body(Response& response, ChunkSink on_chunk) {
    auto transfer = response.transfer_;
    if (!transfer) co_return fail("the response has no body to read");
    if (transfer->body_taken) co_return fail("the response body was already read");
    transfer->body_taken = true;
    auto initiation = [transfer, sink = std::move(on_chunk)](auto handler) mutable {
        asio::post(transfer->session().strand(),
                   [transfer, sink = std::move(sink), handler = std::move(handler)]() mutable {
                       transfer->read(std::move(sink), waiter_for(std::move(handler)));
                   });
    };
    Result<void> done = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<void>)>(
        std::move(initiation), asio::use_awaitable);
    co_return done;
}

asio::awaitable<Result<std::string>> read_body_text(Response& response) {
    std::string body;
    ChunkSink append = [&body](std::string_view chunk) -> Result<void> {
        body.append(chunk);
        return {};
    };
    auto done = co_await read_body(response, std::move(append));
    if (!done) co_return std::unexpected(done.error());
    co_return body;
}

std::optional<std::uint64_t> content_length_value(std::string_view value) noexcept {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7F))) return std::nullopt;
    }
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    std::uint64_t number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return number;
}

}  // namespace velmora::http
