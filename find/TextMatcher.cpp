#include "TextMatcher.h"

#include <algorithm>

#include "platform/core/AsciiCase.h"

namespace find {
namespace {

constexpr char16_t upperAZ(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

constexpr std::array<std::uint8_t, 256> makeByteFold() {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<std::uint8_t>(plat::upperAscii(static_cast<char>(b)));
    return t;
}
constexpr std::array<std::uint8_t, 256> kByteFold = makeByteFold();

}  // namespace

void TextMatcher::setTerm(const QString& term) {
    if (term == m_term)
        return;
    m_term = term;
    m_upper = plat::upperAsciiLetters(term);
    m_ascii = std::all_of(term.begin(), term.end(), [](QChar c) { return c.unicode() < 0x80; });
    m_pattern.clear();
    if (!m_ascii || m_upper.isEmpty())
        return;
    m_pattern = m_upper.toLatin1().toStdString();
    // Horspool's shifts, on folded bytes.
    const std::size_t m = m_pattern.size();
    m_shift.fill(static_cast<std::uint32_t>(m));
    for (std::size_t j = 0; j + 1 < m; ++j)
        m_shift[static_cast<std::uint8_t>(m_pattern[j])] = static_cast<std::uint32_t>(m - 1 - j);
}

bool TextMatcher::foundIn(const data::Field& text) const {
    if (m_upper.isEmpty())
        return false;
    if (m_ascii)
        return foundInBytes(text.blob());
    return foundInText(text.Text());
}

bool TextMatcher::foundInBytes(std::string_view bytes) const {
    const std::size_t m = m_pattern.size();
    const std::size_t n = bytes.size();
    if (m == 0 || n < m)
        return false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* p = reinterpret_cast<const std::uint8_t*>(m_pattern.data());
    const std::uint8_t last = p[m - 1];
    for (std::size_t i = 0; i <= n - m;) {
        const std::uint8_t c = kByteFold[s[i + m - 1]];
        if (c == last) {
            std::size_t j = 0;
            while (j + 1 < m && kByteFold[s[i + j]] == p[j]) ++j;
            if (j + 1 == m)
                return true;
        }
        i += m_shift[c];
    }
    return false;
}

bool TextMatcher::foundInText(QStringView text) const {
    const qsizetype m = m_upper.size();
    if (m == 0 || text.size() < m)
        return false;
    const QChar* p = m_upper.constData();
    const QChar* s = text.data();
    for (qsizetype i = 0; i + m <= text.size(); ++i) {
        qsizetype j = 0;
        while (j < m && upperAZ(s[i + j].unicode()) == p[j].unicode()) ++j;
        if (j == m)
            return true;
    }
    return false;
}

}  // namespace find
