// The platform's real backend with the application's real context and what only a test may
// have: one grant, for the origin given as argv[2], of the app plugin's "version" and of this
// program's "queue" command, which queues channel data for the calling document; and a known
// invoke key, every byte 0xab. Its window loads the address given as argv[1].
#include <string>

#include "context/build_context.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/os/process.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/core_plugins.hpp"
#include "platform/url/url.hpp"

namespace {

using namespace velmora;

class QueuePlugin final : public shell::Plugin {
public:
    std::string_view name() const override { return "probe"; }
    Result<void> initialise(shell::ApplicationHandle&, const nlohmann::json&) override { return {}; }

    std::optional<Result<nlohmann::json>> handle_command(shell::ApplicationHandle& app, std::string_view command,
                                                         const nlohmann::json& payload,
                                                         const acl::CallerPage& caller) override {
        if (command != "queue") return std::nullopt;
        auto queues = app.state<shell::ChannelQueues>();
        if (!queues) return fail("no channel queues");
        const auto id = queues->open(caller);
        for (const auto& item : payload.value("items", nlohmann::json::array())) queues->push(id, item);
        return nlohmann::json(id);
    }
};

acl::GrantTable test_grants(const std::string& origin) {
    acl::GrantRecord grant;
    grant.capability = "test";
    grant.windows = {"main"};
    grant.local = false;
    grant.remoteOrigins = {origin};
    acl::GrantTable grants;
    grants.allowedGrants["plugin:app|version"] = {grant};
    grants.allowedGrants["plugin:probe|queue"] = {grant};
    return grants;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        os::print_stderr("usage: velmora_channel_probe ADDRESS ORIGIN\n");
        return 2;
    }
    auto address = url::parse_url(argv[1]);
    if (!address) {
        os::print_stderr(address.error().text() + "\n");
        return 2;
    }
    auto context = context::build_context(context::embedded_asset_store());
    context.settings.app.windows.at(0).url = config::ExternalUrl{std::move(*address)};
    context.authority = acl::create_access_authority(context.authority.catalog(), test_grants(argv[2]));

    auto builder = shell::new_app_builder();
    builder.invokeKey.fill(0xab);
    builder.register_plugin(std::make_unique<QueuePlugin>());
    auto app = shell::build_app(std::move(builder), std::move(context), gtk::create_gtk_backend());
    if (!app) {
        os::print_stderr(app.error().debug() + "\n");
        return 101;
    }
    shell::run_app(std::move(*app), {});
}
