// Window bounds brought onto a screen.
#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace ui {
namespace {

long long overlap(const QRect& a, const QRect& b) {
    const QRect i = a.intersected(b);
    // Widened before multiplying, so the area of a large overlap does not overflow int.
    return i.isEmpty() ? 0 : static_cast<long long>(i.width()) * i.height();
}

// Distance between two rectangles that do not overlap: the gap along each axis, squared.
long long gap(const QRect& a, const QRect& b) {
    // QRect's right() is left + width - 1, so rectangles that merely touch are 1 apart, not 0.
    const long long dx = std::max({0LL, static_cast<long long>(b.left()) - a.right(),
                                   static_cast<long long>(a.left()) - b.right()});
    const long long dy = std::max({0LL, static_cast<long long>(b.top()) - a.bottom(),
                                   static_cast<long long>(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

}  // namespace

QRect fitOntoScreens(const QRect& outer, const QList<QRect>& areas) {
    // Without this return, best would still be null when it is dereferenced below.
    if (areas.isEmpty())
        return outer;
    for (const QRect& a : areas)
        if (a.contains(outer))
            return outer;
    const QRect* best = nullptr;
    long long bestOverlap = 0, bestGap = std::numeric_limits<long long>::max();
    for (const QRect& a : areas) {
        const long long o = overlap(outer, a);
        const long long g = o > 0 ? 0 : gap(outer, a);
        // Any overlap beats any gap: once bestOverlap is above 0, the second test can no longer
        // pass. On a tie the earlier area stays.
        if (o > bestOverlap || (bestOverlap == 0 && o == 0 && g < bestGap)) {
            best = &a;
            bestOverlap = o;
            bestGap = g;
        }
    }
    const QRect& area = *best;
    // The size is cut first, so that the upper limits for left and top below cannot fall under the
    // lower ones, as std::clamp requires.
    const int width = std::clamp(outer.width(), 1, area.width());
    const int height = std::clamp(outer.height(), 1, area.height());
    // With an area from 0 of width 1920, a 400 wide window at 1800 moves to 1520.
    const int left = std::clamp(outer.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(outer.top(), area.top(), area.top() + area.height() - height);
    return QRect(left, top, width, height);
}

QRect fitOntoScreens(const QRect& outer) {
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens()) areas << s->availableGeometry();
    return fitOntoScreens(outer, areas);
}

}  // namespace ui
