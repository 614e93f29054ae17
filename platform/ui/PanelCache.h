// Line-edit panels drawn once and then copied: a style over the application's own that keeps
// what its line-edit panel (background and rounded frame) looks like, per size and state, as a
// picture. Stroking the antialiased frame was most of the cost of repainting a line edit whose
// text changed, and a window full of bound line edits repaints them all at each keystroke of
// quick find.
#pragma once

#include <QProxyStyle>

namespace ui {

class PanelCacheStyle : public QProxyStyle {
  public:
    // base: the style drawn through (the application's, when null); the new style owns it.
    explicit PanelCacheStyle(QStyle* base = nullptr);
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace ui
