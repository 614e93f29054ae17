// Outer window bounds.
#include "FormGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ui {
namespace {

const char* const kKeeperName = "ui_frameKeeper";
// How long a place or size must hold, with the window still normal, to count as its normal one.
constexpr int kSettleMs = 400;

bool isNormal(const QWidget* w) {
    return !(w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

QRect centredOn(const QRect& area, const QSize& size) {
    QRect r(QPoint(), size);
    r.moveCenter(area.center());
    return r;
}

// Lives as a child of the window: holds a request made before the frame was known and applies
// it on the first exposure, with the state wanted after it; keeps the normal bounds.
class FrameKeeper : public QObject {
  public:
    explicit FrameKeeper(QWidget* w) : QObject(w), m_widget(w) {
        setObjectName(QLatin1String(kKeeperName));
        w->installEventFilter(this);
        m_settle.setSingleShot(true);
        m_settle.setInterval(kSettleMs);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            if (isNormal(m_widget) && known)
                normal = m_candidate;
        });
        watchWindow();
    }

    QRect request;
    QRect normal;  // the last normal outer bounds, once there are any
    bool pending = false;
    bool known = false;  // the window has been exposed, so its frame margins are real
    bool centre = false;
    int wantedState = 0;
    QMargins margins;  // the real frame, as it was when the window was last exposed

    void watchWindow() {
        QWindow* win = m_widget->windowHandle();
        if (win && win != m_window) {
            win->installEventFilter(this);
            m_window = win;
        }
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == m_widget) {
            switch (e->type()) {
                case QEvent::Show:
                    watchWindow();
                    break;
                case QEvent::Move:
                case QEvent::Resize:
                    noteBounds();
                    break;
                case QEvent::WindowStateChange:
                    if (!isNormal(m_widget))
                        m_settle.stop();
                    else
                        noteBounds();
                    break;
                default:
                    break;
            }
        } else if (o == m_window && e->type() == QEvent::Expose && m_window->isExposed()) {
            margins = m_window->frameMargins();
            firstExposure();
        }
        return false;
    }

    void apply(const QRect& outer) {
        const QMargins m = frameMargins(m_widget);
        m_widget->setGeometry(outer.marginsRemoved(m));
    }

  private:
    void firstExposure() {
        if (known)
            return;
        known = true;
        if (pending) {
            pending = false;
            apply(request);
            normal = request;
        } else if (centre) {
            centreNow(m_widget);
        }
        centre = false;
        if (wantedState != 0) {
            const int state = wantedState;
            wantedState = 0;
            // After the window manager has taken the bounds just given.
            QTimer::singleShot(0, m_widget, [w = m_widget, state] {
                w->setWindowState(state == 1 ? Qt::WindowMinimized : Qt::WindowMaximized);
            });
        }
    }

    void noteBounds() {
        if (!known || pending || !m_widget->isVisible() || !isNormal(m_widget))
            return;
        m_candidate = m_widget->geometry().marginsAdded(frameMargins(m_widget));
        if (!normal.isValid())
            normal = m_candidate;
        m_settle.start();
    }

  public:
    static void centreNow(QWidget* w) {
        const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!s)
            return;
        const QMargins m = frameMargins(w);
        const QRect outer = centredOn(s->availableGeometry(), w->size().grownBy(m));
        // Placed by its client area: a window shown again has no frame until the window manager
        // gives it one, so a move of the frame would be taken for one of the client area.
        w->setGeometry(QRect(outer.topLeft() + QPoint(m.left(), m.top()), w->size()));
    }

  private:
    QWidget* m_widget;
    QWindow* m_window = nullptr;
    QTimer m_settle;
    QRect m_candidate;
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

bool onScreen(QWidget* w) {
    return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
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
    if (onScreen(w))
        return w->windowHandle()->frameMargins();
    if (k && k->known)
        return k->margins;  // hidden again: the frame it had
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
    if (onScreen(w))
        k->known = true;
    k->pending = !k->known;
    k->request = outer;
    k->apply(outer);
    if (k->pending || isNormal(w))
        k->normal = outer;
}

QRect normalFrameBounds(QWidget* w) {
    FrameKeeper* k = w->isWindow() ? keeperOf(w, false) : nullptr;
    if (!k || (isNormal(w) && !k->pending) || !k->normal.isValid())
        return frameBounds(w);
    return k->normal;
}

void showInState(QWidget* w, int state) {
    FrameKeeper* k = keeperOf(w, true);
    k->watchWindow();
    if (state != 1 && state != 2) {
        w->show();
        return;
    }
    if (onScreen(w) || k->known) {
        w->show();
        w->setWindowState(state == 1 ? Qt::WindowMinimized : Qt::WindowMaximized);
        return;
    }
    k->wantedState = state;
    w->show();
}

void centreOnScreen(QWidget* w) {
    FrameKeeper* k = keeperOf(w, true);
    k->watchWindow();
    if (!k->known && !onScreen(w))
        k->centre = true;
    FrameKeeper::centreNow(w);
}

}  // namespace ui
