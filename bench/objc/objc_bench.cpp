// What a message send and an association cost, side by side with a C++
// virtual call and with the GNU Objective-C runtime's lookup-and-call doing
// the same work. Each ratio that matters is measured as a pair: both sides
// timed back to back in short rounds, many times over, and the median of the
// rounds' ratios printed after the run with the goal it is held to:
//   cached send / GNU lookup-and-call              (goal: at most 1.5)
//   trampoline send / GNU lookup-and-call          (goal: at most 1.0)
//   1,000 classes, change elsewhere / warm         (goal: at most 1.1)
//   association read / cached send                 (goal: at most 2)
//   read among 1,000 associations / with one       (goal: at most 3)
//   cached send / virtual call                     (moonshot: at most 2)
//   trampoline send / virtual call                 (moonshot: at most 2)
// The single benchmarks give each contender's own time per operation.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "InterleavedRuns.h"
#include "PairedRounds.h"
#include "RatioLine.h"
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

// Each contender's loop, out of line and shaped alike: `count` turns, each
// one operation whose result feeds the next, with the receiver hidden from
// the compiler again on every turn (as a send's receiver is). Every loop
// answers `value + count`, which proves that no turn was dropped. The single
// benchmarks and the pairs run these same loops.
using Loop = NSInteger (*)(NSInteger value, long count);

// Google Benchmark drives a loop in batches of this many turns.
constexpr long kBatch = 256;

void runLoop(benchmark::State& state, Loop loop) {
    NSInteger value = 0;
    while (state.KeepRunningBatch(kBatch)) value = loop(value, kBatch);
    if (value != static_cast<NSInteger>(state.iterations())) state.SkipWithError("the loop went wrong");
}

// --- C++ virtual call --------------------------------------------------------

objcbench::PlusOne concreteStepper;
objcbench::Stepper* stepper = &concreteStepper;

[[gnu::noinline]] NSInteger virtualCalls(NSInteger value, long count) {
    objcbench::Stepper* target = stepper;
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(target);
        value = target->step(value);
        benchmark::DoNotOptimize(value);
    }
    return value;
}

// --- our runtime --------------------------------------------------------------

struct Counter : NSObject {};

id makeCounter() {
    static Class cls = objc::ClassBuilder<Counter>("BenchCounter", "NSObject").method("step:", step).registerClass();
    return class_createInstance(cls, 0);
}

id counter() {
    static id object = makeCounter();  // kept for the process
    return object;
}
SEL stepSelector() {
    static SEL selector = objc::sel("step:");
    return selector;
}

// Through the calling layer, as platform code sends: the call's encoding
// checked once per (class, selector) pair, then objc_msgSend.
[[gnu::noinline]] NSInteger cachedSends(NSInteger value, long count) {
    id receiver = counter();
    SEL selector = stepSelector();
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(receiver);
        value = objc::send<NSInteger>(receiver, selector, value);
        benchmark::DoNotOptimize(value);
    }
    return value;
}

// A send as compiled code makes it on the phone: objc_msgSend cast to the
// method's type, the cache probed by the trampoline (no encoding check).
[[gnu::noinline]] NSInteger trampolineSends(NSInteger value, long count) {
    id receiver = counter();
    SEL selector = stepSelector();
    auto sendStep = reinterpret_cast<NSInteger (*)(id, SEL, NSInteger)>(&objc_msgSend);
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(receiver);
        value = sendStep(receiver, selector, value);
        benchmark::DoNotOptimize(value);
    }
    return value;
}

// As deliverable code writes it: the selector by name, registered on each send.
[[gnu::noinline]] NSInteger sendsByName(NSInteger value, long count) {
    id receiver = counter();
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(receiver);
        value = objc::send<NSInteger>(receiver, "step:", value);
        benchmark::DoNotOptimize(value);
    }
    return value;
}

void BM_VirtualCall(benchmark::State& state) { runLoop(state, virtualCalls); }
void BM_CachedSend(benchmark::State& state) { runLoop(state, cachedSends); }
void BM_TrampolineSend(benchmark::State& state) { runLoop(state, trampolineSends); }
void BM_SendByName(benchmark::State& state) { runLoop(state, sendsByName); }
BENCHMARK(BM_VirtualCall);
BENCHMARK(BM_CachedSend);
BENCHMARK(BM_TrampolineSend);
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

[[gnu::noinline]] NSInteger gnuLookupAndCalls(NSInteger value, long count) {
    GnuRuntime& runtime = gnu();
    void* receiver = runtime.object;
    void* selector = runtime.selector;
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(receiver);
        auto imp = reinterpret_cast<GnuRuntime::StepImp>(runtime.msgLookup(receiver, selector));
        value = imp(receiver, selector, value);
        benchmark::DoNotOptimize(value);
    }
    return value;
}

void BM_GnuLookupAndCall(benchmark::State& state) {
    if (!gnu().error.empty()) {
        state.SkipWithError(gnu().error.c_str());
        return;
    }
    runLoop(state, gnuLookupAndCalls);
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
    objc::Strong<> elsewhereObject;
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
        elsewhereObject = objc::adopt(class_createInstance(elsewhere, 0));
    }

    // Two sends to every warm class, straight through the trampoline.
    NSInteger sendToAll(NSInteger value) const {
        auto sendStep = reinterpret_cast<NSInteger (*)(id, SEL, NSInteger)>(&objc_msgSend);
        for (const auto& object : objects) value = sendStep(object, inherited, sendStep(object, own, value));
        return value;
    }

    NSInteger sendElsewhere() const {
        return reinterpret_cast<NSInteger (*)(id, SEL, NSInteger)>(&objc_msgSend)(elsewhereObject, own, 0);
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

void BM_WarmClassSends(benchmark::State& state) {
    WarmClasses& warm = warmClasses();
    NSInteger value = warm.sendToAll(0);
    for (auto _ : state) {
        value = warm.sendToAll(value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_WarmClassSends);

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

// --- associations -------------------------------------------------------------

char otherKeys[3];
char benchKey;
char writtenKey;  // apart from benchKey, so that writes leave what the reads find

// A holder with a few associations, the wanted one last, as a tweak leaves them.
struct AssociationHolder {
    objc::Strong<> holder = objc::adopt(objc::make("NSObject"));
    objc::Strong<> values[2] = {objc::adopt(objc::make("NSObject")), objc::adopt(objc::make("NSObject"))};
    AssociationHolder() {
        for (char& key : otherKeys) objc_setAssociatedObject(holder, &key, values[0], OBJC_ASSOCIATION_RETAIN_NONATOMIC);
        objc_setAssociatedObject(holder, &benchKey, values[1], OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    }
};
AssociationHolder& associationHolder() {
    static AssociationHolder* holder = new AssociationHolder;  // kept for the process
    return *holder;
}

// Adds one per read that finds the value, so that the loop's result checks every read.
[[gnu::noinline]] NSInteger associationReads(NSInteger value, long count) {
    AssociationHolder& h = associationHolder();
    id receiver = h.holder;
    id wanted = h.values[1];
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(receiver);
        value += objc_getAssociatedObject(receiver, &benchKey) == wanted;
        benchmark::DoNotOptimize(value);
    }
    return value;
}

// Replaces a value back and forth (the holder's fifth association, in the
// hashed block); adds one per turn.
[[gnu::noinline]] NSInteger associationWrites(NSInteger value, long count) {
    AssociationHolder& h = associationHolder();
    id receiver = h.holder;
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(receiver);
        objc_setAssociatedObject(receiver, &writtenKey, h.values[(value + 1) & 1], OBJC_ASSOCIATION_RETAIN_NONATOMIC);
        ++value;
    }
    return value;
}

// The same read on holders with 1 and with 1,000 associations: one sits in
// the slots inside the table, 1,000 go well past those into the hashed block.
struct ManyAssociations {
    std::vector<char> keys;
    objc::Strong<> holder = objc::adopt(objc::make("NSObject"));
    objc::Strong<> value = objc::adopt(objc::make("NSObject"));
    const void* wanted;
    explicit ManyAssociations(std::size_t count) : keys(count) {
        for (char& key : keys) objc_setAssociatedObject(holder, &key, value, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
        wanted = &keys[count / 2];
    }
};
ManyAssociations& holderWith(std::size_t count) {
    static std::map<std::size_t, ManyAssociations*> holders;  // kept for the process
    auto& h = holders[count];
    if (!h) h = new ManyAssociations(count);
    return *h;
}

template <std::size_t kCount>
[[gnu::noinline]] NSInteger readsAmong(NSInteger value, long count) {
    ManyAssociations& h = holderWith(kCount);
    id receiver = h.holder;
    id wanted = h.value;
    for (long i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(receiver);
        value += objc_getAssociatedObject(receiver, h.wanted) == wanted;
        benchmark::DoNotOptimize(value);
    }
    return value;
}

void BM_AssociationRead(benchmark::State& state) { runLoop(state, associationReads); }
void BM_AssociationWrite(benchmark::State& state) { runLoop(state, associationWrites); }
void BM_AssociationReadAmong1(benchmark::State& state) { runLoop(state, readsAmong<1>); }
void BM_AssociationReadAmong1000(benchmark::State& state) { runLoop(state, readsAmong<1000>); }
BENCHMARK(BM_AssociationRead);
BENCHMARK(BM_AssociationWrite);
BENCHMARK(BM_AssociationReadAmong1);
BENCHMARK(BM_AssociationReadAmong1000);

// --- pairs ----------------------------------------------------------------------
// Each figure that has a goal, measured pairwise: rounds of a few tens of
// microseconds per side, so that both sides of a round meet the same machine.

constexpr std::size_t kRounds = 2001;
constexpr long kTurnsPerRound = 4096;

struct Pair {
    const char* name;  // of its benchmark
    const char* what;  // as printed beside the ratio
    double goal;       // 0: printed for information
    const char* kind;  // "goal" or "moonshot" (printed with its bound, not a promise)
    std::function<double()> candidate, baseline;
    std::function<std::string()> unavailable = [] { return std::string(); };
};

std::map<std::string, bench::PairFigure>& pairFigures() {
    static std::map<std::string, bench::PairFigure> figures;
    return figures;
}

// One round of `loop`, timed; the result checked, so that no turn can be dropped.
std::function<double()> roundOf(Loop loop) {
    return [loop] {
        NSInteger value = 0;
        double ns = bench::nanosecondsOf([&] { value = loop(0, kTurnsPerRound); });
        if (value != kTurnsPerRound) std::abort();
        return ns;
    };
}

// The same 1,000 classes, the same receivers in the same order on both sides;
// the candidate makes a change in an unrelated class first (untimed) and
// proves it really cleared that class's cache: a send there misses once.
std::function<double()> warmRound(bool changeElsewhereFirst) {
    return [changeElsewhereFirst] {
        WarmClasses& warm = warmClasses();
        if (changeElsewhereFirst) {
            warm.changeElsewhere();
            std::uint64_t misses = objc_sendMissCount();
            warm.sendElsewhere();
            if (objc_sendMissCount() != misses + 1) std::abort();
        }
        NSInteger value = 0;
        return bench::nanosecondsOf([&] { benchmark::DoNotOptimize(value = warm.sendToAll(value)); });
    };
}

std::string gnuUnavailable() { return gnu().error; }

std::vector<Pair>& pairs() {
    static std::vector<Pair> all = {
        {"BM_Pair_CachedSendVsGnu", "cached send / GNU lookup-and-call", 1.5, "goal", roundOf(cachedSends),
         roundOf(gnuLookupAndCalls), gnuUnavailable},
        {"BM_Pair_TrampolineSendVsGnu", "trampoline send / GNU lookup-and-call", 1.0, "goal", roundOf(trampolineSends),
         roundOf(gnuLookupAndCalls), gnuUnavailable},
        {"BM_Pair_WarmClassesChangeElsewhere", "1,000 classes, change elsewhere / warm", 1.1, "goal", warmRound(true),
         warmRound(false)},
        {"BM_Pair_AssociationReadVsCachedSend", "association read / cached send", 2.0, "goal", roundOf(associationReads),
         roundOf(cachedSends)},
        {"BM_Pair_ReadAmong1000VsOne", "read among 1,000 associations / with one", 3.0, "goal", roundOf(readsAmong<1000>),
         roundOf(readsAmong<1>)},
        {"BM_Pair_CachedSendVsVirtual", "cached send / virtual call", 2.0, "moonshot", roundOf(cachedSends),
         roundOf(virtualCalls)},
        {"BM_Pair_TrampolineSendVsVirtual", "trampoline send / virtual call", 2.0, "moonshot", roundOf(trampolineSends),
         roundOf(virtualCalls)},
        {"BM_Pair_AssociationWriteVsCachedSend", "association write / cached send", 0, "goal",
         roundOf(associationWrites), roundOf(cachedSends)},
    };
    return all;
}

void runPair(benchmark::State& state, const Pair& pair) {
    if (std::string why = pair.unavailable(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    bench::PairFigure figure;
    for (auto _ : state) figure = bench::pairedRounds(pair.candidate, pair.baseline, kRounds);
    state.counters["ratio"] = figure.median;
    state.counters["quartile1"] = figure.lowQuartile;
    state.counters["quartile3"] = figure.highQuartile;
    pairFigures()[pair.name] = figure;
}

const bool pairsRegistered = [] {
    for (const Pair& pair : pairs()) {
        benchmark::RegisterBenchmark(pair.name, [&pair](benchmark::State& state) { runPair(state, pair); })
            ->Iterations(1)
            ->Repetitions(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

void printPairs() {
    for (const Pair& pair : pairs()) {
        auto found = pairFigures().find(pair.name);
        if (found == pairFigures().end() || found->second.rounds == 0) {
            bench::printUnmeasured(pair.what);
            continue;
        }
        const bench::PairFigure& f = found->second;
        char middle[96];
        std::snprintf(middle, sizeof middle, "middle half of %zu rounds %.2f-%.2f", f.rounds, f.lowQuartile,
                      f.highQuartile);
        bench::printRatio(pair.what, f.median, pair.goal, middle, pair.kind);
    }
}

}  // namespace

int main(int argc, char** argv) {
    objc::AutoreleasePool pool;
    // The single benchmarks run many short repetitions, interleaved at
    // random, unless told otherwise; the pairs measure their ratios themselves.
    std::vector<char*> args = bench::interleavedRuns(argc, argv);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    printPairs();
    if (cacheMemory.replaceGrowth >= 0) {
        double ratio = cacheMemory.replaceGrowth / cacheMemory.warmFootprint;
        char grown[96];
        std::snprintf(grown, sizeof grown, "%.0f bytes grown over 10,000 cycles, warm caches %.0f bytes",
                      cacheMemory.replaceGrowth, cacheMemory.warmFootprint);
        bench::printRatio("cache memory after warm-up / warm caches", ratio, 0.05, grown);
        std::printf("%-48s %6.0f bytes per method added to the base of 1,000 warm classes\n", "cache memory, add cycles",
                    cacheMemory.addGrowthPerCycle);
    }
    benchmark::Shutdown();
    return 0;
}
