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

// fn(lo, hi) over [0, n) in parts on several threads (the first part on the calling one), a part
// for every 50,000 items or so; below that, fn(0, n) here.
template <class Fn>
void inParts(std::size_t n, const Fn& fn) {
    const std::size_t parts = std::min(workerCount(), std::max<std::size_t>(1, n / 50000));
    if (parts < 2) {
        fn(std::size_t(0), n);
        return;
    }
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < parts; ++i)
        workers.emplace_back([&, i] { fn(n * i / parts, n * (i + 1) / parts); });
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
