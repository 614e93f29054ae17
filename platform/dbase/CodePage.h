// 8-bit code pages of dBASE tables, chosen by the table's language-driver byte, and the key
// order that each driver gives the production index.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

class CodePage {
  public:
    // The code page that a language-driver byte names (Windows-1252 for 0x57/0x58/0x59/0x03,
    // 437 for 0x01/0x1B/..., 850 for 0x02/0x37/0x0A/...). Unknown or zero drivers read as 1252.
    static const CodePage& forLanguageDriver(std::uint8_t ldid);
    static const CodePage& cp1252();

    int number() const { return m_number; }
    QString decode(std::string_view bytes) const;
    // Encodes text; when a character has no byte in this code page, returns nothing and sets
    // *bad to that character.
    std::optional<std::string> encode(const QString& text, QString* bad = nullptr) const;

    explicit CodePage(int number, const char16_t* high);  // high: the 128 characters of 0x80..0xFF

  private:
    int m_number;
    const char16_t* m_high;
};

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
