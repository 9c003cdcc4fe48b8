// Two contenders timed back to back, round after round, for a ratio that
// holds on a shared machine. Whatever else runs on the machine (a build on
// the next core, a frequency change, a neighbour on the same physical core)
// lasts far longer than one round, so within a round both contenders meet
// the same conditions; the median of the rounds' ratios then leaves out the
// few rounds that a preemption cut into. The order within a round alternates,
// so neither contender always runs with the caches the other one left.
//
// Conditions also differ from one processor to the next for longer than a
// whole run (a virtual processor whose physical core is shared with a busy
// neighbour runs heavy instruction streams slower than light ones), so the
// rounds move from processor to processor in blocks: every run then samples
// the same mix of them instead of whichever one the scheduler chose.
#pragma once

#include "RatioLine.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

// The spread of the per-round ratios (candidate time / baseline time).
struct PairFigure {
    double median = 0;
    double lowQuartile = 0;
    double highQuartile = 0;
    std::size_t rounds = 0;
};

// Nanoseconds that `work` took.
template <class F>
double nanosecondsOf(F&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// `candidate` and `baseline` each run one chunk of their work and answer the
// nanoseconds it took (so each may leave its own preparation untimed). A few
// rounds are run first and dropped, to warm caches and predictors for both.
template <class Candidate, class Baseline>
PairFigure pairedRounds(Candidate&& candidate, Baseline&& baseline, std::size_t rounds) {
    constexpr std::size_t kWarmUpRounds = 16;
    for (std::size_t i = 0; i < kWarmUpRounds; ++i) {
        candidate();
        baseline();
    }
    constexpr std::size_t kRoundsPerProcessor = 32;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
        }
    }
    std::vector<double> ratios;
    ratios.reserve(rounds);
    for (std::size_t i = 0; i < rounds; ++i) {
        if (processors.size() > 1 && i % kRoundsPerProcessor == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processors[(i / kRoundsPerProcessor) % processors.size()], &one);
            sched_setaffinity(0, sizeof one, &one);
            candidate();  // a round on the new processor to warm its caches, not counted
            baseline();
        }
        double c, b;
        if (i & 1) {
            c = candidate();
            b = baseline();
        } else {
            b = baseline();
            c = candidate();
        }
        if (b > 0) ratios.push_back(c / b);
    }
    if (processors.size() > 1) sched_setaffinity(0, sizeof allowed, &allowed);
    PairFigure figure;
    if (ratios.empty()) return figure;
    figure.median = percentile(ratios, 0.5);
    figure.lowQuartile = percentile(ratios, 0.25);
    figure.highQuartile = percentile(ratios, 0.75);
    figure.rounds = ratios.size();
    return figure;
}

}  // namespace bench
