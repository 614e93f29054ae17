// What a table's language-driver byte chooses: the code page of its text and the key order that
// the driver gives the production index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/CodePage.h"

namespace db {

// The code page that a language-driver byte names (Windows-1252 for 0x57/0x58/0x59/0x03, 437 for
// 0x01/0x1B/..., 850 for 0x02/0x37/0x0A/...). Unknown or zero drivers read as 1252.
const plat::CodePage& codePageForLanguageDriver(std::uint8_t ldid);

// Order of index keys: plain byte order, or the Western-European dictionary weights that the
// 'WEurope' and 'Spanish' ANSI drivers (0x58, 0x59) use.
class Collation {
  public:
    static const Collation& forLanguageDriver(std::uint8_t ldid);
    static const Collation& bytes();
    bool isByteOrder() const { return m_weights == nullptr; }
    // Whether keys come out in the same order under both.
    bool sameOrder(const Collation& other) const { return m_weights == other.m_weights; }
    // <0, 0, >0 like memcmp, over n bytes of each key.
    int compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) const;
    // The byte's place in the order; compare() is the byte-by-byte comparison of these.
    std::uint8_t weight(std::uint8_t b) const { return m_weights ? m_weights[b] : b; }

    explicit Collation(const std::uint8_t* weights) : m_weights(weights) {}

  private:
    const std::uint8_t* m_weights;  // 256 entries, or null for byte order
};

}  // namespace db
