#pragma once

// The private pieces of the remote toolbar: its colours, icons, the square icon button of the
// row, and the rows of its drop-down menus.

#include "models/session/toolbar_menus.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <functional>

class Session;
class QMenu;
class QToolButton;
class QWidget;

namespace remote_toolbar_parts {

// The toolbar's colours.
inline const QColor kBlue(0x00, 0x71, 0xFF);
inline const QColor kHoverBlue(0x00, 0x5C, 0xD1);
inline const QColor kInactive(0x5F, 0x64, 0x74);
inline const QColor kHoverInactive(0x4A, 0x4E, 0x5C);
inline const QColor kRedAccent(0xFF, 0x52, 0x52);
inline const QColor kRed(0xE5, 0x39, 0x35);
inline constexpr int kHandleHeight = 20;
// Between the toolbar and a floating window opened from it.
inline constexpr int kChatWindowGap = 8;

// A vector asset drawn size x size in one colour.
QPixmap tintedSvg(const QString &asset, QSize size, const QColor &color, qreal dpr);

// Small glyphs of the drag handle.
enum class Glyph { grip, fullscreen, exitFullscreen, minus, chevronUp, chevronDown, monitor, pencil, settings };

QIcon glyphIcon(Glyph g, const QColor &color, int px = 20);

// A square icon button of the toolbar row: a rounded box of radius 8 in its colour (a deeper
// one while hovered) with a white icon, inside margins.
class IconButton : public QAbstractButton {
public:
    IconButton(QWidget *parent, const QString &name, const QString &tooltip, QColor color, QColor hover, int width = 32, int hMargin = 2,
               int vMargin = 6)
        : QAbstractButton(parent), _color(color), _hover(hover), _width(width), _hMargin(hMargin), _vMargin(vMargin)
    {
        setObjectName(name);
        setToolTip(tooltip);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // A click leaves the keyboard with the session's picture (a key on a button is lost).
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(_width + 2 * _hMargin, 32 + 2 * _vMargin);
    }
    void setAsset(const QString &asset) { _asset = asset; }
    // An icon painted by the caller takes precedence over the asset.
    void setPainter(std::function<void(QPainter &, QRectF)> painter) { _painter = std::move(painter); }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QRectF box(_hMargin, _vMargin, _width, 32);
        // Everything is drawn inside the box. A paint that does not reach it (with a pixel
        // around for the blending of a fractional scale) draws nothing: each frame of the
        // picture under the toolbar repaints the row's see-through border, which runs over
        // the buttons' margins only.
        if (!event->region().intersects(box.toAlignedRect().adjusted(-1, -1, 1, 1)))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush((underMouse() && isEnabled()) ? _hover : _color);
        p.drawRoundedRect(box, 8, 8);
        if (_painter)
            _painter(p, box);
        else if (!_asset.isEmpty())
            p.drawPixmap(box.topLeft(), tintedSvg(_asset, QSize(32, 32), Qt::white, devicePixelRatioF()));
    }
    void enterEvent(QEnterEvent *e) override
    {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent *e) override
    {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    QColor _color;
    QColor _hover;
    QString _asset;
    std::function<void(QPainter &, QRectF)> _painter;
    int _width;
    int _hMargin;
    int _vMargin;
};

// A display's button: the screen asset with the display's number (from 1) on it.
void paintNumberedScreen(QPainter &p, const QRectF &box, int index, bool active);

QToolButton *flatButton(QWidget *parent, const QString &name, const QString &tooltip, const QIcon &icon);

// Before every drop-down action the session's last pointer position goes to the peer again.
void dismissStep(const QPointer<Session> &session);

// The rows of the drop-downs: an action entry, a tick box, a group of radio rows; and an empty
// drop-down in the toolbar's look.
void addText(QMenu *menu, const TTextMenu &m, const QPointer<Session> &session);
void addToggle(QMenu *menu, const TToggleMenu &m, const QPointer<Session> &session);
void addRadios(QMenu *menu, const QList<TRadioMenu> &list, const QPointer<Session> &session);
QMenu *newMenu(QWidget *parent, const QString &name);

} // namespace remote_toolbar_parts
