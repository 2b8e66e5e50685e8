// Downloads an offered release into memory, verifies its signature and hands it
// to the installer.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/result.hpp"
#include "update/check/check_for_update.hpp"
#include "update/check/update_descriptor.hpp"
#include "update/install/install_update.hpp"

namespace velmora::update {

// Called after every received chunk with its length and the announced total, if any.
using DownloadProgress = std::function<void(std::size_t chunkLength, std::optional<std::uint64_t> totalLength)>;
// Called once after the last chunk.
using DownloadFinished = std::function<void()>;

// What the hand-over needs of the descriptor: its install mode, its arguments and hook.
InstallRequest install_request(const UpdateDescriptor& descriptor, HandoverFolders folders);

// Completes with an error, or never: a successful hand-over ends the process.
// Nothing is written to disk before the signature has verified. The release is held in
// memory, at most `releaseLimit` bytes of it: a body that passes the limit, or announces
// a length past it, ends the download with an error and gives its memory back.
boost::asio::awaitable<Result<void>> fetch_and_install_update(const UpdateDescriptor& descriptor,
                                                              DownloadProgress onProgress, DownloadFinished onFinish,
                                                              NetworkInputs network, HandoverFolders folders,
                                                              std::uint64_t releaseLimit);

}  // namespace velmora::update
