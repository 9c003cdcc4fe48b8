// The command line every ratio benchmark starts from. The machine is shared:
// unless told otherwise, a benchmark program runs many short repetitions with
// its benchmarks interleaved at random, so that each ratio compares times
// taken under the same conditions. Flags given on the command line win.
#pragma once

#include <string>
#include <vector>

namespace bench {

// argv with the defaults put in front of what was given; null-terminated, and
// `argc` updated. The strings it points at live as long as the program.
inline std::vector<char*> interleavedRuns(int& argc, char** argv, const char* repetitions = "12") {
    static std::string repetitionsFlag;
    repetitionsFlag = std::string("--benchmark_repetitions=") + repetitions;
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.05";
    std::vector<char*> args(argv, argv + argc);
    auto given = [&](const char* flag) {
        for (char* arg : args) {
            if (std::string(arg).rfind(flag, 0) == 0) return true;
        }
        return false;
    };
    if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitionsFlag.data());
    if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleaving);
    if (!given("--benchmark_min_time")) args.insert(args.begin() + 1, minTime);
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    return args;
}

}  // namespace bench
