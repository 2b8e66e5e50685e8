// The platform's real backend with the application's real context, its window sent to a page
// of the application's own origin that tries the page channel, the origin's candidate paths
// and a new window, then reports through an application command (which local pages may send).
#include <cstdio>
#include <map>
#include <string>

#include "context/build_context.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/os/process.hpp"
#include "platform/shell/app.hpp"

namespace {

using namespace velmora;

// Once loaded, the page waits 50 ms, tries three plugin commands, fetches five paths and opens an
// outside window. It then collects the window labels and sends everything as one "report" payload.
// Each result is "allowed", the error's message, or the title found in the fetched page.
constexpr std::string_view probe_page = R"html(<!DOCTYPE html><html><head><meta charset="utf-8"><title>probe</title>
<script>
const internals = window.__VELMORA_INTERNALS__;
const results = { internals: typeof internals };
const text = (e) => (e && e.message !== undefined ? e.message : String(e));
async function probe() {
  try { await internals.invoke("plugin:event|listen", { event: "x" }); results.listen = "allowed"; }
  catch (e) { results.listen = text(e); }
  try { await internals.invoke("plugin:app|version"); results.version = "allowed"; }
  catch (e) { results.version = text(e); }
  try { await internals.invoke("plugin:channel|fetch", { id: 42 }); results.fetch = "allowed"; }
  catch (e) { results.fetch = text(e); }
  // Each request of the origin gets the first asset of: the path, the path with ".html", with
  // "/index.html", and "/index.html" itself.
  results.assets = {};
  for (const path of ["/both", "/films", "/series", "/shows", "/nowhere/at/all"]) {
    try {
      const page = await (await fetch(path)).text();
      const title = /<title>(.*?)<\/title>/.exec(page);
      results.assets[path] = title ? title[1] : page;
    } catch (e) { results.assets[path] = text(e); }
  }
  const opened = window.open("https://example.invalid/");
  results.open = opened === null ? "null" : "window";
  results.windows = internals.metadata.windows.map((w) => w.label);
  await internals.invoke("report", results);
}
window.addEventListener("load", () => setTimeout(probe, 50));
</script></head><body></body></html>)html";

// Besides the probe page, pages that tell which candidate path a request was served from.
const std::map<std::string_view, std::string_view> probe_assets = {
    {"/index.html", probe_page},
    {"/both", "<title>/both</title>"},
    {"/both.html", "<title>/both.html</title>"},
    {"/films.html", "<title>/films.html</title>"},
    {"/series.html", "<title>/series.html</title>"},
    {"/series/index.html", "<title>/series/index.html</title>"},
    {"/shows/index.html", "<title>/shows/index.html</title>"},
};

// Serves only the fixed map above, so the title a fetch returns shows which candidate path was
// chosen. For example, "/films" has no exact entry, so a reply titled "/films.html" means the
// ".html" candidate came next.
class ProbeAssets final : public shell::Assets {
public:
    // Nothing to prepare, since every asset comes from the static map.
    void prepare_assets(shell::ApplicationHandle&) const override {}
    std::optional<std::vector<std::uint8_t>> read_asset(std::string_view path) const override {
        const auto it = probe_assets.find(path);
        // An unknown path gives nullopt. "/nowhere/at/all" has no candidate here at all.
        if (it == probe_assets.end()) return std::nullopt;
        // Copies the view's bytes. The map's views point at string literals, which live for the
        // whole program.
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    // Returns no listing and no content-policy hashes for any path.
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const override { return {}; }
    std::vector<shell::ContentPolicyHash> content_policy_hashes(std::string_view) const override { return {}; }
};

}  // namespace

int main() {
    auto context = context::build_context(context::embedded_asset_store());
    // Points the first configured window at the probe page. at(0) throws if the context has no
    // windows.
    context.settings.app.windows.at(0).url = config::AppUrl{"index.html"};
    // Replaces the embedded store after the context is built, so the window's loads read from the
    // probe map.
    context.assets = std::make_unique<ProbeAssets>();

    auto builder = shell::new_app_builder();
    builder.commandHandler = [](shell::ApplicationHandle&, std::string_view command, const nlohmann::json& payload)
        -> std::optional<Result<nlohmann::json>> {
        // Nullopt leaves every other command to the program's usual handling.
        if (command != "report") return std::nullopt;
        std::printf("%s\n", payload.dump().c_str());
        // Flushes so the JSON line is complete on stdout before the process is ended with 0.
        std::fflush(stdout);
        os::exit_process(0);
    };
    auto app = shell::build_app(std::move(builder), std::move(context), gtk::create_gtk_backend());
    if (!app) {
        // A failed build prints its debug text and exits with 101, which cannot be confused with a
        // report's 0.
        os::print_stderr(app.error().debug() + "\n");
        return 101;
    }
    shell::run_app(std::move(*app), {});
}
