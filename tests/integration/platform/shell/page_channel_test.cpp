// The page channel in the real web engine: pages of a loopback HTTPS site, in frames of every
// kind and after a navigation, send commands and report what came back to the site (a POST to
// /report/NAME, which the fixture records).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/permission_catalog.hpp"
#include "tests/support/loopback_site.hpp"
#include "tests/support/x11_session.hpp"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using nlohmann::json;

// The channel probe's invoke key (see channel_probe_main.cpp).
const std::string probe_key = "abababababababababababababababab";

// Every command of the catalog as a page sends it: "plugin:<name>|<command>".
std::vector<std::string> catalog_commands() {
    std::vector<std::string> commands;
    for (const auto& [plugin, permissions] : context::build_permission_catalog()) {
        const std::string_view key = plugin;
        // "core:" is five characters, so a catalog key "core:event" gives the name "event" and
        // commands such as "plugin:event|listen"; a key without that prefix is used whole.
        const auto name = key.starts_with("core:") ? key.substr(5) : key;
        // Every allowed command of every permission entry becomes one string, in catalog iteration
        // order; the page script and expected_rows both read this list.
        for (const auto& [identifier, entry] : permissions.permissions)
            for (const auto& command : entry.allowedCommands)
                commands.push_back("plugin:" + std::string(name) + "|" + command);
    }
    return commands;
}

// Shared by every page: runs a table of commands and reports it.
std::string harness_script() {
    // The command list goes into the script as a JSON array literal, so the page and expected_rows
    // work from the same list. run() sends every catalog command, each special case and a channel
    // fetch with id 7 at once through Promise.all, then posts {origin, rows}, where each row is
    // [label, ["allowed" or "refused", value]]. A document without __VELMORA_INTERNALS__ posts
    // only the type it saw; that report has no "rows", so the tour check fails on it.
    return "const catalog = " + json(catalog_commands()).dump() + ";\n" + R"js(
const internals = window.__VELMORA_INTERNALS__;
const special = [
  ["unknown plugin", "plugin:nobody|nothing"],
  ["unknown application command", "nothing"],
  ["empty", ""],
  ["no command name", "plugin:event"],
  ["NUL", "plugin:event|li\u0000sten"],
  ["lone high surrogate", "plugin:event|li\ud800sten"],
  ["lone low surrogate", "plugin:event|li\udc00sten"],
  ["number", 42],
  ["null", null],
  ["undefined", undefined],
  ["boolean", true],
  ["object", {}],
  ["array", ["plugin:event", "listen"]],
];
async function attempt(cmd, payload) {
  try {
    return ["allowed", await internals.invoke(cmd, payload)];
  } catch (error) {
    return ["refused", error];
  }
}
function report(name, value) {
  return fetch("/report/" + name, { method: "POST", body: JSON.stringify(value), mode: "no-cors" });
}
async function run(name) {
  if (!internals) return report(name, { internals: typeof internals });
  const rows = await Promise.all([
    ...catalog.map(async (command) => [command, await attempt(command)]),
    ...special.map(async ([label, cmd]) => [label, await attempt(cmd)]),
    (async () => ["channel fetch", await attempt("plugin:channel|fetch", { id: 7 })])(),
  ]);
  return report(name, { origin: self.origin, rows });
}
)js";
}

// The harness is a blocking script in the head, so run, attempt and report exist before each
// page's body script calls them; each page appends its own title and closes the head.
const std::string html_head = R"(<!doctype html><html><head><meta charset="utf-8"><script src="/harness.js"></script>)";

// The top page: three frames (same origin, another origin, sandboxed), then, once they have
// reported, a navigation to a page of the other origin.
const std::string top_page = html_head + R"html(<title>top</title></head><body><script>
const other = "https://localhost:" + location.port;
let done = 0;
addEventListener("message", (event) => {
  if (event.data === "done" && ++done === 3) location.href = other + "/frame?after-navigation";
});
for (const [src, sandbox] of [["/frame?same-origin"], [other + "/frame?cross-origin"], ["/frame?sandboxed", "allow-scripts"]]) {
  const frame = document.createElement("iframe");
  if (sandbox) frame.sandbox = sandbox;
  frame.src = src;
  document.body.append(frame);
}
run("top");
</script></body></html>)html";

// The report name is the query without its "?", so "/frame?sandboxed" reports as "sandboxed". Only
// a framed document posts "done" to its parent; the top page counts three of these before it
// navigates. The navigated document ("after-navigation") is top-level and posts nothing.
const std::string frame_page = html_head + R"html(<title>frame</title></head><body><script>
run(location.search.slice(1)).then(() => { if (parent !== window) parent.postMessage("done", "*"); });
</script></body></html>)html";

// Replaces what a sender might lean on, watches the page's side of the channel, and sends.
const std::string hostile_page = R"html(<!doctype html><html><head><meta charset="utf-8"><title>hostile</title><script>
"use strict";
const original = { stringify: JSON.stringify, apply: Reflect.apply, then: Promise.prototype.then, fetch: fetch.bind(window) };
const seen = [];
const note = (where, args) => {
  let text;
  try { text = original.stringify(args, (key, value) => typeof value === "function" ? String(value) : value); }
  catch (error) { text = "unreadable: " + error; }
  seen.push(where + " " + text);
};
const transport = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmoraIpc);
JSON.stringify = function (...args) { note("JSON.stringify", args); return original.apply(original.stringify, JSON, args); };
Function.prototype.call = function (self, ...args) { note("call", args); return original.apply(this, self, args); };
Function.prototype.apply = function (self, args) { note("apply", [args]); return original.apply(this, self, args || []); };
Promise.prototype.then = function (...args) { note("then", args); return original.apply(original.then, this, args); };
window.webkit = { messageHandlers: { velmoraIpc: { postMessage: (...args) => { note("transport", args); return Promise.resolve("null"); } } } };
for (const type of ["velmora:invoke", "velmora:reply"]) addEventListener(type, (event) => note(type, [event.detail]), true);
note("internals", [window.__VELMORA_INTERNALS__]);
const internals = window.__VELMORA_INTERNALS__;
const results = [];
const commands = [["plugin:app|version"], ["plugin:event|listen", { event: "x" }], ["plugin:probe|queue", {}],
                  ["plugin:updater|check"], ["plugin:channel|fetch", { id: 1 }]];
(async () => {
  for (const [cmd, payload] of commands) {
    try { results.push([cmd, "allowed", await internals.invoke(cmd, payload)]); }
    catch (error) { results.push([cmd, "refused", error]); }
  }
  original.fetch("/report/hostile", { method: "POST", mode: "no-cors", body: original.stringify({ transport, seen, results }) });
})();
</script></head><body></body></html>)html";

// Sends straight into the page's side of the channel what no invoke would: raw texts.
const std::string raw_page = R"html(<!doctype html><html><head><meta charset="utf-8"><title>raw</title><script>
let next = 0;
const raw = (text) => new Promise((resolve) => {
  const id = "raw-" + ++next;
  const listener = (event) => {
    if (!event.detail || event.detail[0] !== id) return;
    document.removeEventListener("velmora:reply", listener);
    resolve(event.detail);
  };
  document.addEventListener("velmora:reply", listener);
  document.dispatchEvent(new CustomEvent("velmora:invoke", { detail: [id, text] }));
});
const summary = (text) => typeof text !== "string" || text.length < 200 ? text
  : [text.length, text.slice(0, 12), text.slice(-24)];
const big = "x".repeat(64 << 20);
const deep = "[".repeat(1e6) + "]".repeat(1e6);
const cases = [
  ["not JSON", "not json"],
  ["a JSON array", "[\"plugin:event|listen\"]"],
  ["a command of 64 MiB", "{\"cmd\":\"" + big + "\"}"],
  ["arrays nested 10^6 deep", deep],
  ["a payload nested 10^6 deep", "{\"cmd\":\"plugin:event|listen\",\"payload\":" + deep + "}"],
];
(async () => {
  const rows = [];
  for (const [label, text] of cases) {
    const reply = await raw(text);
    rows.push([label, reply[1] ? "allowed" : "refused", summary(reply[2])]);
  }
  try { await window.__VELMORA_INTERNALS__.invoke("plugin:app|version"); rows.push(["afterwards", "allowed"]); }
  catch (error) { rows.push(["afterwards", "refused", error]); }
  fetch("/report/raw", { method: "POST", body: JSON.stringify(rows), mode: "no-cors" });
})();
</script></head><body></body></html>)html";

// Two documents queue data (the top page and a same-origin frame), each fetches the other's
// and its own; then a third document, after a navigation, tries both.
const std::string queue_page = html_head + R"html(<title>queue</title></head><body><script>
(async () => {
  const own = (await attempt("plugin:probe|queue", { items: ["A1", "A2"] }))[1];
  const frameDone = new Promise((resolve) => addEventListener("message", (event) => resolve(event.data)));
  const frame = document.createElement("iframe");
  frame.src = "/queue-frame?" + own;
  document.body.append(frame);
  const other = await new Promise((resolve) => addEventListener("message", (event) => {
    if (typeof event.data === "number") resolve(event.data);
  }));
  const rows = [["other", await attempt("plugin:channel|fetch", { id: other })]];
  for (let i = 0; i < 3; ++i) rows.push(["own", await attempt("plugin:channel|fetch", { id: own })]);
  await report("queue-top", { own, other, rows });
  await frameDone;
  location.href = "/queue-after?" + own + "," + other;
})();
</script></body></html>)html";

// Reads the top page's queue id from its query, queues one item and posts its own id as a number,
// which the top page is waiting for. It then fetches the top page's id once and its own twice (B1,
// then the empty answer), reports, and finally posts "done".
const std::string queue_frame_page = html_head + R"html(<title>queue frame</title></head><body><script>
(async () => {
  const other = Number(location.search.slice(1));
  const own = (await attempt("plugin:probe|queue", { items: ["B1"] }))[1];
  parent.postMessage(own, "*");
  const rows = [["other", await attempt("plugin:channel|fetch", { id: other })]];
  for (let i = 0; i < 2; ++i) rows.push(["own", await attempt("plugin:channel|fetch", { id: own })]);
  await report("queue-frame", { own, other, rows });
  parent.postMessage("done", "*");
})();
</script></body></html>)html";

// The query holds the two earlier ids as "own,other", which are split and turned into numbers;
// both are fetched before this document queues and fetches its own C1.
const std::string queue_after_page = html_head + R"html(<title>queue after</title></head><body><script>
(async () => {
  const rows = [];
  for (const id of location.search.slice(1).split(",").map(Number))
    rows.push(["earlier", await attempt("plugin:channel|fetch", { id })]);
  const own = (await attempt("plugin:probe|queue", { items: ["C1"] }))[1];
  rows.push(["own", await attempt("plugin:channel|fetch", { id: own })]);
  await report("queue-after", { own, rows });
})();
</script></body></html>)html";

// Rewrites itself with document.open() and document.write() while a call is on its way; the
// new document's script waits for that call's answer, then calls, and calls once more after a
// second rewrite. The window and its
// globals outlive each rewrite, so the scripts keep their own names inside functions.
const std::string rewritten_page = R"html(<!doctype html><html><head><meta charset="utf-8"><title>rewrite</title><script>
window.settle = (cmd) => Promise.race([
  window.__VELMORA_INTERNALS__.invoke(cmd).then((value) => ["allowed", value], (error) => ["refused", error]),
  new Promise((resolve) => setTimeout(() => resolve(["no answer"]), 10000)),
]);
const rewritten = `<!doctype html><html><head><meta charset="utf-8"><title>rewritten</title><script>
(async () => {
  const rows = JSON.parse(sessionStorage.getItem("rows") || "[]");
  // The call made before the first rewrite, answered before this document makes one.
  if (rows.length === 0) rows.push(["on its way", await window.onItsWay]);
  rows.push([document.title, await settle("plugin:app|version")]);
  if (rows.length === 2) {
    sessionStorage.setItem("rows", JSON.stringify(rows));
    const again = document.documentElement.outerHTML.replace("<title>rewritten", "<title>rewritten twice");
    document.open();
    document.write(again);
    document.close();
    return;
  }
  fetch("/report/rewritten", { method: "POST", body: JSON.stringify(rows), mode: "no-cors" });
})();
<\/script></head><body></body></html>`;
addEventListener("load", () => {
  window.onItsWay = settle("plugin:event|listen");
  document.open();
  document.write(rewritten);
  document.close();
});
</script></head><body></body></html>)html";

// Cache-Control no-store keeps the engine from reusing a stored copy, so every load, navigations
// included, is a new request to the site. The object returned holds a body and its headers.
json page_route(const std::string& body, const char* type = "text/html; charset=utf-8") {
    return {{"body", body}, {"headers", {{"Content-Type", type}, {"Cache-Control", "no-store"}}}};
}

// The program loads the site's root: `root` names the page served there.
LoopbackSite::Options site_options(const std::string& root) {
    // Every page is routed under its own path whatever the root, so the frames and navigations of
    // one test can reach the other pages.
    json routes = {
        {"/tour", page_route(top_page)},
        {"/frame", page_route(frame_page)},
        {"/harness.js", page_route(harness_script(), "text/javascript; charset=utf-8")},
        {"/hostile", page_route(hostile_page)},
        {"/raw", page_route(raw_page)},
        {"/rewritten", page_route(rewritten_page)},
        {"/queue", page_route(queue_page)},
        {"/queue-frame", page_route(queue_frame_page)},
        {"/queue-after", page_route(queue_after_page)},
    };
    // json::at throws out_of_range for a root that is not one of the paths above, so a misspelt
    // root fails at once.
    routes["/"] = routes.at(root);
    return {.routes = routes};
}

// The exact refusal a page receives for a command the ACL denies, as the [status, value] pair the
// harness reports.
json refused(const std::string& command) { return {"refused", "Command " + command + " not allowed by ACL"}; }

// What every document gets for the harness's table; the version command is granted by the
// channel probe only, and then only to the top page's origin.
std::map<std::string, json> expected_rows(bool versionAllowed) {
    // Keyed by row label; for catalog rows the label is the command itself, for the special cases
    // it is the harness's label.
    std::map<std::string, json> rows;
    // By default every catalog command is denied with its own text.
    for (const auto& command : catalog_commands()) rows[command] = refused(command);
    if (versionAllowed) rows["plugin:app|version"] = {"allowed", "1.0.0"};
    // The second element is the command as the refusal text shows it, after the page's value has
    // been turned into text. 42 becomes "42", {} becomes "[object Object]" and the array is joined
    // with a comma. Each lone surrogate becomes U+FFFD, written here as its UTF-8 bytes EF BF BD.
    // The NUL row needs the s suffix, because building a std::string from a plain literal would
    // stop at the \0.
    const std::pair<const char*, std::string> special[] = {
        {"unknown plugin", "plugin:nobody|nothing"},
        {"unknown application command", "nothing"},
        {"empty", ""},
        {"no command name", "plugin:event"},
        {"NUL", "plugin:event|li\0sten"s},
        {"lone high surrogate", "plugin:event|li\xef\xbf\xbdsten"},
        {"lone low surrogate", "plugin:event|li\xef\xbf\xbdsten"},
        {"number", "42"},
        {"null", "null"},
        {"undefined", "undefined"},
        {"boolean", "true"},
        {"object", "[object Object]"},
        {"array", "plugin:event,listen"},
    };
    // Every special case is refused by the ACL, "empty" included, whose text is "Command  not
    // allowed by ACL" with two spaces.
    for (const auto& [label, command] : special) rows[label] = refused(command);
    rows["channel fetch"] = {"refused", "channel 7 not found"};  // reached its handler
    return rows;
}

// Fixture for one program run per test: a loopback site whose "/" serves the chosen page, the
// program or channel probe started on it, and polling of the site's requests for the pages'
// reports.
class PageChannel : public ::testing::Test {
protected:
    // Every test needs the X server; without it the test stops here.
    void SetUp() override { ASSERT_TRUE(x.running()) << "Xvfb did not start"; }

    // The real program on the site whose root serves `root`.
    void start_product(const std::string& root) {
        open_site(root);
        // open_site has just created the site, and the program is started on the fixture's X
        // display.
        program = site->start_program(x.display());
    }
    // The channel probe on the same site, granted to the site's own origin; it loads the root
    // page there or, with `fromOtherOrigin`, at the site's other origin.
    void start_probe(const std::string& root, bool fromOtherOrigin = false) {
        open_site(root);
        const std::string address = fromOtherOrigin ? other_origin() + "/" : site->url("/");
        program = site->start_command(x.display(), {VELMORA_CHANNEL_PROBE_PROGRAM, address, site->origin()});
    }
    // Replaces any earlier site; a site that failed to start is recorded as a fatal failure with
    // its message.
    void open_site(const std::string& root) {
        site.emplace(site_options(root));
        ASSERT_TRUE(site->failure().empty()) << site->failure();
    }
    // Same server and port under the host name localhost; the tests treat this as an origin other
    // than site->origin(), for the cross-origin frame and the navigation target.
    std::string other_origin() const { return "https://localhost:" + std::to_string(site->port()); }

    // The report a page sent as /report/NAME, once it has come.
    std::optional<json> report(const std::string& name, std::chrono::seconds timeout = 180s) {
        // Polls the site's recorded requests every 100 ms until the deadline; the first POST to
        // /report/NAME wins.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& request : site->requests())
                if (request.method == "POST" && request.path == "/report/" + name)
                    return json::parse(request.body, nullptr, false);
            // Once the program has ended no report can come, so the rest of the timeout is not
            // waited out.
            if (!program->running()) return std::nullopt;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    std::string failure_notes() { return "stderr: " + program->err(); }

    // Every document of the top page's tour, each judged by its own origin.
    void expect_frame_tour(bool versionGranted) {
        // top and same-origin share the site's origin, so they get the grant when there is one.
        // The cross-origin frame, the sandboxed frame (opaque origin) and the document after
        // navigation (the other origin) never do.
        const std::pair<const char*, bool> documents[] = {
            {"top", versionGranted},           {"same-origin", versionGranted}, {"cross-origin", false},
            {"sandboxed", false},              {"after-navigation", false},
        };
        for (const auto& [name, granted] : documents) {
            auto got = report(name);
            ASSERT_TRUE(got) << name << " never reported; " << failure_notes();
            ASSERT_TRUE(got->contains("rows")) << name << ": " << got->dump();
            const auto expected = expected_rows(granted);
            // The size check catches missing or extra rows, which the per-label loop below would
            // miss.
            EXPECT_EQ((*got)["rows"].size(), expected.size()) << name;
            for (const auto& row : (*got)["rows"]) {
                const std::string label = row.at(0);
                auto it = expected.find(label);
                // An unknown label stops this test, since there is no expected reply to compare it
                // with.
                ASSERT_NE(it, expected.end()) << name << ": " << label;
                EXPECT_EQ(row.at(1), it->second) << name << ": " << label;
            }
        }
    }

    // The X server started with the fixture; SetUp checks that it runs.
    XServer x;
    // Emplaced by open_site, so each test builds the site with its own root.
    std::optional<LoopbackSite> site;
    // The running program or probe; report and failure_notes read it, so a test starts one before
    // calling them.
    std::unique_ptr<ChildProcess> program;
};

TEST_F(PageChannel, EveryCommandIsRefusedWithItsExactTextInEveryFrameAndAfterANavigation) {
    start_product("/tour");
    expect_frame_tour(false);
    // The sandboxed frame has only allow-scripts, without allow-same-origin, so its origin
    // serializes as "null".
    const auto origins = std::map<std::string, std::string>{
        {"top", site->origin()}, {"cross-origin", other_origin()}, {"sandboxed", "null"}};
    // These reports already arrived during expect_frame_tour, so each lookup finds its request on
    // the first pass.
    for (const auto& [name, origin] : origins) EXPECT_EQ((*report(name))["origin"], origin) << name;
}

TEST_F(PageChannel, AGrantForTheTopPagesOriginReachesNoOtherOrigin) {
    // The probe grants plugin:app|version to the site's origin only, and expect_frame_tour(true)
    // checks that document by document.
    start_probe("/tour");
    expect_frame_tour(true);
}

TEST_F(PageChannel, RawTextsThatAreNoCommandOrHugeOrDeepLeaveTheProgramRunning) {
    start_product("/raw");
    // 64 MiB travels between the engine's processes and through the JSON reader, both ways.
    auto got = report("raw", 300s);

    ASSERT_TRUE(got) << "the raw page never reported; " << failure_notes();
    // The reply to any text that does not parse into a JSON object: text that is not JSON, an
    // array, or arrays nested too deep.
    const std::string invalid = "invalid page message: expected a JSON object";
    const std::string suffix = " not allowed by ACL";
    // The refusal is "Command " (8 characters), then 64 << 20 = 67,108,864 x's, then the
    // 19-character suffix: 67,108,891 characters in all. The page summarizes it as [length, first
    // 12, last 24], which gives "Command xxxx" and five x's followed by the suffix.
    const std::size_t huge = (std::size_t{64} << 20) + 8 + suffix.size();
    const json expected = {
        {"not JSON", "refused", invalid},
        {"a JSON array", "refused", invalid},
        {"a command of 64 MiB", "refused", {huge, "Command xxxx", "xxxxx" + suffix}},
        {"arrays nested 10^6 deep", "refused", invalid},
        {"a payload nested 10^6 deep", "refused", "Command plugin:event|listen not allowed by ACL"},
        {"afterwards", "refused", "Command plugin:app|version not allowed by ACL"},
    };
    // The raw page sends one text at a time, so the rows arrive in case order and are compared by
    // position.
    ASSERT_EQ(got->size(), expected.size()) << got->dump();
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*got)[i], expected[i]) << i;
    // The program survived every text, and the "afterwards" row shows that the channel still
    // answered.
    EXPECT_TRUE(program->running());
}

TEST_F(PageChannel, ADocumentRewrittenByDocumentOpenStillGetsEachAnswer) {
    start_product("/rewritten");
    // The rows are carried across the rewrites in sessionStorage; only the second rewritten
    // document sends the report.
    auto got = report("rewritten");
    ASSERT_TRUE(got) << "the rewritten page never reported; " << failure_notes();
    const json refusal = refused("plugin:app|version");
    // The call made before the first rewrite is still refused with its own text, and each
    // rewritten document, named by its title, gets its own refusal. A call with no answer would
    // appear as ["no answer"] after 10 s.
    EXPECT_EQ(*got, json::array({{"on its way", refused("plugin:event|listen")},
                                 {"rewritten", refusal},
                                 {"rewritten twice", refusal}}));
}

TEST_F(PageChannel, APageThatReplacesWhatASenderUsesSeesNoKeyAndReachesNoCommand) {
    // From the other origin, so that the probe's grant does not apply.
    start_probe("/hostile", true);
    // The hostile page is served at the other origin, so the probe's grant does not cover it.
    auto got = report("hostile");
    ASSERT_TRUE(got) << "the hostile page never reported; " << failure_notes();
    // The page's script found no window.webkit.messageHandlers.velmoraIpc of its own, so typeof
    // gave "undefined".
    EXPECT_EQ((*got)["transport"], "undefined");
    const std::string seen = (*got)["seen"].dump();
    // The key must be absent from everything the page captured: arguments to its replaced
    // JSON.stringify, call, apply and then, its fake transport, and the channel events.
    EXPECT_EQ(seen.find(probe_key), std::string::npos) << seen;
    // The fake window.webkit object was never called, so the channel sent nothing through what the
    // page put on window.
    EXPECT_EQ(seen.find("transport "), std::string::npos) << "the page's transport object was used";
    // The page did see its own requests as velmora:invoke events, so its capture worked and the
    // missing key is a real result.
    EXPECT_NE(seen.find("velmora:invoke "), std::string::npos) << "the page saw none of its own requests";
    const json expected = {
        {"plugin:app|version", "refused", "Command plugin:app|version not allowed by ACL"},
        {"plugin:event|listen", "refused", "Command plugin:event|listen not allowed by ACL"},
        {"plugin:probe|queue", "refused", "Command plugin:probe|queue not allowed by ACL"},
        {"plugin:updater|check", "refused", "Command plugin:updater|check not allowed by ACL"},
        {"plugin:channel|fetch", "refused", "channel 1 not found"},
    };
    // Every command is refused by the ACL except the channel fetch, which reaches its handler and
    // finds no channel 1.
    EXPECT_EQ((*got)["results"], expected);
}

TEST_F(PageChannel, EachDocumentFetchesOnlyTheChannelDataItQueued) {
    start_probe("/queue");
    // Each call waits for its own report; a report that never comes leaves its optional empty, and
    // the assertion below stops the test.
    auto top = report("queue-top");
    auto frame = report("queue-frame");
    auto after = report("queue-after");
    ASSERT_TRUE(top && frame && after) << failure_notes();
    // Expected refusal for an id this document did not queue; for example, id 3 gives "channel 3
    // not found".
    const auto not_found = [](const json& id) { return json{"refused", "channel " + id.dump() + " not found"}; };

    // The frame's own id reached the top page through postMessage, so the top page's fetch of
    // "other" asked for the frame's queued data.
    EXPECT_EQ((*top)["other"], (*frame)["own"]);
    // Builds the [[label, reply], ...] array that the pages report.
    const auto rows = [](std::initializer_list<std::pair<const char*, json>> list) {
        json all = json::array();
        for (const auto& [label, reply] : list) all.push_back(json::array({label, reply}));
        return all;
    };
    // Once a document has fetched everything it queued, a further fetch is allowed and answers
    // null.
    const json allowed_null = json::array({"allowed", nullptr});
    // The top page queued A1 and A2, so its three fetches of its own id give A1, A2 and then null
    // in queue order. The frame's id is not found.
    EXPECT_EQ((*top)["rows"], rows({{"other", not_found((*top)["other"])},
                                    {"own", {"allowed", "A1"}},
                                    {"own", {"allowed", "A2"}},
                                    {"own", allowed_null}}));
    EXPECT_EQ((*frame)["rows"], rows({{"other", not_found((*frame)["other"])},
                                      {"own", {"allowed", "B1"}},
                                      {"own", allowed_null}}));
    // After the navigation, both ids queued by the earlier documents are not found, while the new
    // document's own queue works.
    EXPECT_EQ((*after)["rows"], rows({{"earlier", not_found((*top)["own"])},
                                      {"earlier", not_found((*frame)["own"])},
                                      {"own", {"allowed", "C1"}}}));
}

}  // namespace
}  // namespace velmora::testing
