// What reading a property list costs at the limits the check allows, against
// reading a normal domain file (the tweak's own, a dozen values) through the
// same general reader. Every process the tweak loads into reads its domain at
// launch, so the worst file the check lets through must stay far inside the
// launch's budget of a second. Each case is a whole read as a launch does it:
// the check, libplist's parse, the conversion to objects (with the
// duplicate-key check). A normal file is in the plain form, which a launch
// reads in one pass instead; that read is measured too, against the general
// one, but the goals stay counted in general reads of a normal file, so that
// a faster normal read does not shrink the budget they stand for. After the
// run, each case's ratio to the normal read is printed with its goal:
//   few shared objects expanding to the value limit / normal   (goal: at most 8,000)
//   32,766 distinct keys (the value limit) / normal             (goal: at most 8,000)
//   a 16 MB file (one long string) / normal                     (goal: at most 8,000)
//   a refused file (shared objects past the limit) / normal     (goal: at most 200)
// A normal read costs some 30 microseconds on the machines we build on, so
// 8,000 of them are a quarter of the launch budget. A refused file costs a
// walk of the check up to the value limit, no more.
// The stages of the two largest cases are measured on their own too (the
// check; the check and libplist's parse), so the ratios show where the time
// goes; the rest of a read is the conversion to objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "Foundation/Foundation.h"
#include "HostilePlists.h"
#include "InterleavedRuns.h"
#include "RatioLine.h"
#include "domainfile/PropertyListCheck.h"

namespace {

using testing_support::BinaryPlist;

std::string normalDomain() {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>enabled</key><true/>
	<key>springboardInjectionEnabled</key><false/>
	<key>backGestureOnWholePageEnabled</key><true/>
	<key>restorePreviousVCEnabled</key><true/>
	<key>hapticFeedbackEnabled</key><true/>
	<key>hapticFeedbackStrength</key><integer>2</integer>
	<key>migratedToAltList</key><true/>
	<key>blacklistedApps</key>
	<array>
		<string>com.spotify.client</string>
		<string>ph.telegra.Telegraph</string>
		<string>com.apple.camera</string>
	</array>
</dict>
</plist>
)";
}

// An array of `fanOut` references to one array of `fanOut` references to one string.
std::string sharedObjects(std::uint64_t fanOut) {
    BinaryPlist p;
    p.refWidth = 1;
    p.top = p.add("");
    auto inner = p.add("");
    auto leaf = p.add(p.ascii("shared"));
    p.objects[inner] = p.array(std::vector<std::uint64_t>(fanOut, leaf));
    p.objects[p.top] = p.array(std::vector<std::uint64_t>(fanOut, inner));
    return p.bytes();
}

std::string wideXml(int keys) {
    std::string xml = "<plist version=\"1.0\"><dict>";
    for (int i = 0; i < keys; ++i) xml += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
    return xml + "</dict></plist>";
}

std::string longString() {
    const std::string head = "<plist version=\"1.0\"><dict><key>k</key><string>", tail = "</string></dict></plist>";
    return head + std::string(domainfile::kMaxFileBytes - head.size() - tail.size(), 'x') + tail;
}

const std::map<std::string, std::string>& inputs() {
    static const std::map<std::string, std::string> table = {
        {"normal", normalDomain()},
        {"shared", sharedObjects(255)},  // 1 + 255 + 65,025 values
        {"wide", wideXml(static_cast<int>(domainfile::kMaxNodes / 2) - 1)},
        {"long", longString()},
        {"refused", sharedObjects(4096)},
    };
    return table;
}

// Reads input `name` with `read` at each iteration, as a launch reads its domain.
template <class Read>
void readEach(benchmark::State& state, const std::string& name, bool accepted, Read&& read) {
    const std::string& bytes = inputs().at(name);
    for (auto _ : state) {
        objc::AutoreleasePool pool;
        id object = read(bytes);
        if ((object != nullptr) != accepted) {
            state.SkipWithError(accepted ? "refused a file it should read" : "read a file it should refuse");
            break;
        }
        benchmark::DoNotOptimize(object);
    }
}

void BM_Read(benchmark::State& state, const std::string& name, bool accepted) {
    readEach(state, name, accepted, [](const std::string& bytes) { return ns::propertyListFromBytes(bytes); });
}
BENCHMARK_CAPTURE(BM_Read, normal, std::string("normal"), true)->Unit(benchmark::kMicrosecond);
// The normal file through the general reader alone: the unit of the goals.
void BM_ReadGeneral(benchmark::State& state, const std::string& name) {
    readEach(state, name, true, [](const std::string& bytes) { return ns::generalPropertyListFromBytes(bytes); });
}
BENCHMARK_CAPTURE(BM_ReadGeneral, normal, std::string("normal"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, shared, std::string("shared"), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, wide, std::string("wide"), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, long, std::string("long"), true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, refused, std::string("refused"), false)->Unit(benchmark::kMicrosecond);

void BM_Check(benchmark::State& state, const std::string& name) {
    const std::string& bytes = inputs().at(name);
    for (auto _ : state) benchmark::DoNotOptimize(domainfile::checkPropertyList(bytes, nullptr));
}
void BM_CheckAndParse(benchmark::State& state, const std::string& name) {
    const std::string& bytes = inputs().at(name);
    for (auto _ : state) {
        if (!domainfile::checkPropertyList(bytes, nullptr)) {
            state.SkipWithError("refused");
            break;
        }
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
}
BENCHMARK_CAPTURE(BM_Check, shared, std::string("shared"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Check, wide, std::string("wide"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckAndParse, shared, std::string("shared"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckAndParse, wide, std::string("wide"))->Unit(benchmark::kMicrosecond);

// Keeps the least time per iteration of each benchmark over its repetitions:
// the machine is shared, and the least is the least disturbed.
class LeastTimes : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> least;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const double perIteration = run.GetAdjustedRealTime();
            auto [at, added] = least.emplace(name, perIteration);
            if (!added) at->second = std::min(at->second, perIteration);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = bench::interleavedRuns(argc, argv, "6");
    benchmark::Initialize(&argc, args.data());
    LeastTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto time = [&](const std::string& benchmark) {
        for (const auto& [name, t] : reporter.least)
            if (name.rfind(benchmark + "/", 0) == 0) return t;
        return 0.0;
    };
    const double normal = time("BM_ReadGeneral/normal");
    std::printf("\n");  // the console reporter ends on a colour reset: the ratios start lines of their own
    if (const double plain = time("BM_Read/normal"); plain > 0 && normal > 0)
        bench::printRatio("a normal file read in one pass / through the general reader", plain / normal, 0);
    else
        bench::printUnmeasured("a normal file read in one pass / through the general reader");
    struct Goal {
        std::string benchmark;
        const char* what;
        double goal;  // 0: for information
    };
    for (const Goal& g : {Goal{"BM_Read/shared", "few shared objects expanding to the value limit / normal", 8000},
                          Goal{"BM_Check/shared", "  of which the check / normal", 0},
                          Goal{"BM_CheckAndParse/shared", "  of which the check and libplist's parse / normal", 0},
                          Goal{"BM_Read/wide", "32,766 distinct keys (the value limit) / normal", 8000},
                          Goal{"BM_Check/wide", "  of which the check / normal", 0},
                          Goal{"BM_CheckAndParse/wide", "  of which the check and libplist's parse / normal", 0},
                          Goal{"BM_Read/long", "a 16 MB file (one long string) / normal", 8000},
                          Goal{"BM_Read/refused", "a refused file (shared objects past the limit) / normal", 200}}) {
        const double t = time(g.benchmark);
        if (normal <= 0 || t <= 0) {
            bench::printUnmeasured(g.what);
            continue;
        }
        bench::printRatio(g.what, t / normal, g.goal);
    }
    benchmark::Shutdown();
    return 0;
}
