#include "src/app.hpp"

#include "update/service/update_client_setup.hpp"

namespace velmora::app {

// The Windows program is built without an HTTP client (no libcurl for mingw-w64), so the
// task ends once it has its client, where the check would start.
boost::asio::awaitable<void> check_and_install(const shell::ApplicationHandle& app, const UpdateInputs&) {
    [[maybe_unused]] auto client = update::get_update_client(app);
    co_return;
}

}  // namespace velmora::app
