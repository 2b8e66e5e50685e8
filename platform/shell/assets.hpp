// The application's embedded files as the platform serves them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::shell {

class ApplicationHandle;

// One item of a content-security hash list ("'sha256-<base64>'" and the directive it completes).
struct ContentPolicyHash {
    enum class Kind : unsigned char { script, style } kind = Kind::script;
    std::string_view value{};
    friend bool operator==(const ContentPolicyHash&, const ContentPolicyHash&) = default;
};

// The store's operations, in their fixed order. The box owns nothing but itself.
class Assets {
public:
    virtual ~Assets() = default;
    virtual void prepare_assets(ApplicationHandle& app) const = 0;
    virtual std::optional<std::vector<std::uint8_t>> read_asset(std::string_view path) const = 0;
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_assets() const = 0;
    virtual std::vector<ContentPolicyHash> content_policy_hashes(std::string_view path) const = 0;
};

}  // namespace velmora::shell
