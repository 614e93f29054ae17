/*
 * Tests whether a text contains the search term, with the letters A to Z matching in either case.
 * setTerm prepares the term in the forms the tests need. A pure ASCII term is then looked for in
 * the stored bytes themselves, which saves decoding each text; another term is compared with the
 * decoded text. The tests only read what setTerm wrote, so several threads can share a matcher as
 * long as setTerm does not run meanwhile.
 */
#include "TextMatcher.h"

#include <algorithm>

#include "platform/core/AsciiCase.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RUVA_MATCHER_X86 1
#endif

namespace find {
namespace {

constexpr char16_t upperAZ(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

using Byte = std::uint8_t;

// Whether the term's inner bytes (the first and last are known to match) match at s.
inline bool innerMatches(const Byte* s, const Byte* orMask, const Byte* is, std::size_t m) {
    // Terms of one or two bytes have no inner bytes, so the loop does not run and the match
    // stands.
    for (std::size_t j = 1; j + 1 < m; ++j)
        if (static_cast<Byte>(s[j] | orMask[j]) != is[j])
            return false;
    return true;
}

// Positions whose first and last bytes both match are found sixteen (or thirty-two) at a time,
// then checked in full; returns the first position not looked at.
#ifdef RUVA_MATCHER_X86
std::size_t findWide16(const Byte* s, std::size_t n, const Byte* orMask, const Byte* is,
                       std::size_t m, bool* found) {
    const __m128i orFirst = _mm_set1_epi8(static_cast<char>(orMask[0]));
    const __m128i isFirst = _mm_set1_epi8(static_cast<char>(is[0]));
    const __m128i orLast = _mm_set1_epi8(static_cast<char>(orMask[m - 1]));
    const __m128i isLast = _mm_set1_epi8(static_cast<char>(is[m - 1]));
    std::size_t i = 0;
    // The second load starts m - 1 bytes further on, so the bound keeps its sixteen bytes inside
    // the text. With n = 20 and m = 3 the block at 0 fits (0 + 2 + 16 = 18), the one at 16 does
    // not, and 16 is returned: starts 16 and 17 are left to the caller.
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + m - 1));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, orFirst), isFirst),
                                          _mm_cmpeq_epi8(_mm_or_si128(b, orLast), isLast));
        auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (bits != 0) {
            if (innerMatches(s + i + static_cast<unsigned>(__builtin_ctz(bits)), orMask, is, m)) {
                *found = true;
                return i;
            }
            // Clears the lowest set bit, so the next candidate comes up: 10100 becomes 10000.
            bits &= bits - 1;
        }
    }
    return i;
}

// Only this function is compiled for AVX2, so it may be called only where kHaveAvx2 is true.
__attribute__((target("avx2"))) std::size_t findWide32(const Byte* s, std::size_t n,
                                                       const Byte* orMask, const Byte* is,
                                                       std::size_t m, bool* found) {
    const __m256i orFirst = _mm256_set1_epi8(static_cast<char>(orMask[0]));
    const __m256i isFirst = _mm256_set1_epi8(static_cast<char>(is[0]));
    const __m256i orLast = _mm256_set1_epi8(static_cast<char>(orMask[m - 1]));
    const __m256i isLast = _mm256_set1_epi8(static_cast<char>(is[m - 1]));
    std::size_t i = 0;
    for (; i + m - 1 + 32 <= n; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + m - 1));
        const __m256i hit =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, orFirst), isFirst),
                             _mm256_cmpeq_epi8(_mm256_or_si256(b, orLast), isLast));
        auto bits = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        while (bits != 0) {
            if (innerMatches(s + i + static_cast<unsigned>(__builtin_ctz(bits)), orMask, is, m)) {
                *found = true;
                return i;
            }
            bits &= bits - 1;
        }
    }
    return i;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void TextMatcher::setTerm(const QString& term) {
    // The scan sets the term again after each turn of the message loop; an unchanged one costs
    // just this comparison.
    if (term == m_term)
        return;
    m_term = term;
    m_upper = plat::upperAsciiLetters(term);
    m_ascii = std::all_of(term.begin(), term.end(), [](QChar c) { return c.unicode() < 0x80; });
    m_or.clear();
    m_is.clear();
    if (!m_ascii)
        return;
    for (QChar c : m_upper) {
        const char b = static_cast<char>(c.unicode());
        // A letter gets the mask 0x20, which turns both its cases into the lower one: K (0x4B) and
        // k (0x6B) both give 0x6B. Other bytes get 0 and must match exactly, or [ (0x5B) would
        // also match { (0x7B).
        const bool letter = b >= 'A' && b <= 'Z';
        m_or.push_back(letter ? char(0x20) : char(0));
        m_is.push_back(letter ? plat::lowerAscii(b) : b);
    }
}

bool TextMatcher::foundIn(const data::Field& text) const {
    if (m_upper.isEmpty())
        return false;
    if (m_ascii)
        return foundInBytes(text.blob());
    return foundInText(text.Text());
}

bool TextMatcher::foundInStored(std::string_view bytes,
                                const std::function<QString(std::string_view)>& decode) const {
    if (m_upper.isEmpty())
        return false;
    if (m_ascii)
        return foundInBytes(bytes);
    return foundInText(decode(bytes));
}

bool TextMatcher::foundInBytes(std::string_view bytes) const {
    const std::size_t m = m_is.size();
    const std::size_t n = bytes.size();
    if (m == 0 || n < m)
        return false;
    const auto* s = reinterpret_cast<const Byte*>(bytes.data());
    const auto* orMask = reinterpret_cast<const Byte*>(m_or.data());
    const auto* is = reinterpret_cast<const Byte*>(m_is.data());
    std::size_t i = 0;
#ifdef RUVA_MATCHER_X86
    bool found = false;
    // Texts too short for one block come back with i = 0 and are left wholly to the loop below.
    i = kHaveAvx2 ? findWide32(s, n, orMask, is, m, &found)
                  : findWide16(s, n, orMask, is, m, &found);
    if (found)
        return true;
#endif
    for (; i + m <= n; ++i)
        if (static_cast<Byte>(s[i] | orMask[0]) == is[0] &&
            static_cast<Byte>(s[i + m - 1] | orMask[m - 1]) == is[m - 1] &&
            innerMatches(s + i, orMask, is, m))
            return true;
    return false;
}

bool TextMatcher::foundInText(QStringView text) const {
    const qsizetype m = m_upper.size();
    if (m == 0 || text.size() < m)
        return false;
    const QChar* p = m_upper.constData();
    const QChar* s = text.data();
    // Only A to Z are folded, as in m_upper, so an accented letter matches in its own case only.
    for (qsizetype i = 0; i + m <= text.size(); ++i) {
        qsizetype j = 0;
        while (j < m && upperAZ(s[i + j].unicode()) == p[j].unicode()) ++j;
        if (j == m)
            return true;
    }
    return false;
}

}  // namespace find
