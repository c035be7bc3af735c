// How many of something each key holds (connections of a source address,
// handshakes of a viewer, introductions of a device ID). A key whose count
// falls back to zero is forgotten, so that keys seen once do not stay in
// memory.
#pragma once

#include <cstddef>
#include <map>

namespace norvale {

template <class Key>
class Tally {
public:
    void add(const Key& key) { ++counts_[key]; }
    // Takes one of `key`'s away; a key that holds none is left as it is.
    void remove(const Key& key) {
        const auto found = counts_.find(key);
        if (found == counts_.end()) return;
        if (--found->second == 0) counts_.erase(found);
    }
    std::size_t of(const Key& key) const {
        const auto found = counts_.find(key);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    std::map<Key, std::size_t> counts_;
};

}  // namespace norvale
