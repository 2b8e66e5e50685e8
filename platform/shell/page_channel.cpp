#include "platform/shell/page_channel.hpp"

#include <algorithm>

#include "platform/acl/access_authority.hpp"

namespace velmora::shell {

namespace {

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct PageMessage {
    std::string command;
    std::string invokeKey;
    nlohmann::json payload;
};

Result<PageMessage> read_page_message(std::string_view body) {
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return fail("invalid page message: expected a JSON object");
    PageMessage message;
    auto cmd = value.find("cmd");
    auto key = value.find("invokeKey");
    if (cmd == value.end() || !cmd->is_string()) return fail("invalid page message: missing field `cmd`");
    if (key == value.end() || !key->is_string()) return fail("invalid page message: missing field `invokeKey`");
    message.command = cmd->get<std::string>();
    message.invokeKey = key->get<std::string>();
    if (auto payload = value.find("payload"); payload != value.end()) message.payload = std::move(*payload);
    if (message.payload.is_null()) message.payload = nlohmann::json::object();
    return message;
}

// In time that does not depend on where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

std::vector<std::string> page_start_scripts(ApplicationHandle& app, std::string_view window_label,
                                            std::string_view transport) {
    auto& shared = app.shared();
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& window : shared.settings.app.windows) labels.push_back(window.label);
    for (const auto& label : app.window_labels())
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);

    std::string channel;
    channel += "(function () {\n";
    channel += "  const post = " + std::string(transport) + ";\n";
    channel += "  const invokeKey = " + json_text(invoke_key_text(shared.invokeKey)) + ";\n";
    channel += "  const current = " + json_text(std::string(window_label)) + ";\n";
    channel += "  const windows = " + json_text(labels) + ";\n";
    channel += R"js(  function invoke(cmd, payload) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), invokeKey, payload: payload === undefined ? {} : payload });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((reply) => (reply === undefined || reply === "" ? null : JSON.parse(reply)));
  }
  const internals = Object.freeze({
    invoke,
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: current }),
      currentWebview: Object.freeze({ windowLabel: current, label: current }),
      windows: Object.freeze(windows.map((label) => Object.freeze({ label }))),
    }),
  });
  Object.defineProperty(window, ")js";
    channel += page_internals_name;
    channel += R"js(", { value: internals, writable: false, configurable: false });
})();
)js";

    std::vector<std::string> scripts;
    scripts.push_back(std::move(channel));
    for (auto& script : shared.plugins.page_scripts()) scripts.push_back(std::move(script));
    if (shared.auxList)
        for (auto script : *shared.auxList) scripts.emplace_back(script);
    return scripts;
}

void handle_page_message(ApplicationHandle& app, std::string_view body, const acl::CallerPage& caller,
                         const BackendEvents::Reply& reply) {
    auto& shared = app.shared();
    auto message = read_page_message(body);
    if (!message) return reply(fail(message.error()));
    if (!same_key(message->invokeKey, invoke_key_text(shared.invokeKey)))
        return reply(fail("invalid invoke key"));

    {
        std::lock_guard lock(shared.authorityMutex);
        auto access = acl::authorize_command(shared.authority, message->command, caller);
        if (!access) return reply(fail(access.error()));
    }

    std::optional<Result<nlohmann::json>> result;
    constexpr std::string_view prefix = "plugin:";
    const std::string_view command = message->command;
    if (command.starts_with(prefix)) {
        const auto bar = command.find('|', prefix.size());
        if (bar == std::string_view::npos) return reply(fail("command " + message->command + " not found"));
        const auto plugin = command.substr(prefix.size(), bar - prefix.size());
        result = shared.plugins.dispatch(app, plugin, command.substr(bar + 1), message->payload, caller);
    } else if (shared.commandHandler) {
        result = shared.commandHandler(app, command, message->payload);
    }
    if (!result) return reply(fail("command " + message->command + " not found"));
    if (!*result) return reply(fail(result->error()));
    reply(json_text(**result));
}

}  // namespace velmora::shell
