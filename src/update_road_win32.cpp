#include "src/app.hpp"

#include "update/service/update_client_setup.hpp"

namespace velmora::app::detail {

namespace {

// The Windows program is built without an HTTP client (no libcurl for mingw-w64), so its
// road ends at the check; the task drops this error like any other.
constexpr std::string_view no_http_client = "the Windows program has no HTTP client: updates are not checked";

}  // namespace

UpdateRoad update_road() {
    return {
        .delay = update_delay,
        .getClient = [](const shell::ApplicationHandle& app) { return update::get_update_client(app); },
        .check = [](update::UpdateClient) -> boost::asio::awaitable<update::CheckResult> {
            co_return fail(std::string(no_http_client));
        },
        .fetchAndInstall = [](const update::UpdateDescriptor&, update::DownloadProgress,
                              update::DownloadFinished) -> boost::asio::awaitable<Result<void>> {
            co_return fail(std::string(no_http_client));
        },
    };
}

}  // namespace velmora::app::detail
