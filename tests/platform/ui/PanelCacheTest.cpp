// The line-edit panel copied from a kept picture looks exactly as the style draws it, in every
// state a panel has, at first and when its picture is reused.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFrame>

#include <memory>

#include "platform/ui/PanelCache.h"

namespace {

struct Look {
    const char* name;
    QSize size;
    bool enabled, focused, readOnly, frame;
};

// The panel of a line edit in the given state on a coloured ground, as the style paints it.
QImage paintedBy(QStyle* style, const Look& l) {
    QLineEdit edit;
    edit.setStyle(style);
    edit.resize(l.size);
    edit.setEnabled(l.enabled);
    edit.setReadOnly(l.readOnly);
    edit.setFrame(l.frame);
    QImage image(l.size + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 120, 40));  // a coloured ground shows how the corners blend in
    QPainter p(&image);
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = QRect(QPoint(4, 4), l.size);
    option.lineWidth =
        l.frame ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (l.readOnly)
        option.state |= QStyle::State_ReadOnly;
    if (l.focused)
        option.state |= QStyle::State_HasFocus;
    option.features = QStyleOptionFrame::None;
    style->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, &edit);
    p.end();
    return image;
}

TEST(PanelCache, APanelLooksAsTheStyleDrawsIt) {
    const Look looks[] = {
        {"plain", {121, 21}, true, false, false, true},
        {"focused", {121, 21}, true, true, false, true},
        {"disabled", {121, 21}, false, false, false, true},
        {"read-only", {60, 24}, true, false, true, true},
        {"no frame", {121, 21}, true, false, false, false},
        {"one pixel high", {40, 1}, true, false, false, true},
        {"wide", {417, 21}, true, false, false, true},
    };
    auto* cached = new ui::PanelCacheStyle;  // takes the application's style as its base
    std::unique_ptr<QStyle> owner(cached);
    for (const Look& l : looks) {
        SCOPED_TRACE(l.name);
        const QImage want = paintedBy(cached->baseStyle(), l);
        EXPECT_EQ(paintedBy(cached, l), want) << "first drawn";
        EXPECT_EQ(paintedBy(cached, l), want) << "copied from the kept picture";
    }
}

}  // namespace
