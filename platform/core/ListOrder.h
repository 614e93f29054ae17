// The order of a sorted list of texts (the description list, and what lists it elsewhere):
// letter case ignored first, character by character, then the texts as they are, so that
// equal-looking texts keep a fixed order.
#pragma once

#include <QString>

#include <algorithm>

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

}  // namespace plat
