/*
 * Maps each endpoint's response to an EndpointOutcome and folds the outcomes. feed records state
 * until one outcome ends the loop. finish then answers in a fixed order: an immediate error first,
 * then a 204, then decide_update on the last error and the manifest.
 */
#include "update/check/endpoint_loop.hpp"

#include <type_traits>

#include "update/check/release_artifact.hpp"

namespace velmora::update {

// For example, 304 gives StatusUnsuccessful, 204 gives NoContent, and 200 gives none, so the body
// is read.
std::optional<EndpointOutcome> outcome_of_status(int status) {
    if (status < 200 || status > 299) return StatusUnsuccessful{status};
    if (status == 204) return NoContent{};
    return std::nullopt;
}

EndpointOutcome outcome_of_body(Result<std::string> body) {
    if (!body) return BodyReadFailed{std::move(body).error()};
    return outcome_of_json(parse_release_json(*body));
}

EndpointOutcome outcome_of_json(Result<nlohmann::json> json) {
    if (!json) return BodyNotJson{std::move(json).error()};
    auto manifest = read_release_manifest(*json);
    if (!manifest) return ManifestInvalid{std::move(manifest).error()};
    return ManifestRead{ReleaseResponse{std::move(*manifest), std::move(*json)}};
}

LoopStep EndpointLoop::feed(EndpointOutcome outcome) {
    // Once stopped, the loop's answer is fixed.
    if (release_ || endError_ || endedWithoutUpdate_) return LoopStep::stop;
    return std::visit(
        [this](auto&& o) -> LoopStep {
            using T = std::decay_t<decltype(o)>;
            // These let the next endpoint be tried but are kept in lastError_. An earlier
            // endpoint's error is therefore reported unless a later endpoint yields a manifest,
            // which clears it.
            if constexpr (std::is_same_v<T, SendFailed> || std::is_same_v<T, ManifestInvalid>) {
                lastError_ = std::move(o.error);
                return LoopStep::nextEndpoint;
            } else if constexpr (std::is_same_v<T, StatusUnsuccessful>) {
                // A failing status is skipped without touching lastError_. If every endpoint only
                // returns such statuses, finish fails with the generic fetch message.
                return LoopStep::nextEndpoint;
            } else if constexpr (std::is_same_v<T, NoContent>) {
                endedWithoutUpdate_ = true;
                return LoopStep::stop;
            } else if constexpr (std::is_same_v<T, ManifestRead>) {
                release_ = std::move(o.release);
                lastError_.reset();
                return LoopStep::stop;
            } else {
                // The remaining kinds (AddressInvalid, ClientFailed, BodyReadFailed, BodyNotJson)
                // end the check at once with their error.
                endError_ = std::move(o.error);
                return LoopStep::stop;
            }
        },
        std::move(outcome));
}

CheckResult EndpointLoop::finish(const UpdateClient& client, InstallerKind kind) && {
    if (endError_) return fail(std::move(*endError_));
    if (endedWithoutUpdate_) return std::nullopt;
    return decide_update(std::move(lastError_), std::move(release_), client, kind);
}

CheckResult decide_update(std::optional<Error> lastError, std::optional<ReleaseResponse> release,
                          const UpdateClient& client, InstallerKind kind) {
    if (lastError) return fail(std::move(*lastError));
    if (!release) return fail("Could not fetch a valid release JSON from the remote");
    const bool newer = is_newer_version(release->manifest.version, client.currentVersion);
    // The artifact is selected before the version verdict is used, so a failed selection fails the
    // check even when the release is not newer.
    auto artifact = TRY(select_release_artifact(client, release->manifest, kind));
    if (!newer) return std::nullopt;
    return make_update_descriptor(client, release->manifest, std::move(artifact), std::move(release->raw));
}

}  // namespace velmora::update
