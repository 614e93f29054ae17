// A team of threads that runs the numbered jobs of one round at a time, the jobs of a round
// handed out in order, so that the caller can take their results in order while later ones run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

class Workers {
  public:
    explicit Workers(std::size_t threads) {
        for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
    }
    ~Workers() {
        finish();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Begins a round of jobs 0 to count - 1; the previous round must be finished. job must not
    // throw.
    void start(std::size_t count, std::function<void(std::size_t)> job) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = std::move(job);
            m_count = count;
            m_done = std::make_unique<bool[]>(count);
            m_next.store(0);
            ++m_round;
        }
        m_wake.notify_all();
    }
    // Blocks until job k of the round has run.
    void waitFor(std::size_t k) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] { return m_done[k]; });
    }
    // Blocks until every job of the round has run and no thread works on it any more.
    void finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] {
            if (m_busy != 0)
                return false;
            for (std::size_t k = 0; k < m_count; ++k)
                if (!m_done[k])
                    return false;
            return true;
        });
        m_count = 0;
    }

  private:
    void work() {
        std::uint64_t seen = 0;
        for (;;) {
            std::function<void(std::size_t)> job;
            std::size_t count = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
                if (m_stop)
                    return;
                seen = m_round;
                job = m_job;
                count = m_count;
                ++m_busy;
            }
            for (std::size_t k; (k = m_next.fetch_add(1)) < count;) {
                job(k);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_done[k] = true;
                }
                m_finished.notify_all();
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_busy;
            }
            m_finished.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::function<void(std::size_t)> m_job;
    std::size_t m_count = 0;
    std::unique_ptr<bool[]> m_done;
    std::atomic<std::size_t> m_next{0};
    std::uint64_t m_round = 0;
    std::size_t m_busy = 0;
    bool m_stop = false;
};

}  // namespace plat
