// The line-edit panel's pictures, kept in Qt's pixmap cache.
#include "PanelCache.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOption>

namespace ui {

// The picture reaches this far past the panel's rectangle on every side, where a style may still
// draw (a frame in a very small rectangle does).
constexpr int kMargin = 4;

PanelCacheStyle::PanelCacheStyle(QStyle* base) : QProxyStyle(base) {}

void PanelCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    // Only a plain panel on a painter that draws it as it is (no transformation) is copied.
    if (element != PE_PanelLineEdit || !frame || option->rect.isEmpty() ||
        painter->transform().type() > QTransform::TxTranslate || painter->opacity() != 1.0) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QString key = QStringLiteral("ruva-panel-%1-%2x%3-%4-%5-%6-%7-%8")
                            .arg(reinterpret_cast<quintptr>(baseStyle()))
                            .arg(option->rect.width())
                            .arg(option->rect.height())
                            .arg(static_cast<int>(option->state))
                            .arg(option->palette.cacheKey())
                            .arg(frame->lineWidth)
                            .arg(static_cast<int>(frame->features))
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        const QSize size = option->rect.size() + QSize(2 * kMargin, 2 * kMargin);
        picture = QPixmap(size * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QStyleOptionFrame atOrigin(*frame);
        atOrigin.rect = QRect(QPoint(kMargin, kMargin), option->rect.size());
        QPainter p(&picture);
        p.setFont(painter->font());
        QProxyStyle::drawPrimitive(element, &atOrigin, &p, widget);
        p.end();
        QPixmapCache::insert(key, picture);
    }
    painter->drawPixmap(option->rect.topLeft() - QPoint(kMargin, kMargin), picture);
}

}  // namespace ui
