/*
 * Draws a toast as a rounded label that is a child of the window's root overlay. The presenter
 * creates one label per call and schedules its deletion, while the label places, raises and shows
 * itself during construction. From then on an event filter on the overlay makes it follow resizes
 * and rise above widgets added later.
 */
#include "widgets/dialogs/toast_entry.h"
#include "foundation/language_switch.h"

#include "foundation/toast.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/window_context.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {

class ToastEntry : public QLabel {
public:
    ToastEntry(const QString &text, QWidget *overlay, QColor background = {}) : QLabel(text, overlay), _overlay(overlay), _background(background)
    {
        setObjectName(QStringLiteral("toast"));
        // Placed for its text when shown; it is gone before a language switch could matter.
        keepTextOnLanguageSwitch(this);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setFont(MyTheme::font(18, QFont::Light));
        setContentsMargins(24, 12, 24, 12);
        applyColors();
        QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] { applyColors(); });
        overlay->installEventFilter(this);
        place();
        raise();
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _overlay && event->type() == QEvent::Resize)
            place();
        // The raise waits for the event loop because the new child is still being added when this
        // event arrives. A toast deleted in the meantime cancels the call.
        if (watched == _overlay && event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
        return false;
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(rect()), 20, 20);
        painter.fillPath(bubble, _background.isValid() ? _background : MyTheme::color().toastBackground);
        // The label opens its own painter on the same widget, so this one must end first. The text
        // then lands on top of the bubble.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    void applyColors()
    {
        // A given background gets white text, otherwise both colours come from the theme. The
        // bubble colour is read at paint time, so a repaint is enough for it.
        QPalette p = palette();
        p.setColor(QPalette::WindowText, _background.isValid() ? QColor(Qt::white) : MyTheme::color().toastText);
        setPalette(p);
        update();
    }
    // Centres the toast and leaves a tenth of the free height below it: an overlay 800 high and a
    // toast 50 high give y = 675.
    void place()
    {
        if (!_overlay)
            return;
        const int maxWidth = std::max(120, _overlay->width() - 48);
        setMaximumWidth(maxWidth);
        const QSize hint = sizeHint().boundedTo(QSize(maxWidth, QWIDGETSIZE_MAX));
        // The height must be asked for the final width, since wrapped text grows taller as it
        // narrows.
        const int h = heightForWidth(hint.width()) > 0 ? heightForWidth(hint.width()) : hint.height();
        const int x = (_overlay->width() - hint.width()) / 2;
        // Vertical alignment 0.8 on a scale from -1 (top) to 1 (bottom).
        const int y = int((_overlay->height() - h) * 0.9);
        setGeometry(x, y, hint.width(), h);
    }

    QPointer<QWidget> _overlay;
    QColor _background;
};

} // namespace

WindowServices::ToastPresenter widgetToastPresenter()
{
    return [](WindowContext &context, const QString &text, const QColor &background, int ms) {
        // Without an overlay widget the toast is silently dropped.
        QWidget *overlay = qobject_cast<QWidget *>(context.rootOverlay().overlay());
        if (!overlay)
            return;
        auto *toast = new ToastEntry(text, overlay, background);
        // The toast is also the timer's context, so if the overlay is destroyed first and takes
        // its child along, the callback never runs.
        QTimer::singleShot(ms, toast, [toast] { toast->deleteLater(); });
    };
}
