// The keys of one index tag as the records give them, put in index order on several threads:
// what a check of the tag compares with and what a rebuild writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LanguageDriver.h"

namespace db {

struct TagKeys {
    std::uint16_t keyLength = 0;
    // Before sorting: record r's key at (r - 1) * keyLength. After: the keys in index order, so
    // that a check or a build reads them in one sequential pass.
    std::string keys;
    std::vector<std::uint32_t> order;  // after sorting: record numbers in index order

    std::uint32_t count() const {
        return keyLength ? static_cast<std::uint32_t>(keys.size() / keyLength) : 0;
    }
    // The i-th key (from 0): record i + 1's before sorting, the i-th in index order after.
    const std::uint8_t* key(std::size_t i) const {
        return reinterpret_cast<const std::uint8_t*>(keys.data()) + i * keyLength;
    }
};

// Puts the keys in the order of the collation (key, then record number) and fills order with
// their record numbers.
void sortTagKeys(TagKeys& keys, const Collation& collation);

}  // namespace db
