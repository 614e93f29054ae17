// Sorting big arrays on several threads: the parts are sorted at once, then merged pairwise; and
// the loop over parts of an array that it and its callers run on several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace plat {

// How many threads a job that splits well may use here: the cores, at most eight.
inline std::size_t workerCount() {
    return std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
}

// How many parts inParts cuts 0..n into: part i is n * i / parts to n * (i + 1) / parts.
inline std::size_t partCount(std::size_t n, std::size_t minPerPart = 50000) {
    return std::min(workerCount(), std::max<std::size_t>(1, n / minPerPart));
}

// Runs fn(lo, hi) over the parts of 0..n, on several threads when n is big; with fewer threads to
// be had, the parts left over run on the calling thread.
template <class Fn>
void inParts(std::size_t n, const Fn& fn, std::size_t minPerPart = 50000) {
    const std::size_t parts = partCount(n, minPerPart);
    std::vector<std::thread> workers;
    try {
        for (std::size_t i = 1; i < parts; ++i)
            workers.emplace_back([&, i] { fn(n * i / parts, n * (i + 1) / parts); });
    } catch (const std::system_error&) {
        fn(n * (workers.size() + 1) / parts, n);
    }
    fn(std::size_t(0), n / parts);
    for (auto& w : workers) w.join();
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
    // Neighbouring parts merge pairwise until one is left, the merges of a round in parallel. Each
    // merge moves its left run aside into one buffer that this thread makes, side by side with
    // the others of the round: buffers the merges made on their worker threads would stay
    // resident after the sort in those threads' malloc arenas, out of reach of malloc_trim.
    struct Merge {
        std::size_t lo, mid, hi, room;  // room: where the left run goes in the buffer
    };
    std::vector<std::vector<Merge>> rounds;
    std::size_t roomSize = 0;
    for (std::size_t width = 1; width < parts; width *= 2) {
        std::vector<Merge> round;
        std::size_t room = 0;
        for (std::size_t i = 0; i + width < parts; i += 2 * width) {
            const Merge m{cut[i], cut[i + width], cut[std::min(i + 2 * width, parts)], room};
            round.push_back(m);
            room += m.mid - m.lo;
        }
        roomSize = std::max(roomSize, room);
        rounds.push_back(std::move(round));
    }
    std::vector<T> room(roomSize);
    for (const std::vector<Merge>& round : rounds) {
        std::vector<std::thread> merges;
        for (const Merge& m : round)
            merges.emplace_back([&, m] {
                T* a = room.data() + m.room;
                T* const aEnd = std::move(v.begin() + m.lo, v.begin() + m.mid, a);
                auto b = v.begin() + m.mid;
                const auto bEnd = v.begin() + m.hi;
                auto out = v.begin() + m.lo;
                // The output never overtakes b: the left run's moved-out places come first.
                while (a != aEnd && b != bEnd)
                    *out++ = less(*b, *a) ? std::move(*b++) : std::move(*a++);
                std::move(a, aEnd, out);
            });
        for (auto& m : merges) m.join();
    }
}

}  // namespace plat
