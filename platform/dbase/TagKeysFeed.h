// The sorted keys of several tags handed out one tag after another: while the caller uses one
// tag's keys, the next tag's are read and sorted on a thread of their own, so that at most two
// tags' keys are held at a time.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "TagKeys.h"

namespace db {

class TagKeysFeed {
  public:
    // Reads and sorts the keys of tag (called on the feed's thread).
    using Make = std::function<TagKeys(int tag)>;
    explicit TagKeysFeed(Make make);
    // Waits for the tag in work; the keys of a tag that was not handed out are dropped.
    ~TagKeysFeed();
    TagKeysFeed(const TagKeysFeed&) = delete;
    TagKeysFeed& operator=(const TagKeysFeed&) = delete;

    // Queues tag after those queued before.
    void add(int tag);
    // The next queued tag and its keys (replacing what keys held); false when none is left. A
    // failure to read the tag's keys is thrown here.
    bool next(int& tag, TagKeys& keys);

  private:
    struct Work;
    void startFront();

    Make m_make;
    std::deque<int> m_queue;
    std::unique_ptr<Work> m_work;  // the front of the queue, in work
};

}  // namespace db
