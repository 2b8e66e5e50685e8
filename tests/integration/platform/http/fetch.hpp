// Runs one GET on a runtime and keeps everything the tests look at.
#pragma once

#include <string>
#include <vector>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "tests/support/scoped_environment.hpp"

namespace velmora::http_test {

// The variables that choose a proxy, saved for the test and cleared between its cases.
inline testing::ScopedEnvironment proxy_environment() {
    // REQUEST_METHOD is listed with the proxy variables because the proxy cases set it, so it too
    // is saved and cleared between cases.
    return testing::ScopedEnvironment{"ALL_PROXY",   "all_proxy", "HTTP_PROXY", "http_proxy",    "HTTPS_PROXY",
                                      "https_proxy", "NO_PROXY",  "no_proxy",   "REQUEST_METHOD"};
}

// Keeps the body as the chunks in the order the sink received them; body() joins them into one
// string.
struct Fetched {
    std::uint16_t status = 0;
    http::Headers headers;
    std::optional<std::uint64_t> length;
    std::string url;
    std::vector<std::string> chunks;
    std::string body() const {
        std::string all;
        for (const auto& chunk : chunks) all += chunk;
        return all;
    }
};

// Client, url and headers are taken by value, so the coroutine frame owns them for as long as it
// is suspended.
inline boost::asio::awaitable<Result<Fetched>> fetch_on(http::Client client, std::string url, http::Headers headers) {
    http::Request request{std::move(url), std::move(headers)};
    auto sent = co_await http::get(client, request);
    if (!sent) co_return std::unexpected(sent.error());
    Fetched fetched{sent->status(), sent->headers(), sent->content_length(), sent->url(), {}};
    // The sink captures fetched by reference, which holds because read_body is awaited here before
    // fetched is returned.
    http::ChunkSink keep = [&fetched](std::string_view chunk) -> Result<void> {
        fetched.chunks.emplace_back(chunk);
        return {};
    };
    auto read = co_await http::read_body(*sent, keep);
    if (!read) co_return std::unexpected(read.error());
    co_return fetched;
}

inline http::ClientOptions test_options(const std::string& ca_file) {
    return {.user_agent = "velmora-updater/1.0.0", .ca_file = ca_file};
}

// Makes a fresh client for each call and returns its error unchanged when that fails; otherwise
// blocks on fetch_on until the body has been read.
inline Result<Fetched> fetch(runtime::Runtime& rt, const http::ClientOptions& options, std::string url,
                             http::Headers headers = {}) {
    auto client = http::make_client(options);
    if (!client) return std::unexpected(client.error());
    return runtime::block_on(rt, fetch_on(*client, std::move(url), std::move(headers)));
}

}  // namespace velmora::http_test
