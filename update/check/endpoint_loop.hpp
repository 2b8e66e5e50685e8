// The endpoint loop of the update check and the decision after it, free of any I/O: the
// network code feeds it one outcome per endpoint and asks it for the check's answer.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "update/check/installer_kind.hpp"
#include "update/check/release_manifest.hpp"
#include "update/check/update_client.hpp"
#include "update/check/update_descriptor.hpp"

namespace velmora::update {

// An offered release, or none when no newer release exists.
using CheckResult = Result<std::optional<UpdateDescriptor>>;

struct ReleaseResponse {
    ReleaseManifest manifest;
    nlohmann::json raw;  // the manifest as received
};

// What one endpoint gave.
struct AddressInvalid { Error error; };      // the templated address is not a URL
struct ClientFailed { Error error; };        // the HTTP client could not be made
struct SendFailed { Error error; };          // name resolution, connection, TLS, redirects
struct StatusUnsuccessful { int status; };   // outside 200-299
struct NoContent {};                         // 204
struct BodyReadFailed { Error error; };
struct BodyNotJson { Error error; };
struct ManifestInvalid { Error error; };
struct ManifestRead { ReleaseResponse release; };

using EndpointOutcome = std::variant<AddressInvalid, ClientFailed, SendFailed, StatusUnsuccessful, NoContent,
                                     BodyReadFailed, BodyNotJson, ManifestInvalid, ManifestRead>;

// The outcome a status decides before the body is read; none: read the body.
std::optional<EndpointOutcome> outcome_of_status(int status);

// The outcome of the body of a successful answer other than 204.
EndpointOutcome outcome_of_body(Result<std::string> body);
// The same once the body, read whole, has been parsed.
EndpointOutcome outcome_of_json(Result<nlohmann::json> json);

enum class LoopStep { nextEndpoint, stop };

class EndpointLoop {
public:
    // Folds in one endpoint's outcome and says whether to ask the next endpoint.
    LoopStep feed(EndpointOutcome outcome);

    // The check's answer once feed said stop or the endpoints ran out.
    CheckResult finish(const UpdateClient& client, InstallerKind kind) &&;

    const std::optional<Error>& last_error() const { return lastError_; }

private:
    std::optional<Error> lastError_;
    std::optional<ReleaseResponse> release_;
    std::optional<Error> endError_;  // the check ended at once with this error
    bool endedWithoutUpdate_ = false;
};

// The decision after the loop: its last error, else its manifest against the running version.
// The platform key must be found even for a release that is not offered.
CheckResult decide_update(std::optional<Error> lastError, std::optional<ReleaseResponse> release,
                          const UpdateClient& client, InstallerKind kind);

}  // namespace velmora::update
