#pragma once
// What the benchmark programs with a summary share: the times each measurement's repetitions recorded, their
// medians, and the program's main (the benchmark table, then the summary).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// The values recorded under each key, in the order recorded; one table per program.
inline std::map<std::string, std::vector<double>>& Measured() {
    static std::map<std::string, std::vector<double>> values;
    return values;
}

inline void Record(const std::string& key, double value) {
    Measured()[key].push_back(value);
}

// The middle value (the upper one of an even count); 0 when there is none.
inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each key's median.
inline std::map<std::string, double> Medians() {
    std::map<std::string, double> medians;
    for (const auto& [key, values] : Measured())
        medians[key] = Median(values);
    return medians;
}

// The main of a benchmark program: the registered benchmarks, then the summary.
inline int RunWithSummary(int argc, char** argv, const std::function<void()>& summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    summary();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_support
