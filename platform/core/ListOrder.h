// The order of a sorted list of texts (the description list, and what lists it elsewhere):
// letter case ignored first, character by character, then the texts as they are, so that
// equal-looking texts keep a fixed order.
#pragma once

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CodePage.h"

namespace plat {

inline char16_t listFoldedChar(QChar c) {
    char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u + 32) : u;
    return c.toCaseFolded().unicode();
}

inline bool listLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        char16_t fa = listFoldedChar(pa[i]), fb = listFoldedChar(pb[i]);
        if (fa != fb)
            return fa < fb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// The same order over texts still in the bytes of one code page (trailing blanks and NULs cut
// off), where each byte is one character: what listLess says of the decoded texts, without
// decoding them.
class ListByteOrder {
  public:
    explicit ListByteOrder(const CodePage& codePage) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QChar c = codePage.decode(std::string_view(&byte, 1)).at(0);
            m_folded[static_cast<std::size_t>(b)] = listFoldedChar(c);
            m_plain[static_cast<std::size_t>(b)] = c.unicode();
        }
    }

    bool less(std::string_view a, std::string_view b) const {
        const std::size_t n = std::min(a.size(), b.size());
        const std::size_t first = differsFrom(a, b, 0, n);
        for (std::size_t i = first; i < n; i = differsFrom(a, b, i + 1, n)) {
            const char16_t fa = m_folded[byte(a[i])], fb = m_folded[byte(b[i])];
            if (fa != fb)
                return fa < fb;
        }
        if (a.size() != b.size())
            return a.size() < b.size();
        // Two bytes may stand for one character (the code page's unassigned ones).
        for (std::size_t i = first; i < n; i = differsFrom(a, b, i + 1, n))
            if (m_plain[byte(a[i])] != m_plain[byte(b[i])])
                return m_plain[byte(a[i])] < m_plain[byte(b[i])];
        return false;
    }

  private:
    static std::size_t byte(char c) { return static_cast<unsigned char>(c); }
    // The first i in from..n-1 where a and b differ, or n; eight bytes at a time over long runs
    // of equal ones (lists of similar texts share long beginnings).
    static std::size_t differsFrom(std::string_view a, std::string_view b, std::size_t from,
                                   std::size_t n) {
        std::size_t i = from;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= n; i += 8) {
                std::uint64_t x, y;
                std::memcpy(&x, a.data() + i, 8);
                std::memcpy(&y, b.data() + i, 8);
                if (x != y)
                    return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            }
        }
        while (i < n && a[i] == b[i]) ++i;
        return i;
    }
    std::array<char16_t, 256> m_folded{};
    std::array<char16_t, 256> m_plain{};
};

}  // namespace plat
