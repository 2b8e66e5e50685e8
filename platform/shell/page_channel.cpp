/*
 * Builds the start-up scripts each document gets and handles the messages they send. The sender
 * script, run in a world of its own, holds the invoke key and a random per-document id and
 * forwards page requests through the backend's transport; the page script exposes an invoke
 * function that reaches the sender through document events and settles promises by call id.
 * handle_page_message checks the key, parses the body, asks the access authority under its mutex,
 * then routes "plugin:name|command" to the plugin store and anything else to the application's
 * command handler, answering once with JSON text or an error.
 */
#include "platform/shell/page_channel.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/ascii.hpp"
#include "platform/acl/access_authority.hpp"

namespace velmora::shell {

namespace {

std::string json_text(const nlohmann::json& value) {
    // Compact output; invalid UTF-8 in strings is replaced instead of throwing, so a reply text is
    // always produced.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct PageRequest {
    std::string command;
    nlohmann::json payload;
};

std::optional<std::uint16_t> hex_unit(std::string_view text, std::size_t at) {
    // Reads exactly four hex digits at `at`, e.g. "d83d" gives 0xd83d; fewer characters or a
    // non-hex digit gives nothing.
    if (at + 4 > text.size()) return std::nullopt;
    std::uint16_t unit = 0;
    for (char c : text.substr(at, 4)) {
        const int digit = ascii::hex_value(c);
        if (digit < 0) return std::nullopt;
        unit = static_cast<std::uint16_t>(unit << 4 | digit);
    }
    return unit;
}

// A JavaScript string may hold a lone surrogate, which UTF-8 cannot carry. The sender turns
// those of the page's text into U+FFFD; JSON may still escape one ("\ud800"), and the host
// reads each such escape as U+FFFD too, so a command that arrives is judged and refused with
// what the host saw. Nothing when the text has none.
std::optional<std::string> lone_surrogates_replaced(std::string_view text) {
    // A copy is made only at the first lone surrogate, so text without one is parsed in place.
    std::optional<std::string> repaired;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text[i + 1] != 'u') {
            ++i;  // an escaped character, "\\" among them
            continue;
        }
        const auto unit = hex_unit(text, i + 2);
        if (!unit || *unit < 0xd800 || *unit > 0xdfff) continue;
        if (*unit < 0xdc00 && text.substr(i + 6, 2) == "\\u") {
            const auto low = hex_unit(text, i + 8);
            if (low && *low >= 0xdc00 && *low <= 0xdfff) {
                i += 11;
                continue;
            }
        }
        if (!repaired) repaired.emplace(text);
        // The replacement has the same 6 characters as the escape, so indices into `text` stay
        // valid in the copy; adding 5 plus the loop's step moves past it.
        repaired->replace(i, 6, "\\ufffd");
        i += 5;
    }
    return repaired;
}

Result<PageRequest> read_page_request(std::string_view body) {
    const std::unexpected<Error> not_an_object = fail("invalid page message: expected a JSON object");
    // JSON text never holds a raw NUL, and the reader would take one as the end of the text.
    if (body.find('\0') != std::string_view::npos) return not_an_object;
    const auto repaired = lone_surrogates_replaced(body);
    // Parsing without exceptions marks bad JSON as discarded instead of throwing.
    auto value = nlohmann::json::parse(repaired ? std::string_view(*repaired) : body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return not_an_object;
    auto cmd = value.find("cmd");
    if (cmd == value.end()) return fail("invalid page message: missing field `cmd`");
    if (!cmd->is_string()) return fail("invalid page message: expected a string for `cmd`");
    PageRequest request;
    request.command = cmd->get<std::string>();
    if (auto payload = value.find("payload"); payload != value.end()) request.payload = std::move(*payload);
    // A missing or null payload becomes an empty object; other payload types pass through as sent.
    if (request.payload.is_null()) request.payload = nlohmann::json::object();
    return request;
}

// In time that does not depend on where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
    // Lengths are compared first, so only equal-length texts reach the comparison that does not
    // stop at the first difference.
    return a.size() == b.size() && ::sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

PageScripts page_start_scripts(ApplicationHandle& app, std::string_view window_label, std::string_view transport) {
    auto& shared = app.shared();
    nlohmann::json labels = nlohmann::json::array();
    // Configured windows come first in configured order, then open windows not already listed,
    // with no duplicates.
    for (const auto& window : shared.settings.app.windows) labels.push_back(window.label);
    for (const auto& label : app.window_labels())
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);

    // The two worlds share the document and meet through its events: the page's text goes to
    // the sender as it is, the key never comes into the page's world.
    PageScripts scripts;
    scripts.sender += "(function () {\n";
    // The transport is inserted as raw expression text, and the key as a JSON string literal,
    // which JavaScript reads as the same string.
    scripts.sender += "  const post = " + std::string(transport) + ";\n";
    scripts.sender += "  const invokeKey = " + json_text(invoke_key_text(shared.invokeKey)) + ";\n";
    // The sender accepts only "velmora:invoke" events whose detail is [id, text], posts the text
    // with key, origin and this document's random id, and answers with a "velmora:reply" event
    // [id, ok, text].
    scripts.sender += R"js(  // The document's own origin as the engine holds it ("null" in a sandboxed frame).
  const origin = self.origin;
  const documentId = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                                (byte) => byte.toString(16).padStart(2, "0")).join("");
  document.addEventListener("velmora:invoke", (event) => {
    const request = event.detail;
    if (!Array.isArray(request) || typeof request[1] !== "string") return;
    const answer = (ok, text) =>
      document.dispatchEvent(new CustomEvent("velmora:reply", { detail: [request[0], ok, text] }));
    // UTF-8 cannot carry a lone surrogate: the host gets U+FFFD in its place.
    post(request[1].toWellFormed(), invokeKey, origin, documentId)
      .then((reply) => answer(true, reply), (error) => answer(false, String(error)));
  });
})();
)js";

    std::string page;
    page += "(function () {\n";
    page += "  const current = " + json_text(std::string(window_label)) + ";\n";
    page += "  const windows = " + json_text(labels) + ";\n";
    // Replies are matched to pending calls by id; an ok reply with empty text resolves null, an ok
    // reply otherwise resolves its parsed JSON, and an error rejects with its text.
    page += R"js(  // Taken before any page script runs, so a page that replaces them changes only its own calls.
  const dispatch = EventTarget.prototype.dispatchEvent.bind(document);
  const listen = EventTarget.prototype.addEventListener.bind(document);
  const Request = CustomEvent;
  const Pending = Promise;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const text = String;
  const pending = Object.create(null);
  let next = 0;
  const receive = (event) => {
    const reply = event.detail;
    const call = reply !== null && typeof reply === "object" ? pending[reply[0]] : undefined;
    if (call === undefined) return;
    delete pending[reply[0]];
    if (reply[1]) call.resolve(reply[2] === "" ? null : parse(reply[2]));
    else call.reject(reply[2]);
  };
  // document.open() erases this world's listeners on the document, and the document outlives
  // it: the listener is put back (adding it again changes nothing) when the document's
  // children are replaced, before an answer can come, and before each call.
  const answered = () => listen("velmora:reply", receive);
  answered();
  new MutationObserver(answered).observe(document, { childList: true });
  function invoke(cmd, payload) {
    return new Pending((resolve, reject) => {
      let message;
      try {
        message = stringify({ cmd: text(cmd), payload: payload === undefined ? {} : payload });
      } catch (error) {
        reject(text(error));
        return;
      }
      const id = ++next;
      pending[id] = { resolve, reject };
      answered();
      dispatch(new Request("velmora:invoke", { detail: [id, message] }));
    });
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
    // The name is placed inside a JavaScript string literal as it stands.
    page += page_internals_name;
    page += R"js(", { value: internals, writable: false, configurable: false });
})();
)js";

    scripts.page.push_back(std::move(page));
    // Plugin scripts follow the command interface, and the context's extra scripts come last.
    for (auto& script : shared.plugins.page_scripts()) scripts.page.push_back(std::move(script));
    if (shared.auxList)
        for (auto script : *shared.auxList) scripts.page.emplace_back(script);
    return scripts;
}

void handle_page_message(ApplicationHandle& app, const PageMessage& message, const BackendEvents::Reply& reply) {
    auto& shared = app.shared();
    // A wrong key is answered with an error before the body is read.
    if (!same_key(message.invokeKey, invoke_key_text(shared.invokeKey))) return reply(fail("invalid invoke key"));
    auto request = read_page_request(message.body);
    if (!request) return reply(fail(request.error()));
    const auto& caller = message.caller;

    {
        // The lock covers only the access check; dispatch runs after it is released.
        std::lock_guard lock(shared.authorityMutex);
        auto access = acl::authorize_command(shared.authority, request->command, caller);
        if (!access) return reply(fail(access.error()));
    }

    std::optional<Result<nlohmann::json>> result;
    constexpr std::string_view prefix = "plugin:";
    const std::string_view command = request->command;
    if (command.starts_with(prefix)) {
        // The search starts after the prefix: "plugin:event|listen" gives plugin "event" and
        // command "listen"; without a bar the command is not found.
        const auto bar = command.find('|', prefix.size());
        if (bar == std::string_view::npos) return reply(fail("command " + request->command + " not found"));
        const auto plugin = command.substr(prefix.size(), bar - prefix.size());
        result = shared.plugins.dispatch(app, plugin, command.substr(bar + 1), request->payload, caller);
    } else if (shared.commandHandler) {
        // Without the prefix and without a handler, the result stays empty and is reported as not
        // found.
        result = shared.commandHandler(app, command, request->payload);
    }
    if (!result) return reply(fail("command " + request->command + " not found"));
    if (!*result) return reply(fail(result->error()));
    // A success is sent as JSON text, e.g. "null" for the resources close command.
    reply(json_text(**result));
}

}  // namespace velmora::shell
