// What the simulated device costs the user: how long a settings change in the
// pane takes to reach the bound variables of running apps, and how much the
// installed tweak adds to an app's launch up to its first screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "device/Device.h"

namespace fs = std::filesystem;
using device::Json;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

std::string notesPath(const device::Device& phone) {
    for (auto& p : phone.installedApps())
        if (p.bundleId == "com.example.notes") return p.launchPath;
    return {};
}

// One write in the pane (the strength segment), timed until `apps` running apps
// have it in their bound variable. The apps wait on their own run loops, so
// the time is the notification's and the store's, not the driver's polling.
void settingsWriteReachesRunningApps(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto phone = device::Device::boot();
    phone.install(WENDLOW_BUILD_DIR);
    std::vector<device::App> apps = phone.start(std::vector<std::string>(count, notesPath(phone)));
    auto settings = phone.settings();
    settings.call({{"cmd", "settings.open"}});
    std::vector<double> samples;
    long strength = 0;
    for (auto _ : state) {
        strength = (strength + 1) % 3;
        std::vector<std::future<Json>> waits;
        for (auto& app : apps)
            waits.push_back(std::async(std::launch::async, [&app, strength] {
                return app.call({{"cmd", "wait-state"}, {"key", "hapticFeedbackStrength"}, {"value", strength},
                                 {"timeout", 10000}});
            }));
        // Every app is waiting before the user touches the row.
        for (auto& app : apps) app.call({{"cmd", "hello"}});
        const auto start = Clock::now();
        Json chosen = settings.call({{"cmd", "settings.choose"}, {"key", "hapticFeedbackStrength"}, {"value", strength}});
        for (auto& w : waits) {
            Json answer = w.get();
            if (!answer.value("ok", false)) state.SkipWithError(answer.dump().c_str());
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!chosen.value("ok", false)) state.SkipWithError(chosen.dump().c_str());
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
    }
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.counters["apps"] = count;
}
BENCHMARK(settingsWriteReachesRunningApps)->Arg(1)->Arg(20)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// Launch of Notes up to its first screen, on a device with the tweak and on
// one whose tweak folder holds nothing, interleaved so both see the same machine.
void appLaunchWithTweakAgainstNone(benchmark::State& state) {
    auto withTweak = device::Device::boot();
    withTweak.install(WENDLOW_BUILD_DIR);
    auto without = device::Device::boot();
    without.install(WENDLOW_BUILD_DIR);
    fs::remove_all(without.folder() / "var/jb/Library/MobileSubstrate/DynamicLibraries");
    auto launchToScreen = [](device::Device& phone) {
        const auto start = Clock::now();
        auto notes = phone.launch("Notes");
        Json screen = notes.call({{"cmd", "screen"}});
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        phone.terminate("com.example.notes");
        return screen.value("title", "") == "Notes" ? ms : -1.0;
    };
    std::vector<double> a, b;
    for (auto _ : state) {
        double x = launchToScreen(withTweak), y = launchToScreen(without);
        if (x < 0 || y < 0) state.SkipWithError("no first screen");
        a.push_back(x);
        b.push_back(y);
        state.SetIterationTime(x / 1000);
    }
    state.counters["with_tweak_ms"] = percentile(a, 0.5);
    state.counters["no_tweaks_ms"] = percentile(b, 0.5);
    state.counters["ratio"] = percentile(a, 0.5) / percentile(b, 0.5);
}
BENCHMARK(appLaunchWithTweakAgainstNone)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
