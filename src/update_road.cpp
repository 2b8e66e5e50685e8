/*
 * Builds the update road: the update delay and three callables that forward to the update
 * service's client lookup, check, and fetch-and-install.
 */
#include "src/app.hpp"

#include "update/check/check_for_update.hpp"
#include "update/service/update_client_setup.hpp"

namespace velmora::app::detail {

UpdateRoad update_road() {
    return {
        .delay = update_delay,
        .getClient = [](const shell::ApplicationHandle& app) { return update::get_update_client(app); },
        .check = [](update::UpdateClient client) { return update::check_for_update(std::move(client)); },
        .fetchAndInstall =
            [](const update::UpdateDescriptor& descriptor, update::DownloadProgress onProgress,
               update::DownloadFinished onFinish) {
                // The progress and finish callbacks are taken by value and moved on to the
                // service.
                return update::fetch_and_install_update(descriptor, std::move(onProgress), std::move(onFinish));
            },
    };
}

}  // namespace velmora::app::detail
