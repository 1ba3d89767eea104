// A read-only map from command identifiers to values, built once: open addressing over a
// power-of-two table, so a lookup is one hash, a mask and usually one compare, with no division
// and no node to chase. Keys are views: what they view must outlive the index.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace pivlo::access {

// Identifiers share long prefixes ("plugin:window|"); the length and three words from the
// start, middle and end tell them apart well enough, at a fraction of the cost of hashing
// every byte. A collision only costs a compare.
inline std::uint64_t hash_identifier(std::string_view s) {
  std::uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  const auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  if (s.size() < 8) {
    std::uint64_t w = 0;
    if (!s.empty()) std::memcpy(&w, s.data(), s.size());
    mix(w);
    return h;
  }
  const auto word = [&s](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + at, sizeof w);
    return w;
  };
  mix(word(0));
  mix(word(s.size() / 2 - 4));
  mix(word(s.size() - 8));
  return h;
}

template <class Value>
class IdentifierIndex {
 public:
  IdentifierIndex() = default;
  // Later duplicates of a key are dropped.
  explicit IdentifierIndex(std::vector<std::pair<std::string_view, Value>> entries) {
    std::size_t size = 8;
    while (size < entries.size() * 2) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, -1);
    values_.reserve(entries.size());
    keys_.reserve(entries.size());
    for (auto& [key, value] : entries) {
      std::size_t at = hash_identifier(key) & mask_;
      while (slots_[at] >= 0 && keys_[slots_[at]] != key) at = (at + 1) & mask_;
      if (slots_[at] >= 0) continue;  // a later duplicate
      slots_[at] = static_cast<int>(values_.size());
      keys_.push_back(key);
      values_.push_back(std::move(value));
    }
  }

  const Value* find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = hash_identifier(key) & mask_;; at = (at + 1) & mask_) {
      const int slot = slots_[at];
      if (slot < 0) return nullptr;
      const std::string_view candidate = keys_[slot];
      if (candidate.size() == key.size() &&
          std::memcmp(candidate.data(), key.data(), key.size()) == 0)
        return &values_[slot];
    }
  }

  std::size_t size() const { return values_.size(); }

 private:
  std::size_t mask_ = 0;
  std::vector<int> slots_;  // -1: empty; else an index into keys_ and values_
  std::vector<std::string_view> keys_;
  std::vector<Value> values_;
};

}  // namespace pivlo::access
