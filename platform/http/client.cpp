// The curl multi driver. Every call into a client's multi handle runs on that
// client's strand; curl tells us which sockets to watch and when to wake it, and
// Asio does the waiting.
//
// Redirects are followed here, hop by hop, rather than by curl: each hop gets the
// proxy chosen for its own scheme and host, and a hop that would leave https is
// refused unless the client allows it.
//
// No exception may leave a curl callback or one of our handlers: curl's state would
// be left half-changed, and the worker running the handler would end the process.
// A callback that fails (an allocation, say) stops its transfer with that error,
// or, where no transfer is at hand, ends every transfer of the session.
#include "platform/http/client.hpp"

#include <curl/curl.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>
#include <climits>
#include <functional>
#include <mutex>
#include <utility>
#include <unordered_map>

#include "platform/http/curl_system.hpp"
#include "platform/http/proxy.hpp"
#include "platform/runtime/runtime.hpp"

namespace velmora::http {

namespace asio = boost::asio;

namespace {

// Large reads keep the per-chunk overhead small on fast links.
constexpr long receive_buffer_size = 512 * 1024;
constexpr int max_redirects = 10;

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

// The parts of a URL that decide how it is reached.
struct Target {
    std::string scheme;  // lower case
    std::string host;
};

Result<Target> parse_target(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return fail("out of memory");
    Target target;
    char* part = nullptr;
    CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    if (rc == CURLUE_OK && (rc = curl_url_get(parsed, CURLUPART_SCHEME, &part, 0)) == CURLUE_OK) {
        target.scheme = part;
        curl_free(part);
        part = nullptr;
        if ((rc = curl_url_get(parsed, CURLUPART_HOST, &part, 0)) == CURLUE_OK) {
            target.host = part;
            curl_free(part);
        }
    }
    curl_url_cleanup(parsed);
    if (rc != CURLUE_OK) return fail(std::string(curl_url_strerror(rc)) + ": " + url);
    if (target.scheme != "http" && target.scheme != "https") return fail("unsupported URL scheme: " + target.scheme);
    return target;
}

}  // namespace

namespace detail {

// One socket curl asked us to watch. Sockets curl opens through us are owned
// here; others (the resolver's wake-up pair) are watched through a duplicate.
struct Watch {
    Watch(asio::strand<asio::any_io_executor>& strand, curl_socket_t fd, bool owned)
        : descriptor(strand), fd(fd), owned(owned) {}
    SocketWaiter descriptor;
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
    const ClientOptions& options() const { return options_; }
    const ProxyEnvironment& proxies() const { return proxies_; }

    // Adds the transfer's handle to the multi handle, or removes it; removing one
    // that is not attached does nothing.
    CURLMcode attach(Transfer& transfer);
    void detach(Transfer& transfer) noexcept;

    // A callback without a transfer of its own could not do its work: every
    // attached transfer ends with `error` once curl has returned (settle).
    void note_fault(Error error) noexcept;
    // Runs a handler's body on the strand; what it throws is a fault. Settles after.
    template <class Body>
    void guarded(Body&& body) noexcept;

    // CURLOPT_OPENSOCKETFUNCTION
    static curl_socket_t on_open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* address);
    // CURLOPT_CLOSESOCKETFUNCTION
    static int on_close_socket(void* clientp, curl_socket_t fd);
    // CURLMOPT_SOCKETFUNCTION
    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* userp, void* socketp);
    // CURLMOPT_TIMERFUNCTION
    static int on_timer(CURLM* multi, long timeout_ms, void* userp);

private:
    void watch_socket(curl_socket_t fd, int what);
    void arm(const std::shared_ptr<Watch>& watch);
    void on_ready(const std::shared_ptr<Watch>& watch, int index, const boost::system::error_code& ec,
                  bool kick = false);
    void act(curl_socket_t fd, int events);
    void collect_finished();
    // Ends every attached transfer with the recorded fault, if there is one.
    void settle() noexcept;

    ClientOptions options_;
    ProxyEnvironment proxies_;
    CURLM* multi_ = nullptr;
    std::mutex bind_mutex_;
    std::optional<asio::strand<asio::any_io_executor>> strand_;
    std::optional<asio::steady_timer> timer_;
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches_;
    Transfer* attached_ = nullptr;  // list of attached transfers, linked through them
    std::optional<Error> fault_;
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
    void abort() noexcept;
    void on_done(CURLcode code) noexcept;
    // Ends the transfer with `error` and resumes whoever waits for it.
    void fail_with(Error error) noexcept;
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
    friend class Session;

    // Points the handle at `url`, through the proxy chosen for its scheme and host.
    Result<void> aim(const std::string& url);
    // Starts the next hop towards `location`, or says why it may not be taken.
    Result<void> follow(const std::string& location);
    void header_line(std::string_view line);
    void finish_head();
    void finish(Result<void> outcome) noexcept;
    void resume(std::optional<Waiter>& waiter) noexcept;

    std::shared_ptr<Session> session_;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
    bool attached_ = false;
    Transfer* prev_ = nullptr;  // neighbours in the session's attached list
    Transfer* next_ = nullptr;
    Target target_;                      // of the current hop
    PeerCheck peer_;                     // who the current hop's TLS server must be
    int redirects_ = 0;                  // followed so far
    bool redirecting_ = false;           // the current hop's response is a redirect
    Headers pending_;  // headers of the response being received
    bool head_ready_ = false;
    bool paused_ = false;
    bool finished_ = false;
    Result<void> outcome_;
    ChunkSink sink_;
    std::optional<Error> stopped_;  // why we stopped the transfer; outranks curl's write error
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

CURLMcode Session::attach(Transfer& transfer) {
    CURLMcode rc = curl_multi_add_handle(multi_, transfer.easy_);
    if (rc != CURLM_OK) return rc;
    transfer.attached_ = true;
    transfer.prev_ = nullptr;
    transfer.next_ = attached_;
    if (attached_) attached_->prev_ = &transfer;
    attached_ = &transfer;
    return CURLM_OK;
}

void Session::detach(Transfer& transfer) noexcept {
    if (!transfer.attached_) return;
    transfer.attached_ = false;
    if (transfer.prev_) transfer.prev_->next_ = transfer.next_;
    else attached_ = transfer.next_;
    if (transfer.next_) transfer.next_->prev_ = transfer.prev_;
    transfer.prev_ = transfer.next_ = nullptr;
    curl_multi_remove_handle(multi_, transfer.easy_);
}

void Session::note_fault(Error error) noexcept {
    if (!fault_) fault_.emplace(std::move(error));
}

void Session::settle() noexcept {
    if (!fault_) return;
    Error error = std::move(*fault_);
    fault_.reset();
    while (attached_) {
        Transfer* transfer = attached_;
        Error copy("out of memory");
        try {
            copy = error;
        } catch (...) {
        }
        transfer->fail_with(std::move(copy));
    }
}

template <class Body>
void Session::guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        note_fault(current_exception_error());
    }
    settle();
}

curl_socket_t Session::on_open_socket(void* clientp, curlsocktype purpose, curl_sockaddr* address) {
    auto* transfer = static_cast<Transfer*>(clientp);
    Session* self = transfer->session_.get();
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const curl_socket_t fd = socket_open(address->family, address->socktype, address->protocol);
    if (fd == CURL_SOCKET_BAD) return CURL_SOCKET_BAD;
    if (auto stale = self->watches_.find(fd); stale != self->watches_.end()) {
        stale->second->closed = true;
        boost::system::error_code ec;
        stale->second->descriptor.close(ec);
        self->watches_.erase(stale);
    }
    std::shared_ptr<Watch> watch;
    try {
        watch = std::make_shared<Watch>(*self->strand_, fd, true);
        boost::system::error_code ec;
        socket_assign(watch->descriptor, fd, ec);
        if (ec) {
            socket_close(fd);
            return CURL_SOCKET_BAD;
        }
    } catch (...) {
        socket_close(fd);
        if (!transfer->stopped_) transfer->stopped_ = current_exception_error();
        return CURL_SOCKET_BAD;
    }
    try {
        self->watches_[fd] = watch;
    } catch (...) {
        // The watch owns the socket now and closes it as it goes.
        if (!transfer->stopped_) transfer->stopped_ = current_exception_error();
        return CURL_SOCKET_BAD;
    }
    return fd;
}

int Session::on_close_socket(void* clientp, curl_socket_t fd) {
    auto* self = static_cast<Session*>(clientp);
    auto it = self->watches_.find(fd);
    if (it == self->watches_.end() || !it->second->owned) return socket_close(fd);
    auto watch = std::move(it->second);
    self->watches_.erase(it);
    watch->closed = true;
    boost::system::error_code ec;
    watch->descriptor.close(ec);
    return 0;
}

int Session::on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Session*>(userp);
    try {
        self->watch_socket(fd, what);
    } catch (...) {
        // Curl now believes the socket is watched; nothing will wake its transfer.
        self->note_fault(current_exception_error());
    }
    return 0;
}

void Session::watch_socket(curl_socket_t fd, int what) {
    auto it = watches_.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it == watches_.end()) return;
        auto watch = it->second;
        watch->wanted = 0;
        if (!watch->owned) {
            // Curl closes this one itself, right after telling us.
            watches_.erase(it);
            watch->closed = true;
            boost::system::error_code ec;
            watch->descriptor.close(ec);
        }
        return;
    }
    std::shared_ptr<Watch> watch;
    if (it != watches_.end()) {
        watch = it->second;
    } else {
        const curl_socket_t copy = socket_duplicate(fd);
        if (copy == CURL_SOCKET_BAD) {
            note_fault(Error("failed to watch a socket"));
            return;
        }
        boost::system::error_code ec;
        try {
            watch = std::make_shared<Watch>(*strand_, fd, false);
            socket_assign(watch->descriptor, copy, ec);
        } catch (...) {
            socket_close(copy);
            throw;
        }
        if (ec) {
            socket_close(copy);
            note_fault(Error("failed to watch a socket"));
            return;
        }
        watches_[fd] = watch;
    }
    watch->wanted = what;
    arm(watch);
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
    try {
        self->timer_->expires_after(std::chrono::milliseconds(timeout_ms));
        self->timer_->async_wait(
            asio::bind_executor(*self->strand_, [weak = self->weak_from_this()](boost::system::error_code ec) {
                if (ec) return;
                if (auto session = weak.lock()) session->guarded([&] { session->act(CURL_SOCKET_TIMEOUT, 0); });
            }));
    } catch (...) {
        self->note_fault(current_exception_error());
    }
    return 0;
}

namespace {

constexpr int directions[2] = {CURL_POLL_IN, CURL_POLL_OUT};

bool ready_now(curl_socket_t fd, int direction) { return socket_ready_now(fd, direction == CURL_POLL_IN); }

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
            auto kind = direction == CURL_POLL_IN ? SocketWaiter::wait_read : SocketWaiter::wait_write;
            watch->descriptor.async_wait(kind, asio::bind_executor(*strand_, [weak, watch, i](boost::system::error_code ec) {
                if (auto session = weak.lock()) session->guarded([&] { session->on_ready(watch, i, ec); });
            }));
            watch->waiting[i] = true;
        }
        if (!watch->kicked[i] && ready_now(watch->descriptor.native_handle(), direction)) {
            asio::post(*strand_, [weak, watch, i] {
                if (auto session = weak.lock()) session->guarded([&] { session->on_ready(watch, i, {}, true); });
            });
            watch->kicked[i] = true;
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
        session_->detach(*this);
        curl_easy_cleanup(easy_);
    }
    curl_slist_free_all(header_list_);
}

Result<void> Transfer::prepare(const Request& request) {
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

    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (!options.user_agent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, options.user_agent.c_str());
    // Every hop carries the same headers.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    // Zero would mean curl's 300 s default; the largest value is as good as none.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    TRY(set_tls_options(easy_, options, peer_));
    // The proxy is chosen per hop, NO_PROXY included; curl reads no variable of its own.
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, receive_buffer_size);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Session::on_open_socket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &Session::on_close_socket);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, session_.get());
    return aim(request.url);
}

Result<void> Transfer::aim(const std::string& address) {
    target_ = TRY(parse_target(address));
    peer_.host = target_.host;
    peer_.tls = target_.scheme == "https";
    peer_.refusal.reset();
    const std::string proxy =
        select_proxy(session_->proxies(), session_->options().internet_settings, target_.scheme, target_.host);
    CURLcode rc = curl_easy_setopt(easy_, CURLOPT_URL, address.c_str());
    // Set even when empty, so that curl reads no proxy variable of its own.
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
    if (rc != CURLE_OK) return curl_failure(rc, nullptr);
    return {};
}

Result<void> Transfer::follow(const std::string& location) {
    if (redirects_ == max_redirects) return fail("Maximum (" + std::to_string(max_redirects) + ") redirects followed");
    const std::string from = target_.scheme;
    const Target next = TRY(parse_target(location));
    if (from == "https" && next.scheme != "https" && !session_->options().allow_insecure_redirects)
        return fail("refused to follow a redirect from https to " + next.scheme + ": " + location);
    ++redirects_;
    TRY(aim(location));
    pending_.clear();
    error_[0] = '\0';
    if (CURLMcode rc = session_->attach(*this); rc != CURLM_OK) return fail(curl_multi_strerror(rc));
    return {};
}

void Transfer::start(Waiter head_waiter) {
    head_waiter_.emplace(std::move(head_waiter));
    CURLMcode rc = CURLM_OK;
    try {
        rc = session_->attach(*this);
    } catch (...) {
        finish(std::unexpected(current_exception_error()));
        return;
    }
    if (rc != CURLM_OK) finish(fail(curl_multi_strerror(rc)));
}

void Transfer::read(ChunkSink sink, Waiter body_waiter) {
    body_waiter_.emplace(std::move(body_waiter));
    if (finished_) {
        resume(body_waiter_);
        return;
    }
    sink_ = std::move(sink);
    if (paused_) {
        paused_ = false;
        // Hands the held data to on_body at once; curl then asks for a timer to go on.
        CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT);
        if (rc != CURLE_OK && !finished_) {
            Result<void> outcome = stopped_ ? fail(std::move(*stopped_)) : curl_failure(rc, nullptr);
            stopped_.reset();
            session_->detach(*this);
            finish(std::move(outcome));
        }
    }
}

void Transfer::abort() noexcept {
    session_->detach(*this);
    finished_ = true;
    sink_ = nullptr;
}

void Transfer::on_done(CURLcode code) noexcept {
    session_->detach(*this);
    char* location = nullptr;
    if (std::exchange(redirecting_, false) && !stopped_ && code == CURLE_OK &&
        curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
        Result<void> followed = fail("out of memory");
        try {
            followed = follow(location);
        } catch (...) {
            followed = std::unexpected(current_exception_error());
        }
        if (followed) return;  // the next hop is under way
        finish(std::move(followed));
        return;
    }
    if (stopped_) {
        Error error = std::move(*stopped_);
        stopped_.reset();
        finish(std::unexpected(std::move(error)));
    } else if (code == CURLE_ABORTED_BY_CALLBACK && peer_.refusal) {
        Error refusal = std::move(*peer_.refusal);
        peer_.refusal.reset();
        finish(std::unexpected(std::move(refusal)));
    } else if (code != CURLE_OK) {
        Result<void> failure = fail("out of memory");
        try {
            failure = curl_failure(code, error_);
        } catch (...) {
        }
        finish(std::move(failure));
    } else {
        // A redirect that curl had no target for ends here, its head not yet taken.
        Result<void> done;
        try {
            if (!head_ready_) finish_head();
        } catch (...) {
            done = std::unexpected(current_exception_error());
        }
        finish(std::move(done));
    }
}

void Transfer::fail_with(Error error) noexcept {
    session_->detach(*this);
    finish(std::unexpected(std::move(error)));
}

void Transfer::finish(Result<void> outcome) noexcept {
    finished_ = true;
    outcome_ = std::move(outcome);
    sink_ = nullptr;
    if (head_waiter_) resume(head_waiter_);
    if (body_waiter_) resume(body_waiter_);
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
    if (head_waiter_) {
        outcome_ = {};
        resume(head_waiter_);
    }
}

// The waiter gets a copy of the outcome; should the copy or the hand-over itself
// fail to allocate, "out of memory" is all that can be said.
void Transfer::resume(std::optional<Waiter>& waiter) noexcept {
    Waiter resume_caller = std::move(*waiter);
    waiter.reset();
    Result<void> outcome = fail("out of memory");
    try {
        outcome = outcome_;
    } catch (...) {
    }
    try {
        resume_caller(std::move(outcome));
    } catch (...) {
        // Nothing left to resume the caller with: it stays suspended.
    }
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    size_t total = size * count;
    if (self->head_ready_) return total;  // trailers
    try {
        self->header_line(std::string_view(data, total));
    } catch (...) {
        self->stopped_ = current_exception_error();
    }
    // A short count makes curl fail the transfer.
    return self->stopped_ ? 0 : total;
}

void Transfer::header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        pending_.clear();
        return;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200) return;  // interim
        // Any 3xx with a Location is a redirect: its body is dropped, and once it has
        // ended curl gives the target resolved against this hop's URL (on_done).
        if (code >= 300 && code < 400) {
            auto location = find_header(pending_, "Location");
            if (location && !location->empty()) {
                redirecting_ = true;
                return;
            }
        }
        finish_head();
        return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !pending_.empty()) {
        auto& value = pending_.back().second;
        value += ' ';
        value += trim_blanks(line);
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    pending_.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    size_t total = size * count;
    if (self->stopped_) return 0;
    if (self->redirecting_) return total;
    try {
        if (!self->head_ready_) self->finish_head();
        if (!self->sink_) {
            // Nobody reads yet: curl holds the data until read() resumes it.
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (total > 0) {
            if (auto kept = self->sink_(std::string_view(data, total)); !kept) self->stopped_ = std::move(kept).error();
        }
    } catch (...) {
        self->stopped_ = current_exception_error();
    }
    if (!self->stopped_) return total;
    self->sink_ = nullptr;
    // A short count makes curl fail the transfer and close its connection.
    return 0;
}

}  // namespace detail

// ---- public interface ----

const ClientOptions& Client::options() const noexcept { return session_->options(); }

Result<Client> make_client(ClientOptions options) {
    try {
        global_init_once();
        auto session = std::make_shared<detail::Session>(std::move(options), read_proxy_environment());
        if (auto ok = session->init(); !ok) return std::unexpected(ok.error());
        return Client(std::move(session));
    } catch (...) {
        return std::unexpected(current_exception_error());
    }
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
    auto& session = transfer_->session();
    try {
        asio::post(session.strand(), [transfer = std::move(transfer_)] {
            transfer->session().guarded([&] { transfer->abort(); });
        });
    } catch (...) {
        // Not posted: the transfer stays attached until its session goes.
    }
}

std::uint16_t Response::status() const noexcept { return transfer_->status; }
const Headers& Response::headers() const noexcept { return transfer_->headers; }
std::optional<std::uint64_t> Response::content_length() const noexcept { return transfer_->length; }
const std::string& Response::url() const noexcept { return transfer_->url; }

namespace {

// The transfer once the final response's head has arrived.
asio::awaitable<Result<std::shared_ptr<detail::Transfer>>> send(std::shared_ptr<detail::Session> session,
                                                               const Request& request) {
    auto executor = co_await asio::this_coro::executor;
    if (auto bound = session->bind(executor); !bound) co_return std::unexpected(bound.error());
    auto transfer = std::make_shared<detail::Transfer>(session);
    if (auto prepared = transfer->prepare(request); !prepared) co_return std::unexpected(prepared.error());
    // Closures stay out of co_await expressions: g++ 12 mishandles their captures there.
    auto initiation = [transfer](auto handler) {
        asio::post(transfer->session().strand(), [transfer, handler = std::move(handler)]() mutable {
            transfer->session().guarded([&] { transfer->start(waiter_for(std::move(handler))); });
        });
    };
    Result<void> head = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<void>)>(
        std::move(initiation), asio::use_awaitable);
    if (!head) {
        // Curl's handles are only ever touched on the strand, their release included.
        asio::post(session->strand(), [transfer = std::move(transfer)] {});
        co_return std::unexpected(head.error());
    }
    co_return transfer;
}

asio::awaitable<Result<void>> receive(std::shared_ptr<detail::Transfer> transfer, ChunkSink on_chunk) {
    auto initiation = [transfer, sink = std::move(on_chunk)](auto handler) mutable {
        asio::post(transfer->session().strand(),
                   [transfer, sink = std::move(sink), handler = std::move(handler)]() mutable {
                       transfer->session().guarded(
                           [&] { transfer->read(std::move(sink), waiter_for(std::move(handler))); });
                   });
    };
    Result<void> done = co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<void>)>(
        std::move(initiation), asio::use_awaitable);
    co_return done;
}

}  // namespace

asio::awaitable<Result<Response>> get(const Client& client, Request request) {
    auto sending = runtime::errors_as_values(send(client.session_, request));
    auto sent = co_await std::move(sending);
    if (!sent) co_return std::unexpected(std::move(sent).error());
    co_return Response(std::move(*sent));
}

asio::awaitable<Result<void>> read_body(Response& response, ChunkSink on_chunk) {
    auto transfer = response.transfer_;
    if (!transfer) co_return fail("the response has no body to read");
    if (transfer->body_taken) co_return fail("the response body was already read");
    transfer->body_taken = true;
    auto receiving = runtime::errors_as_values(receive(std::move(transfer), std::move(on_chunk)));
    co_return co_await std::move(receiving);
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
