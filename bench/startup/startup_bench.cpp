// Start-up: from process start to the main window mapped, and the host process's resident
// memory 4 s after start, each against the bare GTK + WebKitGTK program opening the same
// window in the same run; and the time of build_context.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context/build_context.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/program_variant.hpp"
#include "tests/support/x11_session.hpp"
#include "tests/support/x11_windows.hpp"

namespace {

using namespace velmora::testing;
using Clock = std::chrono::steady_clock;

const std::string title = "维莫拉 · 全网影视";

struct Session {
    XServer x;
    TempFolder home{"velmora-bench"};
    Display* display = nullptr;
    const std::vector<std::string> product = {program_path().string()};
    const std::vector<std::string> bare = {VELMORA_BARE_WINDOW_PROGRAM};

    Session() {
        ignore_x_errors();
        display = XOpenDisplay(x.display().c_str());
        if (display) XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    }
    ~Session() {
        if (display) XCloseDisplay(display);
    }

    ProgramEnvironment environment() const { return program_environment(home.path(), x.display()); }

    // Seconds from spawn to the titled window's MapNotify; the program is then closed.
    double start_to_mapped(const std::vector<std::string>& argv) {
        while (XPending(display)) {
            XEvent stale;
            XNextEvent(display, &stale);
        }
        const auto start = Clock::now();
        ChildProcess program(argv, environment(), home.path());
        Window mapped = 0;
        const auto deadline = start + std::chrono::seconds(60);
        while (!mapped && Clock::now() < deadline) {
            if (!XPending(display)) {
                pollfd wait{ConnectionNumber(display), POLLIN, 0};
                ::poll(&wait, 1, 5);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && window_title(display, event.xmap.window) == title) mapped = event.xmap.window;
        }
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (mapped) x.send_delete_window(mapped);
        if (!program.wait_for(std::chrono::seconds(10))) program.kill();
        return mapped ? elapsed : -1;
    }

    // Resident KiB of the program's own process (the web engine's are its children) 4 s after
    // spawn, before the update task's first request; -1 if it was gone by then.
    long resident_after_4s(const std::vector<std::string>& argv) {
        ChildProcess program(argv, environment(), home.path());
        std::this_thread::sleep_for(std::chrono::seconds(4));
        std::ifstream rollup("/proc/" + std::to_string(program.pid()) + "/smaps_rollup");
        long kib = -1;
        for (std::string key; rollup >> key;) {
            if (key == "Rss:") {
                rollup >> kib;
                break;
            }
        }
        program.kill();
        program.wait_for(std::chrono::seconds(10));
        return kib;
    }
};

// One untimed start of each program fills the profiles and the system's caches; false, with
// the benchmark skipped, without an X server.
bool warm_up(Session& session, benchmark::State& state) {
    if (!session.display) {
        state.SkipWithError("no X server");
        return false;
    }
    session.start_to_mapped(session.product);
    session.start_to_mapped(session.bare);
    return true;
}

void BM_StartToWindowMapped(benchmark::State& state) {
    Session session;
    if (!warm_up(session, state)) return;
    double productTotal = 0;
    double bareTotal = 0;
    bool productFirst = true;
    for (auto _ : state) {
        double p = 0;
        double b = 0;
        if (productFirst) {
            p = session.start_to_mapped(session.product);
            b = session.start_to_mapped(session.bare);
        } else {
            b = session.start_to_mapped(session.bare);
            p = session.start_to_mapped(session.product);
        }
        productFirst = !productFirst;
        if (p < 0 || b < 0) {
            state.SkipWithError("a window was not mapped");
            return;
        }
        productTotal += p;
        bareTotal += b;
        state.SetIterationTime(p);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["product_ms"] = productTotal / n * 1e3;
    state.counters["bare_ms"] = bareTotal / n * 1e3;
    state.counters["ratio"] = productTotal / bareTotal;
}
BENCHMARK(BM_StartToWindowMapped)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ResidentMemory4sAfterStart(benchmark::State& state) {
    Session session;
    if (!warm_up(session, state)) return;
    std::vector<long> products;
    std::vector<long> bares;
    for (auto _ : state) {
        const long p = session.resident_after_4s(session.product);
        const long b = session.resident_after_4s(session.bare);
        if (p < 0 || b < 0) {
            state.SkipWithError("a program ended early");
            return;
        }
        products.push_back(p);
        bares.push_back(b);
    }
    // Medians: the web engine's own work now and then adds megabytes to one start.
    const auto median = [](std::vector<long> values) {
        std::ranges::sort(values);
        return static_cast<double>(values[values.size() / 2]);
    };
    state.counters["product_kib"] = median(products);
    state.counters["bare_kib"] = median(bares);
    // Goal: at most 3 MiB.
    state.counters["extra_kib"] = median(products) - median(bares);
}
BENCHMARK(BM_ResidentMemory4sAfterStart)->Iterations(5)->Unit(benchmark::kSecond);

void BM_BuildContext(benchmark::State& state) {
    for (auto _ : state) {
        auto context = velmora::context::build_context(velmora::context::embedded_asset_store());
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_BuildContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
