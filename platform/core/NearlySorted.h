// Sorting what comes nearly in order already (record numbers in an index's key order, to be put
// in a list's order that differs from the key order here and there): the elements out of place
// are taken out, sorted alone and merged back, on several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "ParallelSort.h"

namespace plat {

namespace nearly {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Marks in out the elements whose removal leaves the rest in order: each part of v is walked on a
// thread of its own, taking out every element below the last one it kept; then the kept ones at
// the start of each part that fall below what the parts before it kept. Returns how many.
template <class T, class Less>
std::size_t markOutOfPlace(const std::vector<T>& v, const Less& less, std::vector<char>& out) {
    const std::size_t n = v.size();
    inParts(n, [&](std::size_t lo, std::size_t hi) {
        std::size_t last = kNone;
        for (std::size_t i = lo; i < hi; ++i) {
            if (last != kNone && less(v[i], v[last]))
                out[i] = 1;
            else
                last = i;
        }
    });
    const std::size_t parts = partCount(n);
    std::size_t highest = kNone;
    for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t lo = n * p / parts, hi = n * (p + 1) / parts;
        if (highest != kNone)
            for (std::size_t i = lo; i < hi; ++i) {
                if (out[i])
                    continue;
                if (!less(v[i], v[highest]))
                    break;
                out[i] = 1;
            }
        // What the part kept is in order, so its highest is the last it kept.
        for (std::size_t i = hi; i > lo; --i)
            if (!out[i - 1]) {
                highest = i - 1;
                break;
            }
    }
    return static_cast<std::size_t>(std::count(out.begin(), out.end(), 1));
}

}  // namespace nearly

// What parallelSort(v, less) gives, but for a v nearly in order only the elements out of place
// are sorted. less must be a strict weak order that any thread may call at once.
template <class T, class Less>
void sortNearlySorted(std::vector<T>& v, const Less& less) {
    const std::size_t n = v.size();
    if (n < 2)
        return;
    std::vector<char> out(n, 0);
    const std::size_t strayCount = nearly::markOutOfPlace(v, less, out);
    if (strayCount == 0)
        return;
    if (strayCount > n / 2) {
        parallelSort(v, less);  // far from in order: sorting everything is quicker
        return;
    }
    std::vector<T> kept, strays;
    kept.reserve(n - strayCount);
    strays.reserve(strayCount);
    for (std::size_t i = 0; i < n; ++i) (out[i] ? strays : kept).push_back(std::move(v[i]));
    std::vector<char>().swap(out);
    parallelSort(strays, less, 4096);
    // A stray goes after the kept elements that do not follow it: its place is its rank among
    // them plus the strays before it; a kept element's is its own rank plus the strays placed
    // before it.
    std::vector<std::size_t> rank(strayCount);
    inParts(
        strayCount,
        [&](std::size_t lo, std::size_t hi) {
            for (std::size_t j = lo; j < hi; ++j)
                rank[j] = static_cast<std::size_t>(
                    std::upper_bound(kept.begin(), kept.end(), strays[j], less) - kept.begin());
        },
        2048);
    inParts(strayCount, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t j = lo; j < hi; ++j) v[rank[j] + j] = std::move(strays[j]);
    });
    inParts(kept.size(), [&](std::size_t lo, std::size_t hi) {
        auto before =
            static_cast<std::size_t>(std::upper_bound(rank.begin(), rank.end(), lo) - rank.begin());
        for (std::size_t m = lo; m < hi; ++m) {
            while (before < strayCount && rank[before] <= m) ++before;
            v[m + before] = std::move(kept[m]);
        }
    });
}

}  // namespace plat
