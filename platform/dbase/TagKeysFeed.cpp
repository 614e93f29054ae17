// One worker thread at a time, a tag ahead of the caller.
#include "TagKeysFeed.h"

#include <exception>
#include <thread>

namespace db {

struct TagKeysFeed::Work {
    int tag = 0;
    TagKeys keys;
    std::exception_ptr failure;
    std::thread thread;
};

TagKeysFeed::TagKeysFeed(Make make) : m_make(std::move(make)) {}

TagKeysFeed::~TagKeysFeed() {
    if (m_work && m_work->thread.joinable())
        m_work->thread.join();
}

void TagKeysFeed::startFront() {
    if (m_work || m_queue.empty())
        return;
    auto work = std::make_unique<Work>();
    work->tag = m_queue.front();
    m_queue.pop_front();
    work->thread = std::thread([this, w = work.get()] {
        try {
            w->keys = m_make(w->tag);
        } catch (...) {
            w->failure = std::current_exception();
        }
    });
    m_work = std::move(work);
}

void TagKeysFeed::add(int tag) {
    m_queue.push_back(tag);
    startFront();
}

bool TagKeysFeed::next(int& tag, TagKeys& keys) {
    if (!m_work)
        return false;
    std::unique_ptr<Work> done = std::move(m_work);
    done->thread.join();
    keys = {};  // the caller's last tag goes before the next one is made
    startFront();
    if (done->failure)
        std::rethrow_exception(done->failure);
    tag = done->tag;
    keys = std::move(done->keys);
    return true;
}

}  // namespace db
