#include "update/download/fetch_and_install_update.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/client.hpp"
#include "platform/runtime/runtime.hpp"
#include "update/check/check_for_update.hpp"
#include "update/download/release_buffer.hpp"
#include "update/download/update_signature.hpp"
#include "update/settings/update_settings.hpp"

namespace velmora::update {

namespace {

http::Headers download_headers(const http::Headers& headers) {
    http::Headers out = headers;
    if (!http::find_header(out, "Accept")) out.emplace_back("Accept", "application/octet-stream");
    return out;
}

std::span<const std::uint8_t> chunk_bytes(std::string_view chunk) {
    return {reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()};
}

}  // namespace

InstallRequest install_request(const UpdateDescriptor& descriptor, HandoverFolders folders) {
    InstallRequest request{
        .appName = descriptor.appName,
        .version = descriptor.version,
        .mode = effective_install_mode(descriptor.settings),
        .relaunch = descriptor.relaunch,
        .forwardedArgs = {},
        .installerArgs = descriptor.installerArgs,
        .beforeExit = descriptor.beforeExitHook,
        .folders = std::move(folders),
    };
    if (!descriptor.processArgs.empty())
        request.forwardedArgs.assign(descriptor.processArgs.begin() + 1, descriptor.processArgs.end());
    return request;
}

namespace {

boost::asio::awaitable<Result<void>> download_verify_install(const UpdateDescriptor& descriptor,
                                                             DownloadProgress onProgress, DownloadFinished onFinish,
                                                             NetworkInputs network, HandoverFolders folders,
                                                             std::uint64_t releaseLimit) {
    // Read before the transfer, so that a prehashed release is hashed as it arrives; what
    // cannot be read is told after the download, whose failure comes first.
    UpdateSignatureCheck check(descriptor.signature, descriptor.settings.pubkey);

    // The same client settings as the check's.
    auto made = http::make_client(updater_client_options(descriptor.settings, network));
    if (!made) co_return std::unexpected(std::move(made).error());
    const http::Client client = std::move(*made);

    // Named before the co_await: g++ 12 destroys braced temporaries there twice.
    http::Request request{descriptor.downloadUrl.href(), download_headers(descriptor.headers)};
    auto sent = co_await http::get(client, request);
    if (!sent) co_return std::unexpected(std::move(sent).error());
    http::Response response = std::move(*sent);
    if (!http::is_success(response.status()))
        co_return fail("`Download request failed with status: " + http::status_text(response.status()) + "`");

    const std::optional<std::uint64_t> total = response.content_length();
    // Refused before a byte is read: the response goes with its transfer.
    if (total && *total > releaseLimit)
        co_return fail("The release announces " + std::to_string(*total) +
                       " bytes, more than can be held in memory (" + std::to_string(releaseLimit) + " bytes)");
    ReleaseBuffer buffer(static_cast<std::size_t>(std::min<std::uint64_t>(releaseLimit, SIZE_MAX)));
    if (total) buffer.expect(*total);
    // Hashed behind the writer by a thread of the buffer's, so that the transfer never
    // waits for it.
    if (check.hashes()) buffer.read([&check](std::span<const std::uint8_t> bytes) { check.update(bytes); });
    // Runs on the client's strand while this task is suspended.
    // A chunk that cannot be kept ends the transfer with the append's error.
    http::ChunkSink onChunk = [&](std::string_view chunk) {
        if (onProgress) onProgress(chunk.size(), total);
        return buffer.append(chunk_bytes(chunk));
    };
    auto read = co_await http::read_body(response, std::move(onChunk));
    if (!read) {
        buffer.release();
        co_return std::unexpected(std::move(read).error());
    }
    buffer.read_end();
    if (onFinish) onFinish();

    if (auto verified = check.finish(buffer.bytes()); !verified) {
        buffer.release();
        co_return std::unexpected(std::move(verified).error());
    }
    // Returns only on failure; on success the process has ended.
    co_return install_update(install_request(descriptor, std::move(folders)), buffer.bytes());
}

}  // namespace

boost::asio::awaitable<Result<void>> fetch_and_install_update(const UpdateDescriptor& descriptor,
                                                              DownloadProgress onProgress, DownloadFinished onFinish,
                                                              NetworkInputs network, HandoverFolders folders,
                                                              std::uint64_t releaseLimit) {
    // An allocation failure anywhere on the way (the buffer, extraction) is the download's error.
    auto fetching = runtime::errors_as_values(download_verify_install(descriptor, std::move(onProgress),
                                                                      std::move(onFinish), std::move(network),
                                                                      std::move(folders), releaseLimit));
    co_return co_await std::move(fetching);
}

}  // namespace velmora::update
