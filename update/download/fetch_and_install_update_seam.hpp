// The download with the one client option the product never sets: tests trust their
// own certificate authority through it.
#pragma once

#include <string>

#include "update/download/fetch_and_install_update.hpp"

namespace velmora::update::detail {

boost::asio::awaitable<Result<void>> fetch_and_install_update(const UpdateDescriptor& descriptor,
                                                              DownloadProgress onProgress, DownloadFinished onFinish,
                                                              std::string testCaFile);

}  // namespace velmora::update::detail
