#include "src/app.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "update/download/fetch_and_install_update.hpp"
#include "update/service/update_client_setup.hpp"

namespace velmora::app {

boost::asio::awaitable<void> check_and_install(const shell::ApplicationHandle& app, const UpdateInputs& inputs) {
    std::optional<update::UpdateDescriptor> offered;
    {
        auto client = update::get_update_client(app);
        if (!client) co_return;
        // The check owns the client and releases it as it completes. Its call stays out of the
        // co_await: g++ 12 destroys by-value aggregates made inside one twice.
        auto checking = update::check_for_update(std::move(*client), inputs.network);
        auto checked = co_await std::move(checking);
        if (!checked || !*checked) co_return;
        offered = std::move(**checked);
    }

    const update::DownloadProgress ignoreProgress = [](std::size_t, std::optional<std::uint64_t>) {};
    const update::DownloadFinished ignoreFinish = [] {};
    auto installing = update::fetch_and_install_update(*offered, ignoreProgress, ignoreFinish, inputs.network,
                                                       inputs.folders, inputs.releaseLimit);
    [[maybe_unused]] auto installed = co_await std::move(installing);
}

}  // namespace velmora::app
