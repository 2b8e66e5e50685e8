// Any JSON text through both settings readers: errors are fine, crashes and sanitizer reports are not.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "update/settings/update_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return 0;
    if (auto settings = velmora::update::read_update_settings(value)) {
        (void)velmora::update::effective_install_mode(*settings);
        (void)velmora::update::validate_endpoints(settings->endpoints, false);
    }
    (void)velmora::update::read_update_install_settings(value);
    if (value.is_object())
        for (const auto& [key, member] : value.items()) (void)velmora::update::read_update_install_settings(member);
    return 0;
}
