// What a message send and an association cost, side by side with a C++
// virtual call and with the GNU Objective-C runtime's lookup-and-call doing
// the same work. After the run, the ratios that matter are printed, each with
// the goal it is held to:
//   cached send / GNU lookup-and-call          (goal: at most 1.5)
//   cached send / virtual call                 (moonshot: at most 2)
//   trampoline send / virtual call             (moonshot: at most 2)
//   association read / cached send             (goal: at most 2)
//   read among 1,000 associations / with one    (goal: at most 3)
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "InterleavedRuns.h"
#include "objc/define.h"
#include "objc/message.h"

namespace {

// The work every contender does: one step of a counter.
NSInteger step(id, SEL, NSInteger value) { return value + 1; }

// --- C++ virtual call -------------------------------------------------------
// Outside the anonymous namespace and open to subclasses elsewhere, so the
// compiler cannot prove which step() a Stepper has and drop the call, as it
// may for a type only this file can see.

}  // namespace

namespace objcbench {

struct Stepper {
    virtual ~Stepper() = default;
    virtual NSInteger step(NSInteger value) = 0;
};
struct PlusOne : Stepper {
    NSInteger step(NSInteger value) override;
};
// Out of line, never inlined into the loop; the build also keeps GCC from
// guessing the target (speculative devirtualisation), so the loop makes one
// call through the table per turn.
[[gnu::noinline]] NSInteger PlusOne::step(NSInteger value) { return value + 1; }

}  // namespace objcbench

namespace {

void BM_VirtualCall(benchmark::State& state) {
    objcbench::PlusOne concrete;
    objcbench::Stepper* stepper = &concrete;
    NSInteger value = 0;
    for (auto _ : state) {
        // Hidden again on every turn, as a send's receiver is.
        benchmark::DoNotOptimize(stepper);
        value = stepper->step(value);
        benchmark::DoNotOptimize(value);
    }
    if (value != static_cast<NSInteger>(state.iterations())) state.SkipWithError("virtual call went wrong");
}
BENCHMARK(BM_VirtualCall);

// --- our runtime ------------------------------------------------------------

struct Counter : NSObject {};

id makeCounter() {
    static Class cls = objc::ClassBuilder<Counter>("BenchCounter", "NSObject").method("step:", step).registerClass();
    return class_createInstance(cls, 0);
}

void BM_CachedSend(benchmark::State& state) {
    objc::Strong<> counter = objc::adopt(makeCounter());
    SEL selector = objc::sel("step:");
    id receiver = counter;
    NSInteger value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver);
        value = objc::send<NSInteger>(receiver, selector, value);
        benchmark::DoNotOptimize(value);
    }
    if (value != static_cast<NSInteger>(state.iterations())) state.SkipWithError("send went wrong");
}
BENCHMARK(BM_CachedSend);

// A send as compiled code makes it on the phone: objc_msgSend cast to the
// method's type, the cache probed by the trampoline (no encoding check).
void BM_TrampolineSend(benchmark::State& state) {
    objc::Strong<> counter = objc::adopt(makeCounter());
    SEL selector = objc::sel("step:");
    id receiver = counter;
    auto sendStep = reinterpret_cast<NSInteger (*)(id, SEL, NSInteger)>(&objc_msgSend);
    NSInteger value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver);
        value = sendStep(receiver, selector, value);
        benchmark::DoNotOptimize(value);
    }
    if (value != static_cast<NSInteger>(state.iterations())) state.SkipWithError("send went wrong");
}
BENCHMARK(BM_TrampolineSend);

// As deliverable code writes it: the selector by name, registered on each send.
void BM_SendByName(benchmark::State& state) {
    objc::Strong<> counter = objc::adopt(makeCounter());
    NSInteger value = 0;
    for (auto _ : state) {
        value = objc::send<NSInteger>(counter, "step:", value);
        benchmark::DoNotOptimize(value);
    }
    if (value != static_cast<NSInteger>(state.iterations())) state.SkipWithError("send went wrong");
}
BENCHMARK(BM_SendByName);

// --- GNU Objective-C runtime ------------------------------------------------
// Loaded privately: its C symbols carry the same names as ours.

struct GnuRuntime {
    using Handle = void*;
    using StepImp = NSInteger (*)(void*, void*, NSInteger);
    void* library = nullptr;
    void* (*allocateClassPair)(void*, const char*, std::size_t) = nullptr;
    void (*registerClassPair)(void*) = nullptr;
    bool (*addMethod)(void*, void*, void (*)(), const char*) = nullptr;
    void* (*registerName)(const char*) = nullptr;
    void* (*createInstance)(void*, std::size_t) = nullptr;
    void* (*msgLookup)(void*, void*) = nullptr;
    void* object = nullptr;
    void* selector = nullptr;
    std::string error;

    template <class F>
    bool find(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(library, name));
        if (!slot) error = std::string("libobjc.so.4 has no ") + name;
        return slot != nullptr;
    }

    GnuRuntime() {
        library = dlopen("libobjc.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (!library) {
            error = std::string("cannot load libobjc.so.4: ") + dlerror();
            return;
        }
        if (!find(allocateClassPair, "objc_allocateClassPair") || !find(registerClassPair, "objc_registerClassPair") ||
            !find(addMethod, "class_addMethod") || !find(registerName, "sel_registerName") ||
            !find(createInstance, "class_createInstance") || !find(msgLookup, "objc_msg_lookup")) {
            return;
        }
        void* cls = allocateClassPair(nullptr, "GnuBenchCounter", 0);
        if (!cls) {
            error = "GNU runtime refused the class";
            return;
        }
        selector = registerName("step:");
        addMethod(cls, selector, reinterpret_cast<void (*)()>(&step), "q@:q");
        registerClassPair(cls);
        object = createInstance(cls, 0);
        // Prove it really dispatches to our method before timing it.
        auto imp = reinterpret_cast<StepImp>(msgLookup(object, selector));
        if (!object || !imp || imp(object, selector, 41) != 42) error = "GNU runtime did not dispatch step:";
    }
};

GnuRuntime& gnu() {
    static GnuRuntime runtime;
    return runtime;
}

void BM_GnuLookupAndCall(benchmark::State& state) {
    GnuRuntime& runtime = gnu();
    if (!runtime.error.empty()) {
        state.SkipWithError(runtime.error.c_str());
        return;
    }
    void* receiver = runtime.object;
    void* selector = runtime.selector;
    NSInteger value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver);
        auto imp = reinterpret_cast<GnuRuntime::StepImp>(runtime.msgLookup(receiver, selector));
        value = imp(receiver, selector, value);
        benchmark::DoNotOptimize(value);
    }
    if (value != static_cast<NSInteger>(state.iterations())) state.SkipWithError("GNU send went wrong");
}
BENCHMARK(BM_GnuLookupAndCall);

// --- method caches under change ----------------------------------------------
// 1,000 warm classes below one base, each with a method of its own and one
// it inherits, as the classes of a running app are.

constexpr int kWarmClasses = 1000;

NSInteger inheritedStep(id, SEL, NSInteger value) { return value + 2; }
NSInteger otherStep(id, SEL, NSInteger value) { return value + 3; }

struct WarmClasses {
    explicit WarmClasses(const char* prefix) : prefix(prefix) { make(); }
    std::string prefix;
    Class base = nullptr;
    std::vector<objc::Strong<>> objects;
    SEL own = objc::sel("step:");
    SEL inherited = objc::sel("inheritedStep:");
    Class elsewhere = nullptr;  // unrelated to all of them
    int serial = 0;

    void make() {
        base = objc::ClassBuilder<Counter>((prefix + "Base").c_str(), "NSObject")
                   .method("inheritedStep:", inheritedStep)
                   .registerClass();
        for (int i = 0; i < kWarmClasses; ++i) {
            std::string name = prefix + std::to_string(i);
            Class cls = objc::ClassBuilder<Counter>(name.c_str(), base).method("step:", step).registerClass();
            objects.push_back(objc::adopt(class_createInstance(cls, 0)));
        }
        elsewhere = objc::ClassBuilder<Counter>((prefix + "Elsewhere").c_str(), "NSObject").method("step:", step).registerClass();
    }

    // Two sends to every warm class, straight through the trampoline.
    NSInteger sendToAll(NSInteger value) const {
        auto sendStep = reinterpret_cast<NSInteger (*)(id, SEL, NSInteger)>(&objc_msgSend);
        for (const auto& object : objects) value = sendStep(object, inherited, sendStep(object, own, value));
        return value;
    }

    // A change in a class none of the warm ones descends from: one method
    // replaced, one added (the kind of change that clears caches).
    void changeElsewhere() {
        class_replaceMethod(elsewhere, own, reinterpret_cast<IMP>(serial & 1 ? otherStep : step), "q@:q");
        std::string fresh = prefix + "Added" + std::to_string(serial++) + ":";
        class_addMethod(elsewhere, objc::sel(fresh.c_str()), reinterpret_cast<IMP>(step), "q@:q");
    }
};

WarmClasses& warmClasses() {
    static WarmClasses* classes = new WarmClasses("BenchWarm");
    return *classes;
}

template <bool changeFirst>
void sendsToWarmClasses(benchmark::State& state) {
    WarmClasses& warm = warmClasses();
    NSInteger value = warm.sendToAll(0);
    for (auto _ : state) {
        if (changeFirst) warm.changeElsewhere();
        auto start = std::chrono::steady_clock::now();
        value = warm.sendToAll(value);
        auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(value);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}
void BM_WarmClassSends(benchmark::State& state) { sendsToWarmClasses<false>(state); }
void BM_WarmClassSendsAfterChangeElsewhere(benchmark::State& state) { sendsToWarmClasses<true>(state); }
BENCHMARK(BM_WarmClassSends)->UseManualTime();
BENCHMARK(BM_WarmClassSendsAfterChangeElsewhere)->UseManualTime();

// What 10,000 replace cycles leave behind after 1,000 of warm-up, in bytes
// allocated. A cycle replaces the implementation of the method every warm
// class inherits and of one class's own method, then sends both to all.
// The second figure does the same with a method added to the base each
// cycle, which clears all 1,000 caches: what remains is the methods added.
struct CacheMemory {
    double replaceGrowth = -1;   // bytes after warm-up, replace cycles
    double addGrowthPerCycle = -1;
    double warmFootprint = -1;   // bytes the warm classes' caches took to fill
};
CacheMemory cacheMemory;

std::size_t allocatedBytes() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_CacheMemoryOverReplaceCycles(benchmark::State& state) {
    constexpr int kWarmUp = 1000, kCycles = 10000;
    for (auto _ : state) {
        WarmClasses& warm = *new WarmClasses("BenchMemory");  // fresh classes, kept for the process
        std::size_t cold = allocatedBytes();
        NSInteger value = warm.sendToAll(0);
        cacheMemory.warmFootprint = double(allocatedBytes()) - double(cold);
        Method inherited = class_getInstanceMethod(warm.base, warm.inherited);
        Class first = object_getClass(warm.objects.front());
        auto replaceCycle = [&](int i) {
            method_setImplementation(inherited, reinterpret_cast<IMP>(i & 1 ? otherStep : inheritedStep));
            class_replaceMethod(first, warm.own, reinterpret_cast<IMP>(i & 1 ? otherStep : step), "q@:q");
            value = warm.sendToAll(value);
        };
        for (int i = 0; i < kWarmUp; ++i) replaceCycle(i);
        std::size_t warmed = allocatedBytes();
        for (int i = 0; i < kCycles; ++i) replaceCycle(i);
        cacheMemory.replaceGrowth = double(allocatedBytes()) - double(warmed);

        constexpr int kAddCycles = 2000;
        std::size_t before = allocatedBytes();
        for (int i = 0; i < kAddCycles; ++i) {
            std::string fresh = "benchAdded" + std::to_string(i) + ":";
            class_addMethod(warm.base, objc::sel(fresh.c_str()), reinterpret_cast<IMP>(step), "q@:q");
            value = warm.sendToAll(value);
        }
        cacheMemory.addGrowthPerCycle = (double(allocatedBytes()) - double(before)) / kAddCycles;
        benchmark::DoNotOptimize(value);
    }
    state.counters["replace_growth_bytes"] = cacheMemory.replaceGrowth;
    state.counters["add_growth_bytes_per_cycle"] = cacheMemory.addGrowthPerCycle;
}
BENCHMARK(BM_CacheMemoryOverReplaceCycles)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

// --- associations -----------------------------------------------------------

char otherKeys[3];
char benchKey;

void BM_AssociationRead(benchmark::State& state) {
    objc::Strong<> holder = objc::adopt(objc::make("NSObject"));
    objc::Strong<> value = objc::adopt(objc::make("NSObject"));
    // A holder with a few associations, the wanted one last, as a tweak leaves them.
    for (char& key : otherKeys) objc_setAssociatedObject(holder, &key, value, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_setAssociatedObject(holder, &benchKey, value, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    id receiver = holder;
    id found = nil;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver);
        found = objc_getAssociatedObject(receiver, &benchKey);
        benchmark::DoNotOptimize(found);
    }
    if (found != value.get()) state.SkipWithError("association read went wrong");
}
BENCHMARK(BM_AssociationRead);

void BM_AssociationWrite(benchmark::State& state) {
    objc::Strong<> holder = objc::adopt(objc::make("NSObject"));
    objc::Strong<> values[2] = {objc::adopt(objc::make("NSObject")), objc::adopt(objc::make("NSObject"))};
    for (char& key : otherKeys) objc_setAssociatedObject(holder, &key, values[0], OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    std::size_t i = 0;
    for (auto _ : state) {
        objc_setAssociatedObject(holder, &benchKey, values[i++ & 1], OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    if (objc_getAssociatedObject(holder, &benchKey) != values[(i - 1) & 1].get()) {
        state.SkipWithError("association write went wrong");
    }
}
BENCHMARK(BM_AssociationWrite);

// The same read on a holder with `range(0)` associations: one sits in the slots
// inside the table, 1,000 go well past those into the hashed block.
void BM_AssociationReadAmong(benchmark::State& state) {
    static std::vector<char> keys(1000);
    const auto count = static_cast<std::size_t>(state.range(0));
    objc::Strong<> holder = objc::adopt(objc::make("NSObject"));
    objc::Strong<> value = objc::adopt(objc::make("NSObject"));
    for (std::size_t i = 0; i < count; ++i) {
        objc_setAssociatedObject(holder, &keys[i], value, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
    const void* wanted = &keys[count / 2];
    id receiver = holder;
    id found = nil;
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver);
        found = objc_getAssociatedObject(receiver, wanted);
        benchmark::DoNotOptimize(found);
    }
    if (found != value.get()) state.SkipWithError("association read went wrong");
}
BENCHMARK(BM_AssociationReadAmong)->Arg(1)->Arg(1000);

// Prints the usual table and remembers each benchmark's best time per
// iteration over its repetitions: the machine is shared, and the best run is
// the one least disturbed by others.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // "BM_AssociationReadAmong/1000": the function and its arguments, without
    // the repetition and aggregate suffixes.
    static std::string nameOf(const Run& run) {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        return name;
    }
    std::map<std::string, double> nanoseconds;
    std::set<std::string> fromSingleRuns;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // With --benchmark_report_aggregates_only only the aggregates arrive; take the median then.
            bool single = run.run_type == Run::RT_Iteration;
            if (!single && run.aggregate_name != "median") continue;
            double ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            auto [it, fresh] = nanoseconds.emplace(nameOf(run), ns);
            if (!fresh && (single ? ns < it->second : !fromSingleRuns.count(it->first))) it->second = ns;
            if (single) fromSingleRuns.insert(it->first);
        }
    }
};

// A goal of 0 prints the ratio for information only.
// A moonshot is printed with its goal but is not a promise.
void printRatio(const RatioReporter& r, const char* what, const char* numerator, const char* denominator, double goal,
                const char* kind = "goal") {
    auto n = r.nanoseconds.find(numerator);
    auto d = r.nanoseconds.find(denominator);
    if (n == r.nanoseconds.end() || d == r.nanoseconds.end()) {
        std::printf("ratio %-42s not measured\n", what);
        return;
    }
    double ratio = n->second / d->second;
    if (goal > 0) {
        std::printf("ratio %-42s %6.2f  %s <= %.1f: %s\n", what, ratio, kind, goal, ratio <= goal ? "met" : "MISSED");
    } else {
        std::printf("ratio %-42s %6.2f\n", what, ratio);
    }
}

}  // namespace

int main(int argc, char** argv) {
    objc::AutoreleasePool pool;
    // The machine is shared: unless told otherwise, run many short
    // repetitions with all benchmarks interleaved at random, so that every
    // ratio compares times taken under the same conditions.
    std::vector<char*> args = bench::interleavedRuns(argc, argv);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter, "cached send / GNU lookup-and-call", "BM_CachedSend", "BM_GnuLookupAndCall", 1.5);
    printRatio(reporter, "trampoline send / GNU lookup-and-call", "BM_TrampolineSend", "BM_GnuLookupAndCall", 1.0);
    printRatio(reporter, "1,000 classes, change elsewhere / warm", "BM_WarmClassSendsAfterChangeElsewhere",
               "BM_WarmClassSends", 1.1);
    if (cacheMemory.replaceGrowth >= 0) {
        double ratio = cacheMemory.replaceGrowth / cacheMemory.warmFootprint;
        std::printf("%-40s %6.2f  (goal <= 0.05: %s; %.0f bytes grown over 10,000 cycles, warm caches %.0f bytes)\n",
                    "cache memory after warm-up / warm caches", ratio, ratio <= 0.05 ? "met" : "MISSED",
                    cacheMemory.replaceGrowth, cacheMemory.warmFootprint);
        std::printf("%-40s %6.0f bytes per method added to the base of 1,000 warm classes\n", "cache memory, add cycles",
                    cacheMemory.addGrowthPerCycle);
    }
    printRatio(reporter, "association read / cached send", "BM_AssociationRead", "BM_CachedSend", 2.0);
    printRatio(reporter, "cached send / virtual call", "BM_CachedSend", "BM_VirtualCall", 2.0, "moonshot");
    printRatio(reporter, "trampoline send / virtual call", "BM_TrampolineSend", "BM_VirtualCall", 2.0, "moonshot");
    printRatio(reporter, "read among 1,000 associations / with one", "BM_AssociationReadAmong/1000",
               "BM_AssociationReadAmong/1", 3.0);
    printRatio(reporter, "association write / cached send", "BM_AssociationWrite", "BM_CachedSend", 0);
    benchmark::Shutdown();
    return 0;
}
