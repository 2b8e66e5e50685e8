/*
 * Finds where a packaged web-engine runtime sits beside the running program and exports that
 * folder through the engine's environment variable: fixed_runtime_folder decides, and
 * apply_fixed_runtime_folder sets it through set_env_var.
 */
#include "platform/shell/fixed_runtime.hpp"

#include <string>

#include "platform/os/environment.hpp"
#include "platform/os/native_text.hpp"

namespace velmora::shell {

std::optional<std::filesystem::path> fixed_runtime_folder(const config::WebEngineInstallMode& mode,
                                                          const Result<std::filesystem::path>& program) {
    const auto* fixed = std::get_if<config::FixedWebEngineRuntime>(&mode);
    if (!fixed || !program) return std::nullopt;
    auto folder = program->parent_path();
    if (folder.empty()) return std::nullopt;
    // With program "C:\app\prog.exe" and folder "runtime" the result is "C:\app\runtime"; an
    // absolute configured folder is returned as configured.
    return folder / fixed->folder;  // an absolute folder replaces the program's
}

Result<void> set_env_var(std::string_view name, std::string_view value) {
    auto set = os::set_env(name, value);
    // The message names the variable and keeps the system's debug detail.
    if (!set) return fail("failed to set " + std::string(name) + ": " + set.error().text(), set.error().debug());
    return {};
}

Result<void> apply_fixed_runtime_folder(const config::WebEngineInstallMode& mode,
                                        const Result<std::filesystem::path>& program) {
    // Any other mode, or an unknown program path, succeeds without touching the environment.
    if (auto folder = fixed_runtime_folder(mode, program)) return set_env_var(fixed_runtime_variable, os::to_utf8(folder->native()));
    return {};
}

}  // namespace velmora::shell
