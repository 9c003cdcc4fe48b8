// The figures every benchmark prints after its run, one line each, in one
// form, so that one look (or one grep for "ratio ") finds them all:
//   ratio <what>  <value>  goal <= <goal>: met      (<detail>)
// A figure without a goal is printed for information, without the verdict.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The p-th of the values: 0 the least, 0.5 the median, 1 the largest.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(values.size() - 1, at)];
}

// `goal` 0: no goal. `kind` names the goal ("goal", "moonshot").
inline void printRatio(const std::string& what, double ratio, double goal = 0, const std::string& detail = "",
                       const char* kind = "goal") {
    std::string verdict;
    if (goal > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "  %s <= %g: %s", kind, goal, ratio <= goal ? "met" : "MISSED");
        verdict = text;
    }
    std::printf(ratio < 0.1 ? "ratio %-56s %8.3f%s%s%s%s\n" : "ratio %-56s %8.2f%s%s%s%s\n", what.c_str(), ratio,
                verdict.c_str(), detail.empty() ? "" : "  (", detail.c_str(), detail.empty() ? "" : ")");
}

inline void printUnmeasured(const std::string& what) { std::printf("ratio %-56s not measured\n", what.c_str()); }

}  // namespace bench
