// Outer window bounds.
#include "FormGeometry.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWidget>
#include <QWindow>

namespace ui {
namespace {

const char* const kKeeperName = "ui_frameKeeper";

// Lives as a child of the window: holds a request made before the frame was known, and applies
// it on the first exposure.
class FrameKeeper : public QObject {
  public:
    explicit FrameKeeper(QWidget* w) : QObject(w), m_widget(w) {
        setObjectName(QLatin1String(kKeeperName));
        w->installEventFilter(this);
        watchWindow();
    }

    QRect request;
    bool pending = false;
    bool known = false;  // the window has been exposed, so its frame margins are real

    void watchWindow() {
        QWindow* win = m_widget->windowHandle();
        if (win && win != m_window) {
            win->installEventFilter(this);
            m_window = win;
        }
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_widget && e->type() == QEvent::Show) {
            watchWindow();
        } else if (o == m_window && e->type() == QEvent::Expose && m_window->isExposed()) {
            known = true;
            if (pending) {
                pending = false;
                apply(request);
            }
        }
        return false;
    }

    void apply(const QRect& outer) {
        const QMargins m = frameMargins(m_widget);
        m_widget->setGeometry(outer.marginsRemoved(m));
    }

  private:
    QWidget* m_widget;
    QWindow* m_window = nullptr;
};

FrameKeeper* keeperOf(QWidget* w, bool create) {
    auto* k = static_cast<FrameKeeper*>(
        w->findChild<QObject*>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly));
    if (!k && create)
        k = new FrameKeeper(w);
    return k;
}

bool isFramedWindow(QWidget* w) {
    return w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip &&
           !w->testAttribute(Qt::WA_DontShowOnScreen) &&
           !(w->windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace

QMargins estimatedFrameMargins(QWidget* w) {
    if (!isFramedWindow(w))
        return {};
    QStyleOptionTitleBar opt;
    opt.initFrom(w);
    opt.titleBarFlags = w->windowFlags();
    const int caption = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, w);
    const int border = w->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, w);
    return QMargins(border, caption + border, border, border);
}

QMargins frameMargins(QWidget* w) {
    if (!isFramedWindow(w))
        return {};
    FrameKeeper* k = keeperOf(w, false);
    const bool known =
        (k && k->known) || (w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed());
    if (known && w->windowHandle())
        return w->windowHandle()->frameMargins();
    return estimatedFrameMargins(w);
}

QRect frameBounds(QWidget* w) {
    if (!w->isWindow())
        return w->geometry();
    if (FrameKeeper* k = keeperOf(w, false); k && k->pending)
        return k->request;
    return w->geometry().marginsAdded(frameMargins(w));
}

int frameLeft(QWidget* w) {
    return frameBounds(w).left();
}
int frameTop(QWidget* w) {
    return frameBounds(w).top();
}
int frameWidth(QWidget* w) {
    return frameBounds(w).width();
}
int frameHeight(QWidget* w) {
    return frameBounds(w).height();
}

void setFrameBounds(QWidget* w, int left, int top, int width, int height) {
    const QRect outer(left, top, width, height);
    if (!w->isWindow()) {
        w->setGeometry(outer);
        return;
    }
    FrameKeeper* k = keeperOf(w, true);
    k->watchWindow();
    if (w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed())
        k->known = true;
    k->pending = !k->known;
    k->request = outer;
    k->apply(outer);
}

}  // namespace ui
