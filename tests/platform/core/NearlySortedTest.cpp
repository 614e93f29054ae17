// Sorting what comes nearly in order gives exactly what a sort of everything gives, whatever
// the shape of the disorder: none, a few strays, blocks out of place, reversed, none of it in
// order; and in sizes that work on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "platform/core/NearlySorted.h"

namespace {

struct Shape {
    const char* name;
    std::size_t size;
    std::vector<int> (*make)(std::size_t n, std::mt19937& rng);
};

std::vector<int> ascending(std::size_t n, std::mt19937&) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

const Shape kShapes[] = {
    {"empty", 0, ascending},
    {"one", 1, ascending},
    {"in order", 150000, ascending},
    {"two swapped", 2,
     [](std::size_t n, std::mt19937& rng) {
         auto v = ascending(n, rng);
         std::reverse(v.begin(), v.end());
         return v;
     }},
    {"every tenth anywhere", 150000,
     [](std::size_t n, std::mt19937& rng) {
         auto v = ascending(n, rng);
         for (std::size_t i = 0; i < n; i += 10) v[i] = static_cast<int>(rng() % n);
         return v;
     }},
    // As an index in byte order gives texts that a case-blind order puts elsewhere: a run of
    // them sits after the ones they belong among, here across the parts' boundaries.
    {"a block after its place", 240000,
     [](std::size_t n, std::mt19937& rng) {
         auto v = ascending(n, rng);
         std::rotate(v.begin() + n / 5, v.begin() + n / 5 + n / 40, v.begin() + 3 * n / 4);
         return v;
     }},
    {"large first", 120000,
     [](std::size_t n, std::mt19937& rng) {
         auto v = ascending(n, rng);
         v[0] = static_cast<int>(n) * 2;
         return v;
     }},
    {"reversed", 120000,
     [](std::size_t n, std::mt19937& rng) {
         auto v = ascending(n, rng);
         std::reverse(v.begin(), v.end());
         return v;
     }},
    {"random with repeats", 120000,
     [](std::size_t n, std::mt19937& rng) {
         std::vector<int> v(n);
         for (int& x : v) x = static_cast<int>(rng() % 1000);
         return v;
     }},
};

TEST(NearlySorted, GivesWhatASortOfEverythingGives) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(s.name);
        std::mt19937 rng(static_cast<std::uint32_t>(s.size));
        std::vector<int> v = s.make(s.size, rng);
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        plat::sortNearlySorted(v, std::less<int>());
        ASSERT_EQ(v, want);
    }
}

}  // namespace
