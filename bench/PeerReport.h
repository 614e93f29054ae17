// After the usual report, each of the program's figures beside its peer's from the same run and
// the ratio between them, size by size. With --benchmark_repetitions the minimum and the median
// of the repetitions are shown; without, the mean of the iterations.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct PeerPair {
    std::string label;  // what the figure is
    std::string ours;   // the benchmark functions' names
    std::string peer;
};

class PeerReporter : public benchmark::ConsoleReporter {
  public:
    explicit PeerReporter(std::vector<PeerPair> pairs) : m_pairs(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string kind = r.run_type == Run::RT_Aggregate ? r.aggregate_name : "each";
            if (kind == "each" || kind == "min" || kind == "median")
                m_times[{r.run_name.function_name, r.run_name.args}][kind].push_back(
                    r.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                    benchmark::GetTimeUnitMultiplier(r.time_unit));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %8s %22s %22s %8s\n", "figure (ms, min / median)", "entries", "ours",
                    "peer", "ratio");
        for (const PeerPair& p : m_pairs)
            for (const auto& [key, ours] : m_times) {
                if (key.first != p.ours)
                    continue;
                auto peer = m_times.find({p.peer, key.second});
                if (peer == m_times.end())
                    continue;
                const auto [oMin, oMed] = minAndMedian(ours);
                const auto [pMin, pMed] = minAndMedian(peer->second);
                char o[64], q[64];
                std::snprintf(o, sizeof o, "%.1f / %.1f", oMin, oMed);
                std::snprintf(q, sizeof q, "%.1f / %.1f", pMin, pMed);
                std::printf("%-44s %8s %22s %22s %7.2fx\n", p.label.c_str(), key.second.c_str(), o,
                            q, pMed > 0 ? oMed / pMed : 0.0);
            }
        std::fflush(stdout);
    }

  private:
    using Times = std::map<std::string, std::vector<double>>;
    static std::pair<double, double> minAndMedian(const Times& t) {
        auto get = [&](const char* k) {
            auto it = t.find(k);
            return it == t.end() || it->second.empty() ? -1.0 : it->second.front();
        };
        if (get("min") >= 0)
            return {get("min"), get("median") >= 0 ? get("median") : get("min")};
        std::vector<double> each = t.count("each") ? t.at("each") : std::vector<double>{};
        if (each.empty())
            return {0, 0};
        std::sort(each.begin(), each.end());
        return {each.front(), each[each.size() / 2]};
    }

    std::vector<PeerPair> m_pairs;
    std::map<std::pair<std::string, std::string>, Times> m_times;
};

// The smallest of the repetitions, as an aggregate beside the mean and median.
inline double minimumOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

inline void runWithPeers(std::vector<PeerPair> pairs) {
    PeerReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace bench
