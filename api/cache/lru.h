// Internal to libmorvane_api: the bounded least-recently-used map both
// caches keep their entries in. Not synchronised: each cache holds its own
// mutex around every call.
#ifndef MORVANE_CACHE_LRU_H
#define MORVANE_CACHE_LRU_H

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mrv {

// Entries are found by the hash of their key bytes and confirmed by
// comparing the bytes in full. Each entry has a cost (its accounted bytes);
// the map holds at most max_entries entries and max_bytes of cost, dropping
// the least recently used ones first. Values that leave the map are moved
// into `gone` so the caller can release them outside its lock.
template <typename Value>
class Lru {
 public:
  Lru(size_t max_entries, size_t max_bytes)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}
  Lru(const Lru &) = delete;
  Lru &operator=(const Lru &) = delete;

  size_t size() const { return list_.size(); }
  size_t bytes() const { return bytes_; }
  size_t max_entries() const { return max_entries_; }

  // The value kept under exactly these key bytes, now the most recently
  // used; null when there is none.
  Value *Find(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    list_.splice(list_.begin(), list_, it->second);
    return &it->second->value;
  }

  // Drops the entry of exactly these key bytes, if there is one.
  void Erase(std::string_view key, std::vector<Value> *gone) {
    auto it = index_.find(key);
    if (it != index_.end()) Drop(it->second, gone);
  }

  // Keeps `value` under the key bytes (a copy of them), replacing an entry
  // with the same key. A cost above the byte limit, or a map of no entries,
  // keeps nothing (the value goes to `gone`). Throws std::bad_alloc.
  void Put(std::string_view key, Value value, size_t cost,
           std::vector<Value> *gone) {
    auto it = index_.find(key);
    if (it != index_.end()) Drop(it->second, gone);
    if (max_entries_ == 0 || cost > max_bytes_) {
      gone->push_back(std::move(value));
      return;
    }
    // Room first, so the new entry never evicts itself.
    while (!list_.empty() &&
           (list_.size() >= max_entries_ || bytes_ + cost > max_bytes_)) {
      Drop(std::prev(list_.end()), gone);
    }
    list_.push_front(Node{std::string(key), std::move(value), cost});
    try {
      index_.emplace(std::string_view(list_.front().key), list_.begin());
    } catch (...) {
      list_.pop_front();
      throw;
    }
    bytes_ += cost;
  }

  // Drops every entry whose value satisfies `expired`.
  template <typename Pred>
  void DropIf(Pred expired, std::vector<Value> *gone) {
    for (auto it = list_.begin(); it != list_.end();) {
      auto next = std::next(it);
      if (expired(it->value)) Drop(it, gone);
      it = next;
    }
  }

  // New limits; entries beyond them go, least recently used first.
  void SetLimits(size_t max_entries, size_t max_bytes,
                 std::vector<Value> *gone) {
    max_entries_ = max_entries;
    max_bytes_ = max_bytes;
    while (!list_.empty() &&
           (list_.size() > max_entries_ || bytes_ > max_bytes_)) {
      Drop(std::prev(list_.end()), gone);
    }
  }

  void Clear(std::vector<Value> *gone) {
    while (!list_.empty()) Drop(list_.begin(), gone);
  }

 private:
  struct Node {
    std::string key;
    Value value;
    size_t cost;
  };
  using Iterator = typename std::list<Node>::iterator;

  void Drop(Iterator it, std::vector<Value> *gone) {
    index_.erase(std::string_view(it->key));
    bytes_ -= it->cost;
    // Reserved ahead by the callers' vectors is not assumed: a failed
    // push_back leaves the value to be released here instead.
    try {
      gone->push_back(std::move(it->value));
    } catch (...) {
    }
    list_.erase(it);
  }

  size_t max_entries_;
  size_t max_bytes_;
  size_t bytes_ = 0;
  std::list<Node> list_;  // most recently used first
  std::unordered_map<std::string_view, Iterator> index_;
};

}  // namespace mrv

#endif  // MORVANE_CACHE_LRU_H
