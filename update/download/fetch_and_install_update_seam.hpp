// Tests only: the download with the test-only field of `extras` (its trusted
// authority) in the HTTP client. The product never calls it.
#pragma once

#include "platform/http/client.hpp"
#include "update/download/fetch_and_install_update.hpp"

namespace velmora::update::detail {

boost::asio::awaitable<Result<void>> fetch_and_install_update(const UpdateDescriptor& descriptor,
                                                              DownloadProgress onProgress, DownloadFinished onFinish,
                                                              http::ClientOptions extras);

}  // namespace velmora::update::detail
