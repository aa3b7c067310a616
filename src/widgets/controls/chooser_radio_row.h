#pragma once

#include "foundation/my_theme.h"
#include "widgets/controls/peer_icons.h"
#include "widgets/controls/popup_menu.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

// A compact radio row of a chooser menu; it takes its own tap, so the menu decides
// itself whether to close.
class ChooserRadioRow : public QWidget {
public:
    ChooserRadioRow(std::optional<PeerIcon> icon, const QString &text, std::function<bool()> selected, std::function<void()> onTap, bool enabled,
                    QWidget *parent = nullptr)
        : QWidget(parent), _icon(icon), _text(text), _selected(std::move(selected)), _onTap(std::move(onTap)), _enabled(enabled)
    {
        setObjectName(QStringLiteral("chooserRow"));
        setFixedSize(icon ? 80 : 150, 36);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    }
    bool isSelected() const { return _selected(); }
    void tap()
    {
        if (_enabled && _onTap)
            _onTap();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = MyTheme::current();
        const QColor c = _enabled ? t.text : t.hint;
        const QColor accent = _enabled ? QColor(0xFF0071FF) : t.hint;
        p.setPen(QPen(_selected() ? accent : c, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 18), 7, 7);
        if (_selected()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QPointF(12, 18), 3.5, 3.5);
        }
        if (_icon) {
            paintPeerIcon(&p, *_icon, QRectF(30, 9, 18, 18), c);
        } else {
            p.setPen(c);
            p.drawText(QRect(28, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, _text);
        }
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (rect().contains(e->position().toPoint()))
            tap();
        // Each row sits in a menu row of its own: every row of the chooser is repainted,
        // so that only the new choice shows its dot.
        for (QWidget *w : window()->findChildren<QWidget *>())
            if (dynamic_cast<ChooserRadioRow *>(w))
                w->update();
        update();
    }

private:
    std::optional<PeerIcon> _icon;
    QString _text;
    std::function<bool()> _selected;
    std::function<void()> _onTap;
    bool _enabled;
};

// The icon of a card layout (grid, tile, list by index).
PeerIcon uiTypeIcon(int type);
// The header row of a chooser menu, which cannot be chosen.
QLabel *chooserMenuHeader(const QString &text);
// Opens a chooser menu at a global point (none: below the owner) in the owner's window.
void openChooser(QWidget *anchorOwner, QPoint globalAnchor, PopupMenuRoute::ItemsBuilder build);
