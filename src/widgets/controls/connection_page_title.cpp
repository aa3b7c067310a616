/*
 * Fits a one-line title to the width it is given and puts a help icon beside it. Text, resize,
 * font and show events all lead to one fitting step, which picks the largest font size that fits
 * and elides only at the smallest. While the label is not visible that step just leaves a pending
 * flag, and the show event picks it up. The row's texts arrive through language callbacks, which
 * hand them to the label and the icon.
 */
#include "widgets/controls/connection_page_title.h"

#include "foundation/my_theme.h"
#include "foundation/language_switch.h"
#include "widgets/controls/language_follow.h"
#include "foundation/translate.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

AutoShrinkLabel::AutoShrinkLabel(const QString &text, int pixelSize, int minPixelSize, QWidget *parent)
    : QLabel(parent), _fullText(text), _pixelSize(pixelSize), _minPixelSize(minPixelSize), _shownPixelSize(pixelSize)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QFont f = font();
    f.setPixelSize(_pixelSize);
    setFont(f);
    setText(text);
}

void AutoShrinkLabel::setFullText(const QString &text)
{
    // The full text is kept apart from the label's own text, which may be an elided copy; fitting
    // and measuring start from this one.
    _fullText = text;
    fit();
    // Not shown yet: the whole text until the first show fits it.
    if (_fitPending && this->text() != text) {
        setText(text);
        setToolTip(QString());
    }
    // The size hint measures the full text, so the layout has to ask again even when the shown
    // text stays the same.
    updateGeometry();
}

QSize AutoShrinkLabel::minimumSizeHint() const
{
    QFont f = font();
    f.setPixelSize(_minPixelSize);
    // A width of 0 lets the layout squeeze the label below its text, which is what makes the
    // shrinking happen; the height is that of the smallest font.
    return {0, QFontMetrics(f).height()};
}

QSize AutoShrinkLabel::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(_pixelSize);
    const QFontMetrics m(f);
    return {m.horizontalAdvance(_fullText) + 2, m.height()};
}

void AutoShrinkLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void AutoShrinkLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // The fit's own setFont also lands here; its size already equals _shownPixelSize, so it does
    // not start another fit. A size set from elsewhere does.
    if (event->type() == QEvent::FontChange && font().pixelSize() != _shownPixelSize)
        fit();
}

void AutoShrinkLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (_fitPending)
        fit();
}

void AutoShrinkLabel::fit()
{
    if (!isVisible()) {
        _fitPending = true;
        return;
    }
    _fitPending = false;
    const int width = contentsRect().width();
    QFont f = font();
    int size = _pixelSize;
    // With sizes 19 and 12 this measures 19 down to 13 and stops at the first that fits. If none
    // does, it ends at 12 unmeasured and the eliding below handles the rest.
    for (; size > _minPixelSize; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(_fullText) <= width)
            break;
    }
    f.setPixelSize(size);
    // Must be set before setFont, because changeEvent compares against it while setFont is still
    // running.
    _shownPixelSize = size;
    if (font() != f)
        setFont(f);
    const QString shown = QFontMetrics(f).elidedText(_fullText, Qt::ElideRight, width);
    if (text() != shown)
        setText(shown);
    // The tooltip carries the whole text only when the label shows a shortened one.
    setToolTip(shown == _fullText ? QString() : _fullText);
}

namespace {

// A small round "?" whose tip shows after the pointer rests 300 ms.
class HelpIcon : public QWidget {
public:
    HelpIcon(const QString &tip, QWidget *parent) : QWidget(parent), _tip(tip)
    {
        setFixedSize(18, 18);
        _timer.setSingleShot(true);
        _timer.setInterval(300);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            if (underMouse())
                QToolTip::showText(QCursor::pos(), _tip, this);
        });
    }

    void setTip(const QString &tip) { _tip = tip; }

protected:
    void enterEvent(QEnterEvent *) override { _timer.start(); }
    void leaveEvent(QEvent *) override
    {
        // A pointer that leaves before the 300 ms are over gets no tip.
        _timer.stop();
        QToolTip::hideText();
    }
    bool event(QEvent *e) override
    {
        // Claimed here, so Qt's own tooltip handling neither runs for the icon nor passes the
        // event on to a parent.
        if (e->type() == QEvent::ToolTip)
            return true;
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.55);
        p.setPen(QPen(c, 1.4));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        QFont f = font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("?"));
    }

private:
    QString _tip;
    QTimer _timer;
};

} // namespace

QWidget *getConnectionPageTitle(WindowContext &window, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("connectionPageTitle"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *title = new AutoShrinkLabel(QString(), 19, 12, row);
    // The callbacks can run after the window's context is gone; the QPointer is then null and the
    // text stays as it was.
    QPointer<WindowContext> guard(&window);
    followLanguage(title, [title, guard] {
        if (guard)
            title->setFullText(translate(*guard, QStringLiteral("Control Remote Desktop")));
    });
    title->setObjectName(QStringLiteral("connectionPageTitleText"));
    layout->addWidget(title, 1);
    auto *help = new HelpIcon(QString(), row);
    followLanguage(help, [help, guard] {
        if (guard)
            help->setTip(translate(*guard, QStringLiteral("id_input_tip")));
    });
    help->setObjectName(QStringLiteral("idInputHelp"));
    layout->addWidget(help, 0, Qt::AlignVCenter);
    return row;
}
