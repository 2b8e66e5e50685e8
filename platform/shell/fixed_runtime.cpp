#include "platform/shell/fixed_runtime.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace velmora::shell {

std::optional<std::filesystem::path> fixed_runtime_folder(const config::WebEngineInstallMode& mode,
                                                          const Result<std::filesystem::path>& program) {
    const auto* fixed = std::get_if<config::FixedWebEngineRuntime>(&mode);
    if (!fixed || !program) return std::nullopt;
    auto folder = program->parent_path();
    if (folder.empty()) return std::nullopt;
    return folder / fixed->folder;  // an absolute folder replaces the program's
}

Result<void> set_env_var(std::string_view name, std::string_view value) {
    const std::string key(name);
    const std::string text(value);
    if (::setenv(key.c_str(), text.c_str(), 1) != 0) {
        const int code = errno;
        const std::string message = std::system_category().message(code);
        return fail("failed to set " + key + ": " + message,
                    "Os { code: " + std::to_string(code) + ", message: \"" + message + "\" }");
    }
    return {};
}

Result<void> apply_fixed_runtime_folder(const config::WebEngineInstallMode& mode,
                                        const Result<std::filesystem::path>& program) {
    if (auto folder = fixed_runtime_folder(mode, program)) return set_env_var(fixed_runtime_variable, folder->string());
    return {};
}

}  // namespace velmora::shell
