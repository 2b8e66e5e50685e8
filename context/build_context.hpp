// Building this application's context from the data compiled into the program.
#pragma once

#include "base/result.hpp"
#include "context/asset_store.hpp"
#include "platform/shell/app_context.hpp"

namespace velmora::context {

// A fatal failure of build_context: the compiled-in address or version does not parse.
struct ContextFailure {
    Error error;
};

// Builds the whole context from compiled-in data. Its only failures are fatal: it throws
// ContextFailure, which run_context_creation turns into the thread's failed result.
shell::AppContext build_context(AssetStore assets);

// The body of the context thread: build_context, with a fatal failure reported on the
// standard error stream and handed back as the error.
Result<shell::AppContext> run_context_creation(AssetStore assets) noexcept;

}  // namespace velmora::context
