// What the tweak costs where it matters:
//   - in a process the filter stops, loading it against loading a module
//     whose constructor is empty (the goal: almost nothing on top);
//   - the `_layoutTopViewController` replacement, once a pushed screen has
//     its recognizer, against the original method alone (goal: at most 3x).
// Each comparison runs in a process of its own, started with the launch path
// it needs; the ratios are printed after each run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Foundation/Foundation.h"
#include "InterleavedRuns.h"
#include "RatioLine.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"

namespace fs = std::filesystem;
using objc::send;

namespace {

constexpr const char* kTweakFolder = "var/jb/Library/MobileSubstrate/DynamicLibraries";

// A built module where the device keeps it: the tweaks name Cephei by its
// place in the device, so they load from there.
std::string installed(const char* builtModule) {
    const char* root = std::getenv("WENDLOW_DEVICE_ROOT");
    return (fs::path(root ? root : "") / kTweakFolder / fs::path(builtModule).filename()).string();
}

// ---------------------------------------------------------------------------
// Filtered-out process

// Loads and unloads the module each iteration, so its constructor runs each time.
void loadAndUnload(benchmark::State& state, const std::string& module) {
    const char* path = module.c_str();
    for (auto _ : state) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            state.SkipWithError(dlerror());
            return;
        }
        dlclose(handle);
    }
    if (void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        state.SkipWithError("the module stays loaded after dlclose: its constructor ran only once");
    }
}

void BM_LoadEmptyModule(benchmark::State& state) { loadAndUnload(state, installed(EMPTY_MODULE)); }
void BM_LoadWendlowFilteredOut(benchmark::State& state) { loadAndUnload(state, installed(WENDLOW_MODULE)); }

// The load-time initializers of a loaded module, as the dynamic loader runs
// them: found through its dynamic section, so the constructor itself can be
// timed without the cost of mapping and relocating the file around it.
std::vector<void (*)()> initializers(void* handle) {
    std::vector<void (*)()> found;
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return found;
    ElfW(Addr) array = 0;
    std::size_t size = 0;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_INIT_ARRAY) array = d->d_un.d_ptr;
        if (d->d_tag == DT_INIT_ARRAYSZ) size = d->d_un.d_val;
    }
    auto* entries = reinterpret_cast<void (**)()>(map->l_addr + array);
    for (std::size_t i = 0; array && i < size / sizeof(void*); ++i) found.push_back(entries[i]);
    return found;
}

// The module is loaded for the run and unloaded after it, so that the
// loading benchmarks, interleaved with these, always find it unloaded.
void runInitializers(benchmark::State& state, const std::string& module) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto list = initializers(handle);
    if (list.empty()) {
        if (handle) dlclose(handle);
        state.SkipWithError("no initializers found");
        return;
    }
    for (auto _ : state) {
        for (auto initializer : list) initializer();
    }
    dlclose(handle);
}

void BM_ConstructorEmpty(benchmark::State& state) { runInitializers(state, installed(EMPTY_MODULE)); }
void BM_ConstructorWendlowFilteredOut(benchmark::State& state) {
    runInitializers(state, installed(WENDLOW_MODULE));
}

// ---------------------------------------------------------------------------
// App process

struct LayoutFixture {
    IMP original = nullptr;
    IMP replaced = nullptr;
    objc::Strong<> window, navigation;
    bool attached = false;

    LayoutFixture() {
        Class navigationClass = objc_getClass("UINavigationController");
        SEL layout = sel_registerName("_layoutTopViewController");
        original = class_getMethodImplementation(navigationClass, layout);
        if (!dlopen(installed(WENDLOW_MODULE).c_str(), RTLD_NOW | RTLD_GLOBAL)) {
            std::fprintf(stderr, "tweak_bench: %s\n", dlerror());
            return;
        }
        replaced = class_getMethodImplementation(navigationClass, layout);

        objc::AutoreleasePool pool;
        window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        objc::Strong<> root = objc::adopt(send<id>(objc::alloc("UIViewController"), "init"));
        objc::Strong<> pushed = objc::adopt(send<id>(objc::alloc("UIViewController"), "init"));
        navigation = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:",
                                          root.get()));
        send(window, "setRootViewController:", navigation.get());
        send(window, "makeKeyAndVisible");
        send(navigation, "pushViewController:animated:", pushed.get(), false);
        send(window, "layoutIfNeeded");
        attached = send<id>(send<id>(pushed, "view"), "wendlow_dismissPanGestureRecognizer") != nil;
    }
};

LayoutFixture& fixture() {
    static LayoutFixture* f = new LayoutFixture;
    return *f;
}

void layoutWith(benchmark::State& state, IMP imp) {
    LayoutFixture& f = fixture();
    if (!f.attached || f.original == f.replaced) {
        state.SkipWithError("the tweak did not install its replacement or attach its recognizer");
        return;
    }
    SEL layout = sel_registerName("_layoutTopViewController");
    for (auto _ : state) {
        objc::AutoreleasePool pool;
        objc::callImp(imp, f.navigation.get(), layout);
    }
}

void BM_LayoutOriginal(benchmark::State& state) { layoutWith(state, fixture().original); }
void BM_LayoutReplaced(benchmark::State& state) { layoutWith(state, fixture().replaced); }

// ---------------------------------------------------------------------------

// Keeps the console output and notes each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark; otherwise its one run.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                fromMedian[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !fromMedian[name]) {
                times[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
    std::map<std::string, bool> fromMedian;
};

// The ratio of two benchmarks' times; 0 when either was not measured.
double ratioAgainst(const RatioReporter& reporter, const char* measured, const char* baseline) {
    auto m = reporter.times.find(measured), b = reporter.times.find(baseline);
    if (m == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return 0;
    return m->second / b->second;
}

void printRatio(const RatioReporter& reporter, const char* what, const char* measured, const char* baseline,
                double goal = 0) {
    double ratio = ratioAgainst(reporter, measured, baseline);
    if (ratio <= 0) return bench::printUnmeasured(what);
    bench::printRatio(what, ratio, goal, std::string(measured) + " / " + baseline);
}

int runRole(const std::string& role, int argc, char** argv) {
    if (role == "filtered") {
        benchmark::RegisterBenchmark("BM_LoadEmptyModule", BM_LoadEmptyModule);
        benchmark::RegisterBenchmark("BM_LoadWendlowFilteredOut", BM_LoadWendlowFilteredOut);
        benchmark::RegisterBenchmark("BM_ConstructorEmpty", BM_ConstructorEmpty);
        benchmark::RegisterBenchmark("BM_ConstructorWendlowFilteredOut", BM_ConstructorWendlowFilteredOut);
    } else {
        benchmark::RegisterBenchmark("BM_LayoutOriginal", BM_LayoutOriginal);
        benchmark::RegisterBenchmark("BM_LayoutReplaced", BM_LayoutReplaced);
    }
    std::vector<char*> args = bench::interleavedRuns(argc, argv);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");  // the console reporter ends on a colour reset: the ratios start lines of their own
    if (role == "filtered") {
        printRatio(reporter, "loading in a filtered-out process", "BM_LoadWendlowFilteredOut", "BM_LoadEmptyModule");
        printRatio(reporter, "constructor in a filtered-out process", "BM_ConstructorWendlowFilteredOut",
                   "BM_ConstructorEmpty");
        printRatio(reporter, "that constructor against loading an empty module", "BM_ConstructorWendlowFilteredOut",
                   "BM_LoadEmptyModule");
    } else {
        printRatio(reporter, "_layoutTopViewController with the recognizer attached", "BM_LayoutReplaced",
                   "BM_LayoutOriginal", 3);
    }
    benchmark::Shutdown();
    return 0;
}

// Starts this program again as `launchPath` in the given role and waits for it.
int runChild(const std::string& launchPath, const std::string& role, const fs::path& deviceRoot, int argc,
             char** argv) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> arguments{launchPath};
        for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
        std::vector<char*> childArgv;
        for (auto& a : arguments) childArgv.push_back(a.data());
        childArgv.push_back(nullptr);
        setenv("WENDLOW_BENCH_ROLE", role.c_str(), 1);
        setenv("WENDLOW_DEVICE_ROOT", deviceRoot.c_str(), 1);
        execv("/proc/self/exe", childArgv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* role = std::getenv("WENDLOW_BENCH_ROLE")) return runRole(role, argc, argv);

    // A device with one app, an empty settings folder, the two modules and a
    // link to the built Cephei, which this program has loaded already: the
    // dynamic loader finds it is that file and loads no second copy.
    fs::path root = fs::temp_directory_path() / ("wendlow-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "var/jb/var/mobile/Library/Preferences");
    fs::create_directories(root / kTweakFolder);
    for (const char* module : {WENDLOW_MODULE, EMPTY_MODULE})
        fs::copy_file(module, root / kTweakFolder / fs::path(module).filename());
    fs::create_directories(root / "var/jb/usr/lib");
    fs::create_symlink(CEPHEI_LIBRARY, root / "var/jb/usr/lib" / fs::path(CEPHEI_LIBRARY).filename());
    fs::create_directories(root / "Applications/Bench.app");
    std::ofstream(root / "Applications/Bench.app/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.example.bench</string></dict></plist>\n";

    int failed = runChild("/usr/libexec/backboardd", "filtered", root, argc, argv);
    failed |= runChild("/Applications/Bench.app/Bench", "app", root, argc, argv);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return failed;
}
