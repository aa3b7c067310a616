/*
 * Draws the remote toolbar's icons and turns menu descriptions into live rows of a QMenu. A
 * drop-down starts as an empty styled menu from newMenu, and addText, addToggle and addRadios then
 * append to it in call order. The descriptions are only borrowed during those calls, so the click
 * handlers keep copies of the callbacks and values they need. A chosen row with a callback goes
 * through dismissStep first and runs the callback second. Icons come either from one-colour assets
 * kept in QPixmapCache or from glyphs painted with lines on each call.
 */
#include "widgets/session/remote_toolbar_parts.h"

#include "foundation/my_theme.h"
#include "foundation/platform_image.h"
#include "models/session/input_model.h"
#include "models/session/session.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QToolButton>
#include <QWidgetAction>

namespace remote_toolbar_parts {

namespace {

// A row of a drop-down with a small button after its label.
class TrailingRow : public QWidget {
public:
    TrailingRow(const QString &label, const QIcon &icon, std::function<void()> onRow, std::function<void()> onTrailing, QWidget *parent)
        : QWidget(parent), _onRow(std::move(onRow))
    {
        auto *h = new QHBoxLayout(this);
        // The left margin of 28 equals the left padding of QMenu::item in newMenu's style sheet,
        // so this label lines up with those of ordinary entries.
        h->setContentsMargins(28, 2, 6, 2);
        auto *text = new QLabel(label, this);
        // Plain text keeps a label that happens to contain markup characters from being rendered
        // as rich text.
        text->setTextFormat(Qt::PlainText);
        h->addWidget(text, 1);
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("trailingButton"));
        b->setIcon(icon);
        b->setIconSize(QSize(14, 14));
        b->setAutoRaise(true);
        // The button handles its own left clicks, so they don't reach the row's mouseReleaseEvent
        // and onRow does not run as well.
        QObject::connect(b, &QToolButton::clicked, this, [onTrailing = std::move(onTrailing)] {
            if (onTrailing)
                onTrailing();
        });
        h->addWidget(b);
        // Makes Qt repaint the row when the pointer enters or leaves; paintEvent relies on that to
        // show and remove the highlight.
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(28);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The row still receives the release after the pointer was dragged off it, so the position
        // test lets the user cancel a press by moving away.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
            // A QWidgetAction's widget does not close its menu when clicked, so the row does it.
            // With WA_DeleteOnClose the deletion is only scheduled, which leaves this row and
            // _onRow alive for the call below.
            if (auto *menu = qobject_cast<QMenu *>(parentWidget()))
                menu->close();
            if (_onRow)
                _onRow();
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse())
            return;
        QPainter p(this);
        p.fillRect(rect(), palette().highlight().color().lighter(170));
    }

private:
    std::function<void()> _onRow;
};

} // namespace

// A vector asset drawn size x size in one colour.
QPixmap tintedSvg(const QString &asset, QSize size, const QColor &color, qreal dpr)
{
    // Buttons repaint with every frame beneath the toolbar: render each asset once.
    const QString key = QStringLiteral("tintedSvg:%1:%2x%3:%4:%5").arg(asset).arg(size.width()).arg(size.height()).arg(color.rgba()).arg(dpr);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The image holds device pixels while painting stays in logical units: a 32x32 size at ratio
    // 1.5 gives 48x48 pixels, still addressed as 0 to 32.
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.drawImage(QRectF(QPointF(0, 0), size), readSvg(QStringLiteral(":/") + asset, img.size()));
    // SourceIn keeps the alpha of what is already drawn and takes the colour from the fill, so the
    // shape stays and its own colours are lost.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), size), color);
    p.end();
    cached = QPixmap::fromImage(img);
    QPixmapCache::insert(key, cached);
    return cached;
}

QIcon glyphIcon(Glyph g, const QColor &color, int px)
{
    // Twice the pixels at ratio 2 keeps the glyph sharp on dense screens. The shapes below use a
    // 20x20 grid that is scaled to px: for 14 the scale is 0.7 and the 1.8 pen becomes 1.26 wide.
    QPixmap pm(px * 2, px * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const double s = px / 20.0;
    p.scale(s, s);
    switch (g) {
    case Glyph::grip:
        // The dots are filled without an outline, unlike the other glyphs, which are strokes with
        // no brush. They land at x 7.5 and 12.5, y 5, 10 and 15.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c)
                p.drawEllipse(QPointF(7.5 + c * 5, 5 + r * 5), 1.4, 1.4);
        break;
    case Glyph::fullscreen:
        p.drawPolyline(QPolygonF{{4, 8}, {4, 4}, {8, 4}});
        p.drawPolyline(QPolygonF{{12, 4}, {16, 4}, {16, 8}});
        p.drawPolyline(QPolygonF{{16, 12}, {16, 16}, {12, 16}});
        p.drawPolyline(QPolygonF{{8, 16}, {4, 16}, {4, 12}});
        break;
    case Glyph::exitFullscreen:
        p.drawPolyline(QPolygonF{{4, 8}, {8, 8}, {8, 4}});
        p.drawPolyline(QPolygonF{{12, 4}, {12, 8}, {16, 8}});
        p.drawPolyline(QPolygonF{{16, 12}, {12, 12}, {12, 16}});
        p.drawPolyline(QPolygonF{{8, 16}, {8, 12}, {4, 12}});
        break;
    case Glyph::minus:
        p.drawLine(QPointF(5, 10), QPointF(15, 10));
        break;
    case Glyph::chevronUp:
        p.drawPolyline(QPolygonF{{5, 12.5}, {10, 7.5}, {15, 12.5}});
        break;
    case Glyph::chevronDown:
        p.drawPolyline(QPolygonF{{5, 7.5}, {10, 12.5}, {15, 7.5}});
        break;
    case Glyph::monitor:
        p.drawRoundedRect(QRectF(2.5, 3.5, 15, 10), 1.2, 1.2);
        p.drawLine(QPointF(7, 17), QPointF(13, 17));
        p.drawLine(QPointF(10, 13.5), QPointF(10, 17));
        break;
    case Glyph::pencil:
        p.drawPolygon(QPolygonF{{4, 16}, {5, 12}, {13, 4}, {16, 7}, {8, 15}});
        break;
    case Glyph::settings:
        p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
        p.drawEllipse(QPointF(10, 10), 6, 6);
        break;
    }
    p.end();
    return QIcon(pm);
}

// A display's button: the screen asset with the display's number (from 1) on it.
void paintNumberedScreen(QPainter &p, const QRectF &box, int index, bool active)
{
    p.drawPixmap(box.topLeft(), tintedSvg(QStringLiteral("assets/screen.svg"), QSize(32, 32), Qt::white, 2));
    QFont f = p.font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(active ? kBlue : kInactive);
    // Index 0 reads "1". The box is moved up by 2 to centre the number higher than the middle of
    // the button.
    p.drawText(box.adjusted(0, -2, 0, -2), Qt::AlignCenter, QString::number(index + 1));
}

QToolButton *flatButton(QWidget *parent, const QString &name, const QString &tooltip, const QIcon &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard with the session's picture (a key on a button is lost).
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0 2px;}"
                                    "QToolButton:hover{background:rgba(0,113,255,0.12);border-radius:3px;}"));
    return b;
}

// Before every drop-down action the session's last pointer position goes to the peer again.
void dismissStep(const QPointer<Session> &session)
{
    // The pointer is null once the session is destroyed. Only the refresh is skipped then; the
    // caller goes on to its action.
    if (session)
        session->inputModel()->refreshMousePos();
}

void addText(QMenu *menu, const TTextMenu &m, const QPointer<Session> &session)
{
    if (m.divider) {
        menu->addSeparator();
        return;
    }
    if (m.trailingPressed) {
        auto *wa = new QWidgetAction(menu);
        auto onRow = m.onPressed;
        // Any trailingIcon other than "settings" shows the pencil.
        auto *row = new TrailingRow(
            m.label, glyphIcon(m.trailingIcon == QLatin1String("settings") ? Glyph::settings : Glyph::pencil, QColor(0x5F, 0x64, 0x74), 14),
            [session, onRow] {
                dismissStep(session);
                if (onRow)
                    onRow();
            },
            m.trailingPressed, menu);
        row->setObjectName(QStringLiteral("row:") + m.key);
        // The action takes ownership of the row, so the two are deleted together.
        wa->setDefaultWidget(row);
        wa->setObjectName(m.key);
        menu->addAction(wa);
        return;
    }
    auto *a = menu->addAction(m.label);
    a->setObjectName(m.key);
    a->setEnabled(m.enabled());
    if (m.trailingIcon == QLatin1String("settings"))
        a->setIcon(glyphIcon(Glyph::settings, QColor(0x5F, 0x64, 0x74), 14));
    auto action = m.onPressed;
    // With the action itself as context, the connection ends when the menu deletes the action.
    QObject::connect(a, &QAction::triggered, a, [session, action] {
        if (!action)
            return;
        dismissStep(session);
        action();
    });
    if (m.subscribe) {
        auto labelOf = m.labelOf;
        auto enabledOf = m.enabledOf;
        auto hasAction = bool(m.onPressed);
        // The callback holds a plain pointer to the action, so it must not be called after the
        // action is gone.
        m.subscribe(a, [a, labelOf, enabledOf, hasAction] {
            if (labelOf)
                a->setText(labelOf());
            // An entry without a callback stays disabled whatever enabledOf says; one with a
            // callback but no enabledOf is enabled.
            a->setEnabled(hasAction && (!enabledOf || enabledOf()));
        });
    }
}

void addToggle(QMenu *menu, const TToggleMenu &m, const QPointer<Session> &session)
{
    auto *a = menu->addAction(m.label);
    a->setObjectName(m.key);
    a->setCheckable(true);
    // A missing value is shown as unticked.
    a->setChecked(m.value.value_or(false));
    a->setEnabled(m.enabled());
    auto onChanged = m.onChanged;
    const std::optional<bool> value = m.value;
    QObject::connect(a, &QAction::triggered, a, [session, onChanged, value] {
        if (!onChanged)
            return;
        dismissStep(session);
        // The new state comes from the value captured at filling, not from the action's tick: true
        // sends false, false or missing sends true. A second trigger of the same action would send
        // the same state again.
        onChanged(value ? std::optional<bool>(!*value) : std::optional<bool>(true));
    });
    if (m.subscribe) {
        auto enabledOf = m.enabledOf;
        const bool has = bool(m.onChanged);
        m.subscribe(a, [a, enabledOf, has] { a->setEnabled(has && (!enabledOf || enabledOf())); });
    }
}

void addRadios(QMenu *menu, const QList<TRadioMenu> &list, const QPointer<Session> &session)
{
    auto *group = new QActionGroup(menu);
    // Ticking one row unticks the others, and the ticked row can be unticked too. Membership in
    // such a group also makes the style sheet's exclusive indicator rules apply, which draw the
    // rows round.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const TRadioMenu &m : list) {
        auto *a = menu->addAction(m.label);
        a->setObjectName(m.key);
        a->setCheckable(true);
        a->setChecked(m.selected());
        a->setEnabled(m.enabled());
        group->addAction(a);
        auto onChanged = m.onChanged;
        const QString value = m.value;
        // Connected to triggered, which setChecked does not emit, so setting the initial tick
        // never reports a change. Clicking the row already ticked does report its value again.
        QObject::connect(a, &QAction::triggered, a, [session, onChanged, value] {
            if (!onChanged)
                return;
            dismissStep(session);
            onChanged(value);
        });
    }
}

QMenu *newMenu(QWidget *parent, const QString &name)
{
    auto *m = new QMenu(parent);
    m->setObjectName(name);
    // The menu deletes itself when closed, so callers must not keep its pointer beyond that and
    // need a new menu for each opening.
    m->setAttribute(Qt::WA_DeleteOnClose);
    // QMenu hides its actions' tooltips unless told otherwise.
    m->setToolTipsVisible(true);
    const ColorThemeExtension &c = MyTheme::color();
    // HexArgb keeps the alpha of the two theme colours, which a plain name() would drop.
    m->setStyleSheet(QStringLiteral("QMenu{border:1px solid %1;padding:12px 4px;}"
                                    "QMenu::item{padding:6px 24px 6px 28px;min-height:20px;}"
                                    "QMenu::separator{height:1px;background:%2;margin:4px 8px;}"
                                    // One look for every indicator: check boxes square, radio rows
                                    // round, ticked ones filled with the toolbar's blue.
                                    "QMenu::indicator{width:12px;height:12px;left:8px;}"
                                    "QMenu::indicator:non-exclusive:unchecked{border:1px solid #8a8f9c;border-radius:2px;background:transparent;}"
                                    "QMenu::indicator:non-exclusive:checked{border:1px solid %3;border-radius:2px;background:%3;"
                                    "image:url(:/assets/check.svg);}"
                                    "QMenu::indicator:exclusive:unchecked{border:1px solid #8a8f9c;border-radius:7px;background:transparent;}"
                                    "QMenu::indicator:exclusive:checked{border:1px solid %3;border-radius:7px;background:transparent;"
                                    "image:url(:/assets/radio_dot.svg);}")
                         .arg(c.toolbarBorder.name(QColor::HexArgb), c.divider.name(QColor::HexArgb), kBlue.name()));
    return m;
}

} // namespace remote_toolbar_parts
