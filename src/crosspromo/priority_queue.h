#pragma once
// A thread-safe priority queue: lowest priority value first, and among equal
// values the item enqueued first. Changing a priority keeps the item's place
// among equals. Every operation takes the queue's own lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <velmora/support/errors.h>

namespace velmora::crosspromo {

template <class T>
class StablePriorityQueue {
public:
    void Enqueue(const T& item, float priority) {
        std::lock_guard lock(lock_);
        Erase(item);
        const Key key{priority, next_++};
        order_.emplace(key, item);
        keys_.emplace_back(item, key);
    }

    T Dequeue() {
        std::lock_guard lock(lock_);
        if (order_.empty()) throw InvalidOperationException("Cannot call Dequeue() on an empty queue");
        auto first = order_.begin();
        T item = first->second;
        order_.erase(first);
        for (auto it = keys_.begin(); it != keys_.end(); ++it) {
            if (it->first == item) {
                keys_.erase(it);
                break;
            }
        }
        return item;
    }

    bool Contains(const T& item) const {
        std::lock_guard lock(lock_);
        return Find(item) != nullptr;
    }

    std::optional<float> GetPriority(const T& item) const {
        std::lock_guard lock(lock_);
        const Key* key = Find(item);
        return key ? std::optional<float>(key->priority) : std::nullopt;
    }

    // Does nothing for an item that is not waiting.
    void UpdatePriority(const T& item, float priority) {
        std::lock_guard lock(lock_);
        for (auto& [held, key] : keys_) {
            if (held != item) continue;
            order_.erase(key);
            key.priority = priority;
            order_.emplace(key, item);
            return;
        }
    }

    std::size_t Count() const {
        std::lock_guard lock(lock_);
        return order_.size();
    }

    void Clear() {
        std::lock_guard lock(lock_);
        order_.clear();
        keys_.clear();
    }

    // The waiting items in dequeue order.
    std::vector<T> Items() const {
        std::lock_guard lock(lock_);
        std::vector<T> items;
        items.reserve(order_.size());
        for (const auto& [key, item] : order_) items.push_back(item);
        return items;
    }

private:
    struct Key {
        float priority;
        std::uint64_t sequence;
        bool operator<(const Key& o) const {
            return priority != o.priority ? priority < o.priority : sequence < o.sequence;
        }
    };

    const Key* Find(const T& item) const {
        for (const auto& [held, key] : keys_)
            if (held == item) return &key;
        return nullptr;
    }
    void Erase(const T& item) {
        for (auto it = keys_.begin(); it != keys_.end(); ++it) {
            if (it->first != item) continue;
            order_.erase(it->second);
            keys_.erase(it);
            return;
        }
    }

    mutable std::mutex lock_;
    std::map<Key, T> order_;
    std::vector<std::pair<T, Key>> keys_;  // few items wait at once: a scan is cheapest
    std::uint64_t next_ = 0;
};

}  // namespace velmora::crosspromo
