// Sorting big arrays on several threads: the parts are sorted at once, then merged pairwise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace plat {

// How many threads a job that splits well may use here: the cores, at most eight.
inline std::size_t workerCount() {
    return std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
}

// std::sort's result (a stable one when less breaks every tie) in a fraction of its time for big
// arrays; below minPerPart elements a part, it is std::sort on the calling thread.
template <class T, class Less>
void parallelSort(std::vector<T>& v, const Less& less, std::size_t minPerPart = 50000) {
    const std::size_t n = v.size();
    const std::size_t parts = std::min(workerCount(), std::max<std::size_t>(1, n / minPerPart));
    if (parts < 2) {
        std::sort(v.begin(), v.end(), less);
        return;
    }
    std::vector<std::size_t> cut(parts + 1);
    for (std::size_t i = 0; i <= parts; ++i) cut[i] = n * i / parts;
    {
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < parts; ++i)
            workers.emplace_back(
                [&, i] { std::sort(v.begin() + cut[i], v.begin() + cut[i + 1], less); });
        for (auto& w : workers) w.join();
    }
    // Neighbouring parts merge pairwise until one is left, the merges of a round in parallel.
    for (std::size_t width = 1; width < parts; width *= 2) {
        std::vector<std::thread> merges;
        for (std::size_t i = 0; i + width < parts; i += 2 * width) {
            const std::size_t lo = cut[i], mid = cut[i + width],
                              hi = cut[std::min(i + 2 * width, parts)];
            merges.emplace_back([&, lo, mid, hi] {
                std::inplace_merge(v.begin() + lo, v.begin() + mid, v.begin() + hi, less);
            });
        }
        for (auto& m : merges) m.join();
    }
}

}  // namespace plat
