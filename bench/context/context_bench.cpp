// The platform asks read_asset for up to four candidate paths per request; each call decodes anew.
#include <benchmark/benchmark.h>

#include "context/build_context.hpp"
#include "context/asset_store.hpp"
#include "context/permission_catalog.hpp"

namespace {

using namespace velmora::context;

void BM_ReadAssetHit(benchmark::State& state) {
    const AssetStore store = embedded_asset_store();
    for (auto _ : state) benchmark::DoNotOptimize(read_asset(store, "/index.html"));
}
BENCHMARK(BM_ReadAssetHit);

void BM_ReadAssetMiss(benchmark::State& state) {
    const AssetStore store = embedded_asset_store();
    for (auto _ : state) benchmark::DoNotOptimize(read_asset(store, "/assets/app.js"));
}
BENCHMARK(BM_ReadAssetMiss);

void BM_PermissionCatalog(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(build_permission_catalog());
}
BENCHMARK(BM_PermissionCatalog)->Unit(benchmark::kMicrosecond);

// The whole context, built and released, as the context thread does once per process.
void BM_BuildContext(benchmark::State& state) {
    for (auto _ : state) {
        auto context = build_context(embedded_asset_store());
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond);

}  // namespace
