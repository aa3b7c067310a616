/*
 * Builds and runs the bar at the top of a remote session: a row of icon buttons, a drag handle
 * under it and the menus the buttons open. Changes in the session, the pin and show flags, the
 * current display or full screen lead to rebuildRow or rebuildHandle, which replace their widgets
 * and end in relayout. openMenu creates a menu, lets a fill method add its entries and pops it up.
 * Some fill methods wait for answers, so they check guarded pointers before they go on. Actions
 * reach the peer through the session's bindings or through hooks.
 */
#include "desktop/widgets/remote_toolbar.h"
#include "common/widgets/audio_input.h"

#include "native/multi_window_facility.h"
#include "common/connect.h"
#include "common/msg_box.h"
#include "common/overlay_dialog_manager.h"
#include "common/widgets/audit_dialog.h"
#include "common/widgets/custom_image_quality_dialog.h"
#include "common/widgets/os_account_dialog.h"
#include "common/widgets/os_password_dialog.h"
#include "common/widgets/restart_remote_device_dialog.h"
#include "common/widgets/session_state_dialogs.h"
#include "common/widgets/switch_sides_dialog.h"
#include "common/my_theme.h"
#include "common/shared_state.h"
#include "common/translate.h"
#include "common/window_context.h"
#include "common/window_helpers.h"
#include "desktop/widgets/remote_toolbar_state.h"
#include "desktop/widgets/toolbar_shadow.h"
#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/model.h"
#include "common/native_model.h"
#include "models/quality_monitor_model.h"
#include "common/state_model.h"
#include "tessavon_impl.h"
#include "utils/debug_log.h"
#include "utils/detached_task.h"
#include "common/multi_window_manager.h"

#include <QAbstractButton>
#include <QActionEvent>
#include <QActionGroup>
#include <QRadioButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScreen>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "plugin/plugin_items.h"

// The toolbar's icons live in the interface library; a static library registers them itself.
static void registerToolbarAssets()
{
    // The static local makes the registration run once, with the first toolbar. Q_INIT_RESOURCE
    // does not work inside a namespace, so this function has to stay outside the anonymous one
    // below.
    static const bool done = [] {
        Q_INIT_RESOURCE(toolbar_assets);
        return true;
    }();
    (void)done;
}

namespace {

// The toolbar's colours.
const QColor kBlue(0x00, 0x71, 0xFF);
const QColor kHoverBlue(0x00, 0x5C, 0xD1);
const QColor kInactive(0x5F, 0x64, 0x74);
const QColor kHoverInactive(0x4A, 0x4E, 0x5C);
const QColor kRedAccent(0xFF, 0x52, 0x52);
const QColor kRed(0xE5, 0x39, 0x35);
// Height of the handle strip in pixels. It is added to the row's height in both sizeHint and
// relayout, so the strip stays when the row is hidden.
constexpr int kHandleHeight = 20;
// Between the toolbar and a floating window opened from it.
constexpr int kChatWindowGap = 8;

// A vector asset drawn size x size in one colour.
QPixmap tintedSvg(const QString &asset, QSize size, const QColor &color, qreal dpr)
{
    // Buttons repaint with every frame beneath the toolbar: render each asset once.
    const QString key = QStringLiteral("tintedSvg:%1:%2x%3:%4:%5").arg(asset).arg(size.width()).arg(size.height()).arg(color.rgba()).arg(dpr);
    // The key holds the asset, the size, the colour and the pixel ratio. A new parameter that
    // changes the picture must go into the key too, or a wrong cached pixmap would be returned.
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The image is sized in device pixels and then told its ratio, so the painter below can work
    // in logical units. A 32x32 icon at ratio 2 becomes a 64x64 image.
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/") + asset);
    QPainter p(&img);
    renderer.render(&p, QRectF(QPointF(0, 0), size));
    // SourceIn keeps the alpha that is already in the image and replaces its colour. The asset
    // therefore supplies just the shape, and its own colours do not matter.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), size), color);
    // Painting has to end before the image is turned into a pixmap.
    p.end();
    cached = QPixmap::fromImage(img);
    QPixmapCache::insert(key, cached);
    return cached;
}

// Small glyphs of the drag handle.
enum class Glyph { grip, fullscreen, exitFullscreen, minus, chevronUp, chevronDown, monitor, pencil, settings };

// The shapes below are written for a 20x20 grid and scaled to px, pen width included. With px 14
// the pixmap is 28x28 at ratio 2 and the scale is 0.7, so the 1.8 pen becomes 1.26.
QIcon glyphIcon(Glyph g, const QColor &color, int px = 20)
{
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
        // The grip is made of filled dots, unlike the other glyphs, which are stroked. Two columns
        // at x 7.5 and 12.5 and three rows at y 5, 10 and 15 give six dots.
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

// A square icon button of the toolbar row: a rounded box of radius 8 in its colour (a deeper
// one while hovered) with a white icon, inside margins.
class IconButton : public QAbstractButton {
public:
    // The fixed size is the coloured box plus its margins; the box is 32 high whatever the width.
    // With the default values the widget is 36 wide and 44 high.
    IconButton(QWidget *parent, const QString &name, const QString &tooltip, QColor color, QColor hover, int width = 32, int hMargin = 2,
               int vMargin = 6)
        : QAbstractButton(parent), _color(color), _hover(hover), _width(width), _hMargin(hMargin), _vMargin(vMargin)
    {
        setObjectName(name);
        setToolTip(tooltip);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(_width + 2 * _hMargin, 32 + 2 * _vMargin);
    }
    void setAsset(const QString &asset) { _asset = asset; }
    // An icon painted by the caller takes precedence over the asset.
    void setPainter(std::function<void(QPainter &, QRectF)> painter) { _painter = std::move(painter); }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(_hMargin, _vMargin, _width, 32);
        p.setPen(Qt::NoPen);
        // The hover state is read at paint time and not stored, which is why the enter and leave
        // handlers must ask for a repaint. A disabled button keeps its normal colour.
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
void paintNumberedScreen(QPainter &p, const QRectF &box, int index, bool active)
{
    p.drawPixmap(box.topLeft(), tintedSvg(QStringLiteral("assets/screen.svg"), QSize(32, 32), Qt::white, 2));
    QFont f = p.font();
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    p.setFont(f);
    // The digits take the same colour as the button's box at rest, so they look cut out of the
    // white screen.
    p.setPen(active ? kBlue : kInactive);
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
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0 2px;}"
                                    "QToolButton:hover{background:rgba(0,113,255,0.12);border-radius:3px;}"));
    return b;
}

// Before every drop-down action the session's last pointer position goes to the peer again.
void dismissStep(const QPointer<FFI> &ffi)
{
    if (ffi)
        ffi->inputModel()->refreshMousePos();
}

// A row of a drop-down with a small button after its label.
class TrailingRow : public QWidget {
public:
    // The row's action is kept for mouseReleaseEvent, and the small button's action lives in its
    // connection. The tool button takes its own mouse events, so pressing it does not run the
    // row's action as well. The plain-text label lets them through to the row.
    TrailingRow(const QString &label, const QIcon &icon, std::function<void()> onRow, std::function<void()> onTrailing, QWidget *parent)
        : QWidget(parent), _onRow(std::move(onRow))
    {
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(28, 2, 6, 2);
        auto *text = new QLabel(label, this);
        text->setTextFormat(Qt::PlainText);
        h->addWidget(text, 1);
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("trailingButton"));
        b->setIcon(icon);
        b->setIconSize(QSize(14, 14));
        b->setAutoRaise(true);
        QObject::connect(b, &QToolButton::clicked, this, [onTrailing = std::move(onTrailing)] {
            if (onTrailing)
                onTrailing();
        });
        h->addWidget(b);
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(28);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release must land inside the row, so a press can be taken back by dragging away
        // before letting go.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
            // The menu is closed before the action runs. With delete-on-close Qt deletes it later
            // from the event loop, so this row and its action are still there for the next step.
            if (auto *menu = qobject_cast<QMenu *>(parentWidget()))
                menu->close();
            if (_onRow)
                _onRow();
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        // Without the pointer over it the row paints nothing, and the menu's own background shows.
        if (!underMouse())
            return;
        QPainter p(this);
        p.fillRect(rect(), palette().highlight().color().lighter(170));
    }

private:
    std::function<void()> _onRow;
};

// Turns one description into one of three things, tested in this order: a separator, a row with a
// small button at its end, or a plain action. A divider ignores the remaining fields, and the row
// form returns before the subscription at the end.
void addText(QMenu *menu, const TTextMenu &m, const QPointer<FFI> &ffi)
{
    if (m.divider) {
        menu->addSeparator();
        return;
    }
    if (m.trailingPressed) {
        auto *wa = new QWidgetAction(menu);
        auto onRow = m.onPressed;
        auto *row = new TrailingRow(
            m.label, glyphIcon(m.trailingIcon == QLatin1String("settings") ? Glyph::settings : Glyph::pencil, QColor(0x5F, 0x64, 0x74), 14),
            [ffi, onRow] {
                dismissStep(ffi);
                if (onRow)
                    onRow();
            },
            m.trailingPressed, menu);
        // The action gets the bare key and the row widget the key with a prefix, so the two can be
        // looked up apart.
        row->setObjectName(QStringLiteral("row:") + m.key);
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
    QObject::connect(a, &QAction::triggered, a, [ffi, action] {
        // An entry without an action returns before dismissStep, so it sends nothing to the peer
        // either.
        if (!action)
            return;
        dismissStep(ffi);
        action();
    });
    if (m.subscribe) {
        // The parts are copied because m refers to the caller's list, which may be gone by the
        // time a change is reported.
        auto labelOf = m.labelOf;
        auto enabledOf = m.enabledOf;
        auto hasAction = bool(m.onPressed);
        m.subscribe(a, [a, labelOf, enabledOf, hasAction] {
            if (labelOf)
                a->setText(labelOf());
            // Same rule after each change: there must be an action, and enabledOf, if given, must
            // agree. An entry with no action stays disabled whatever enabledOf says.
            a->setEnabled(hasAction && (!enabledOf || enabledOf()));
        });
    }
}

void addToggle(QMenu *menu, const TToggleMenu &m, const QPointer<FFI> &ffi)
{
    auto *a = menu->addAction(m.label);
    a->setObjectName(m.key);
    a->setCheckable(true);
    // A value that is not known is shown as unticked.
    a->setChecked(m.value.value_or(false));
    a->setEnabled(m.enabled());
    auto onChanged = m.onChanged;
    // The new value is worked out from the value the menu was built with, not from the QAction,
    // whose tick Qt has already flipped when triggered arrives. A value of false sends true, true
    // sends false, and an unknown one sends true.
    const std::optional<bool> value = m.value;
    QObject::connect(a, &QAction::triggered, a, [ffi, onChanged, value] {
        if (!onChanged)
            return;
        dismissStep(ffi);
        onChanged(value ? std::optional<bool>(!*value) : std::optional<bool>(true));
    });
    if (m.subscribe) {
        auto enabledOf = m.enabledOf;
        const bool has = bool(m.onChanged);
        m.subscribe(a, [a, enabledOf, has] { a->setEnabled(has && (!enabledOf || enabledOf())); });
    }
}

void addRadios(QMenu *menu, const QList<TRadioMenu> &list, const QPointer<FFI> &ffi)
{
    auto *group = new QActionGroup(menu);
    // At most one row is ticked, and none may be, which is needed when the current value matches
    // no row. Clicking the ticked row unticks it and still triggers, so onChanged then gets that
    // row's value again.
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
        QObject::connect(a, &QAction::triggered, a, [ffi, onChanged, value] {
            if (!onChanged)
                return;
            dismissStep(ffi);
            onChanged(value);
        });
    }
}

QMenu *newMenu(QWidget *parent, const QString &name)
{
    auto *m = new QMenu(parent);
    m->setObjectName(name);
    // A menu lives for one opening and is built again the next time, so its entries start from the
    // current state. Whoever keeps a pointer to it across a return to the event loop must use a
    // QPointer.
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->setToolTipsVisible(true);
    const ColorThemeExtension &c = MyTheme::color();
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

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {
// Empties a layout that is rebuilt: its widgets are gone at once for lookups and deleted
// later, since one of them may be the sender of the rebuild.
void clearLaterLayout(QLayout *layout)
{
    // takeAt hands over the layout item, so it has to be deleted here. Deleting the item does not
    // delete the widget inside it, which is why the widget gets its own deleteLater.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}
} // namespace

// Both ffi and state may be null: what depends on them is skipped here or checked again when it
// runs. The hooks are set first, then the two frames are made, then the signals are connected, and
// the first build comes last because it needs all of that.
RemoteToolbar::RemoteToolbar(WindowContext &window, QString peerId, FFI *ffi, ToolbarState *state, QWidget *parent)
    : QWidget(parent), _window(window), _peerId(std::move(peerId)), _ffi(ffi), _state(state)
{
    setObjectName(QStringLiteral("remoteToolbar"));
    registerToolbarAssets();
    _hideTimer.setSingleShot(true);
    _hideTimer.setInterval(kAutoHideMs);
    connect(&_hideTimer, &QTimer::timeout, this, &RemoteToolbar::onHideTimer);

    // Default hooks that this window can serve itself.
    _hooks.connect = [this](bool fileTransfer, std::optional<QString> token) {
        ConnectOptions o;
        // The two flags are opposites: the hook asks for a file transfer when true and for TCP
        // tunnelling when false.
        o.isFileTransfer = fileTransfer;
        o.isTcpTunneling = !fileTransfer;
        o.connToken = token;
        // The leading colons are needed, since a plain connect would find QObject::connect inside
        // this class.
        runDetached(::connect(&_window, QPointer<QWidget>(this), _peerId, o));
    };
    _hooks.clipboardText = [] () -> std::optional<QString> {
        // An empty clipboard, or one without text, is reported as no value and not as an empty
        // string.
        const QString t = QApplication::clipboard()->text();
        if (t.isEmpty())
            return std::nullopt;
        return t;
    };
    _hooks.showRequestElevationDialog = [this] {
        if (_ffi)
            showRequestElevationDialog(_window, _ffi->sessionId, _ffi->dialogManager());
    };
    _hooks.showSetOSAccount = [this] {
        if (_ffi)
            runDetached(showSetOSAccount(&_window, _ffi->sessionId, &_ffi->dialogManager()));
    };
    _hooks.showSetOSPassword = [this](bool login, std::optional<QString> password, std::function<void()> onClose) {
        if (_ffi)
            runDetached(showSetOSPassword(&_window, _ffi->sessionId, login, &_ffi->dialogManager(), password, onClose));
    };
    _hooks.showAuditDialog = [this] { showAuditDialog(_ffi); };
    _hooks.showRestartRemoteDevice = [this] {
        if (_ffi)
            runDetached(showRestartRemoteDevice(&_window, _ffi->ffiModel()->peerInfo, _peerId, _ffi->sessionId, &_ffi->dialogManager()));
    };
    _hooks.showConfirmSwitchSidesDialog = [this] {
        if (_ffi)
            showConfirmSwitchSidesDialog(_window, _ffi->sessionId, _peerId, _ffi->dialogManager());
    };
    _hooks.customImageQualityDialog = [this] { runDetached(customImageQualityDialog(_ffi, _peerId)); };
    _hooks.msgBox = [this](QString type, QString title, QString text, QString link) {
        if (_ffi)
            msgBox(_window, _ffi->sessionId, type, title, text, link, _ffi->dialogManager());
    };
    _hooks.openMonitorInTheSameTab = [this](int display, bool updateCursorPos) {
        if (!_ffi)
            return;
        QList<int> displays;
        // Display -1 stands for all displays and is spelled out as a list of indexes for the peer:
        // with three displays it becomes 0, 1, 2. Another index is sent as a list of one.
        if (display == -1)
            for (int i = 0; i < _ffi->ffiModel()->peerInfo.displays.size(); ++i)
                displays << i;
        else
            displays << display;
        runDetached(_ffi->bind().sessionSwitchDisplay(_window.currentDesktopType() == DesktopType::remote, _ffi->sessionId, displays));
        // The local model moves to the new display without waiting for the peer's answer. It gets
        // the original number, so -1 is kept here and not replaced by the list.
        _ffi->ffiModel()->switchToNewDisplay(display, _ffi->sessionId, _peerId, updateCursorPos);
    };

    _row = new QFrame(this);
    _row->setObjectName(QStringLiteral("menuBar"));
    _rowLayout = new QHBoxLayout(_row);
    _rowLayout->setContentsMargins(4, 0, 4, 0);
    _rowLayout->setSpacing(0);
    _handle = new QFrame(this);
    _handle->setObjectName(QStringLiteral("dragHandle"));
    _handleLayout = new QHBoxLayout(_handle);
    _handleLayout->setContentsMargins(4, 0, 4, 0);
    _handleLayout->setSpacing(2);
    applyThemeColors();
    // A switch between the light and the dark look (by the user or the system) recolours the bar.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        // The grip is painted in a theme colour, so the handle has to be made again. The row's
        // buttons use the fixed colours from the top and need just the new frame style.
        applyThemeColors();
        rebuildHandle();
    });
    const ColorThemeExtension &c = MyTheme::color();
    // Painted from cached pixmaps: the toolbar is repainted with every frame beneath it.
    new ToolbarShadow(this, {{_row, 4, 4}, {_handle, 0, 5}}, c.shadow, 6, QPointF(0, 1));

    if (_state) {
        connect(&_state->show, &ObservableBool::changed, this, [this] {
            // The show/hide arrow follows every change, auto-hide included.
            rebuildHandle();
            // Showing the bar starts the countdown to hide it again. During a drag this is left
            // out, and finishDrag starts it instead.
            if (_state && _state->show.value() && !_dragging)
                triggerAutoHide();
        });
        // The pin button's icon, colour and tooltip depend on the flag, so the row is rebuilt when
        // it changes.
        connect(&_state->pinObservable(), &ObservableBool::changed, this, &RemoteToolbar::rebuildRow);
    }
    if (_ffi) {
        // Both halves read the session model: the row for permissions and displays, the handle for
        // the number of displays in its stepper.
        connect(_ffi->ffiModel(), &FfiModel::changed, this, &RemoteToolbar::rebuildRow);
        connect(_ffi->ffiModel(), &FfiModel::changed, this, &RemoteToolbar::rebuildHandle);
        connect(_ffi->recordingModel(), &RecordingModel::changed, this, &RemoteToolbar::rebuildRow);
        connect(&_ffi->dialogManager().mobileActionsOverlayVisible(), &ObservableBool::changed, this, &RemoteToolbar::rebuildRow);
    }
    // The shared value is looked up once, at construction. It must be registered by then for its
    // changes to rebuild the row; rowInputs looks it up afresh on each build.
    if (auto privacy = _window.registry().tryFind<ObservableString>(PrivacyModeState.tag(_peerId)))
        connect(privacy.get(), &ObservableString::changed, this, &RemoteToolbar::rebuildRow);
    if (auto cur = _window.registry().tryFind<ObservableInt>(CurrentDisplayState.tag(_peerId))) {
        connect(cur.get(), &ObservableInt::changed, this, [this] {
            rebuildRow();
            rebuildHandle();
        });
    }
    connect(&_window.stateGlobal().fullscreen, &ObservableBool::changed, this, &RemoteToolbar::rebuildHandle);
    // The parent's resize events arrive in eventFilter. A parent set later is handled in event().
    if (parent)
        parent->installEventFilter(this);

    // The bounds are read before the bar can be dragged. The handle is first laid out with the
    // fraction it already has, and loadDragX moves it when the stored one arrives, so the bar does
    // not wait for it.
    loadDragBounds();
    rebuildRow();
    rebuildHandle();
    relayout();
    runDetached(loadDragX());
}

void RemoteToolbar::applyThemeColors()
{
    const ThemeData &theme = MyTheme::current();
    const ColorThemeExtension &c = MyTheme::color();
    const QString bg = theme.menuBarBackground.name(QColor::HexArgb);
    // The rules name the frame by its object name. QLabel is a QFrame too, so a rule for plain
    // QFrame would also put the border and background on the labels inside.
    _row->setStyleSheet(QStringLiteral("QFrame#menuBar{background:%1;border:1px solid %2;border-radius:4px;}").arg(bg, c.toolbarBorder.name(QColor::HexArgb)));
    _handle->setStyleSheet(QStringLiteral("QFrame#dragHandle{background:%1;border:1px solid %2;border-top:none;border-bottom-left-radius:5px;"
                                          "border-bottom-right-radius:5px;}")
                               .arg(bg, c.toolbarBorder.name(QColor::HexArgb)));
}

RemoteToolbar::~RemoteToolbar()
{
    if (_menu)
        _menu->close();
}

// Gathers what the functions that describe the menus work with. The control, keyboard and display
// menus call it when they are filled, so they get the session and hooks of that moment.
MenuEnv RemoteToolbar::env() const
{
    MenuEnv e;
    e.window = &_window;
    e.ffi = _ffi;
    e.peerId = _peerId;
    e.hooks = _hooks;
    return e;
}

bool RemoteToolbar::event(QEvent *event)
{
    // The page adopts the bar after it was made: it follows the page's size from then on (a
    // bar that missed it sat off-centre on tabs resized while hidden).
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    // ParentAboutToChange comes while the old parent is still set, and ParentChange when the new
    // one is in place, so the filter moves from one to the other. The layout is done at once, as
    // the new page need not send a resize event of its own.
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        relayout();
    }
    return QWidget::event(event);
}

// Receives events from two sources: the parent page, for its resizes, and the grip label, for
// dragging. A resize is not consumed, so the page still handles it; the mouse events used for a
// drag are.
bool RemoteToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        relayout();
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                            event->type() == QEvent::MouseButtonRelease;
    // The grip is recognised by its name and not by a stored pointer, because rebuildHandle makes
    // a new label each time.
    if (mouseEvent && watched->objectName() == QLatin1String("dragGrip")) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            // Global coordinates are used, so the travel does not depend on where a widget stands
            // when the pointer moves.
            _dragPressPos = me->globalPosition().toPoint();
            startDrag();
            return true;
        }
        if (event->type() == QEvent::MouseMove && _dragging && _dragImage) {
            // The new left edge is the handle's old one plus the pointer's travel. With the handle
            // at 400, a press at 900 and the pointer now at 950, the image goes to 450. It does
            // not move up or down.
            _dragImage->move(_dragStartX + me->globalPosition().toPoint().x() - _dragPressPos.x(), _dragImage->y());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && _dragging && _dragImage) {
            finishDrag(_dragStartX + me->globalPosition().toPoint().x() - _dragPressPos.x());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Auto-hide

void RemoteToolbar::setCursorOverImage(bool over)
{
    // Entering the image restarts the countdown, and leaving it does not stop a running one. The
    // flag is read when the timer fires, so a bar whose pointer has left the image by then stays
    // visible.
    if (over)
        triggerAutoHide();
    _cursorOverImage = over;
}

// Starting a running QTimer restarts it, so each call puts the hiding off by the full interval.
void RemoteToolbar::triggerAutoHide() { _hideTimer.start(); }

void RemoteToolbar::onHideTimer()
{
    // A pinned bar, or one without state, is not hidden. In the other cases where nothing happens,
    // the single-shot timer stays stopped until something calls triggerAutoHide again.
    if (!_state || _state->pin())
        return;
    if (_state->show.value() && _cursorOverImage && !_dragging)
        _state->show.setValue(false);
}

// ---------------------------------------------------------------------------------------------
// Drag handle position

QCoro::Task<void> RemoteToolbar::loadDragX()
{
    if (!_ffi)
        co_return;
    // The toolbar can be destroyed while the answer is awaited, so no member may be touched
    // afterwards until this pointer has been checked.
    QPointer<RemoteToolbar> self(this);
    const std::optional<QString> text = co_await _ffi->bind().sessionGetOption(_ffi->sessionId, QStringLiteral("remote-menubar-drag-x"));
    if (!self)
        co_return;
    bool ok = false;
    // The position is a fraction of the free width, with 0 at the left and 1 at the right. A
    // missing option counts as 0.5, the middle, and so does text that is not a number.
    const double v = text.value_or(QStringLiteral("0.5")).trimmed().toDouble(&ok);
    _fractionX = ok ? v : 0.5;
    relayout();
}

void RemoteToolbar::loadDragBounds()
{
    TessavonImpl &bind = _window.platformFFI().ffiBind();
    for (auto [key, target] : {std::pair{QStringLiteral("remote-menubar-drag-left"), &_left}, std::pair{QStringLiteral("remote-menubar-drag-right"), &_right}}) {
        bool ok = false;
        const double v = bind.mainGetLocalOption(key).trimmed().toDouble(&ok);
        // A stored number replaces the field's value. If there is none, the field's value is
        // written back with one decimal, so the option exists from then on.
        if (ok)
            *target = v;
        else
            runDetached(bind.mainSetLocalOption(key, QString::number(*target, 'f', 1)));
    }
}

void RemoteToolbar::startDrag()
{
    // A drag moves a picture of the handle and not the handle itself. The picture and the geometry
    // must be taken before the handle is hidden. finishDrag removes the picture and shows the
    // handle again.
    _dragging = true;
    _dragStartX = _handle->x();
    delete _dragImage;
    _dragImage = new QLabel(this);
    _dragImage->setObjectName(QStringLiteral("dragImage"));
    _dragImage->setPixmap(_handle->grab());
    _dragImage->setGeometry(_handle->geometry());
    _dragImage->show();
    _handle->hide();
}

void RemoteToolbar::finishDrag(double imageLeft)
{
    // The travel is turned into a fraction of the free width. With a bar 1000 wide and a handle
    // 200 wide, 800 is free, so moving 80 to the right turns 0.5 into 0.6. Without free room the
    // fraction stays as it was, which also avoids dividing by zero.
    const double free = double(width() - _handle->width());
    double fraction = _fractionX + (free > 0 ? (imageLeft - _dragStartX) / free : 0);
    // The result is held between the two bounds that loadDragBounds read, so a handle dropped
    // further out moves back to the bound.
    if (fraction < _left)
        fraction = _left;
    if (fraction > _right)
        fraction = _right;
    _fractionX = fraction;
    // Stored for this session's peer under the same name that loadDragX reads.
    if (_ffi)
        runDetached(_ffi->bind().sessionPeerOption(_ffi->sessionId, QStringLiteral("remote-menubar-drag-x"), QString::number(fraction)));
    delete _dragImage;
    _dragImage = nullptr;
    // The flag has to be cleared before relayout, which keeps the handle hidden while a drag is
    // on.
    _dragging = false;
    _handle->show();
    relayout();
    // onHideTimer does nothing during a drag, so the countdown is started again when the drag
    // ends.
    if (_state && _state->show.value())
        triggerAutoHide();
}

// ---------------------------------------------------------------------------------------------
// Layout

QSize RemoteToolbar::sizeHint() const
{
    // The bar takes the full width of its parent; the row's own width is used just when there is
    // no parent. A hidden row adds no height, which leaves the 20 px of the handle.
    const QWidget *p = parentWidget();
    const bool shown = _state && _state->show.value();
    const int rowH = shown ? _row->sizeHint().height() : 0;
    return QSize(p ? p->width() : _row->sizeHint().width(), rowH + kHandleHeight);
}

void RemoteToolbar::relayout()
{
    QWidget *p = parentWidget();
    // Sets the geometry of the bar, the row and the handle from the parent's width. With a width
    // of 1000, a row of 600 starts at 200; a handle of 200 with fraction 0.5 starts at 400. A row
    // wider than the parent starts at 0 and is cut to the parent's width.
    const int w = p ? p->width() : width();
    const bool shown = _state && _state->show.value();
    _row->setVisible(shown);
    const QSize rowSize = _row->sizeHint();
    const QSize handleSize = _handle->sizeHint();
    const int rowH = shown ? rowSize.height() : 0;
    setGeometry(0, 0, w, rowH + kHandleHeight);
    if (shown)
        _row->setGeometry(qMax(0, (w - rowSize.width()) / 2), 0, qMin(w, rowSize.width()), rowSize.height());
    const int free = w - handleSize.width();
    _handle->setGeometry(int(_fractionX * free), rowH, handleSize.width(), kHandleHeight);
    _handle->setVisible(!_dragging);
    // The bar is as wide as the page but covers little of it. The mask limits it to the handle
    // and, if shown, the row, so clicks beside them reach what lies underneath.
    QRegion mask(_handle->geometry());
    if (shown)
        mask += _row->geometry();
    if (_dragImage)
        mask += QRect(0, rowH, w, kHandleHeight);
    setMask(mask);
    emit layoutChanged();
}

// Collects the facts from which toolbarRowItems decides the buttons. Without a session just the
// pin and voice-call fields are filled and the others keep their defaults.
ToolbarRowInputs RemoteToolbar::rowInputs() const
{
    ToolbarRowInputs in;
    in.pinned = _state && _state->pin();
    in.voiceCall = _voiceCall;
    if (!_ffi)
        return in;
    const FfiModel *fm = _ffi->ffiModel();
    const PeerInfo &pi = fm->peerInfo;
    in.platform = pi.platform;
    auto privacy = _window.registry().tryFind<ObservableString>(PrivacyModeState.tag(_peerId));
    // Privacy mode counts as on when the shared text is there and not empty.
    in.privacyModeActive = privacy && !privacy->value().isEmpty();
    in.displaysCount = pi.displaysCount;
    in.displays = int(pi.displays.size());
    // The option is asked for just when it can matter: with more than one display and privacy mode
    // off. Otherwise the field keeps its default.
    if (in.displaysCount > 1 && !in.privacyModeActive)
        in.showMonitorsToolbar = _ffi->bind().mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) == QLatin1String("Y");
    in.supportMultiUiSession = pi.isSupportMultiUiSession;
    in.keyboard = fm->keyboard();
    in.recording = _ffi->recordingModel()->start;
    // A permission the peer has not mentioned counts as granted.
    in.recordingPermitted = fm->permissions().value(QStringLiteral("recording"), true);
    return in;
}

// Replaces the whole row and does not try to update single buttons, so their looks and captured
// values match the state at this moment. Whatever changes that state must lead to another call.
void RemoteToolbar::rebuildRow()
{
    clearLaterLayout(_rowLayout);
    if (!_ffi)
        return;
    const PeerInfo &pi = _ffi->ffiModel()->peerInfo;
    auto tr = [this](const QString &k) { return translate(_window, k); };
    auto add = [this](IconButton *b) {
        _rowLayout->addWidget(b);
        return b;
    };
    auto submenuButton = [this, add](const QString &name, const QString &tooltip, const QString &asset) {
        // The name does double duty: it is the button's object name and the key by which openMenu
        // finds the button and picks the menu. A new menu button needs a matching branch there.
        auto *b = add(new IconButton(_row, name, tooltip, kBlue, kHoverBlue));
        b->setAsset(asset);
        connect(b, &QAbstractButton::clicked, this, [this, name] { runDetached(openMenu(name)); });
    };
    const int cur = currentDisplay();
    const ToolbarRowInputs in = rowInputs();
    // Which buttons appear, and in which order, is decided by toolbarRowItems; the switch below
    // just turns the items into widgets.
    for (const ToolbarRowItem &item : toolbarRowItems(in)) {
        switch (item.button) {
        case ToolbarButton::pin: {
            const bool pinned = in.pinned;
            auto *b = add(new IconButton(_row, QStringLiteral("pinButton"), tr(pinned ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar")),
                                         pinned ? kBlue : kInactive, pinned ? kHoverBlue : kHoverInactive));
            b->setAsset(pinned ? QStringLiteral("assets/pinned.svg") : QStringLiteral("assets/unpinned.svg"));
            // The click changes the flag and leaves the button alone. The flag's change signal
            // then rebuilds the row with the new look.
            connect(b, &QAbstractButton::clicked, this, [this] {
                if (_state)
                    runDetached(_state->switchPin());
            });
            break;
        }
        case ToolbarButton::mobileActions: {
            const bool shown = mobileActionsVisible();
            auto *b = add(new IconButton(_row, QStringLiteral("mobileActionButton"), tr(QStringLiteral("Mobile Actions")), shown ? kBlue : kInactive,
                                         shown ? kHoverBlue : kHoverInactive));
            b->setAsset(QStringLiteral("assets/actions_mobile.svg"));
            connect(b, &QAbstractButton::clicked, this, [this] {
                // The signal carries the flag as read back after the change and not the value
                // asked for. Without a session it therefore stays false.
                setMobileActionsVisible(!mobileActionsVisible());
                emit mobileActionsVisibleRequested(mobileActionsVisible());
            });
            break;
        }
        case ToolbarButton::monitor: {
            const int i = item.display;
            const bool active = i == cur;
            auto *b = add(new IconButton(_row, QStringLiteral("monitor%1").arg(i), QString(), active ? kBlue : kInactive,
                                         active ? kHoverBlue : kHoverInactive));
            // The painter runs at later repaints, long after this call has ended, so it must
            // capture copies and not references to locals.
            b->setPainter([i, active](QPainter &p, QRectF box) { paintNumberedScreen(p, box, i, active); });
            connect(b, &QAbstractButton::clicked, this, [this, i] { onMonitorPressed(i, true); });
            break;
        }
        case ToolbarButton::monitorAll: {
            const MonitorMiniature mini = monitorMiniature(pi.displays);
            // A current display of -1 means that all displays are shown together.
            const bool active = cur == -1;
            auto *b = add(new IconButton(_row, QStringLiteral("monitorAll"), QString(), active ? kBlue : kInactive, active ? kHoverBlue : kHoverInactive,
                                         int(std::ceil(mini.size.width()))));
            // The button is as wide as the miniature, rounded up to whole pixels, so that a width
            // of 47.2 gets 48 and is not cut.
            b->setPainter([mini, cur](QPainter &p, QRectF box) { paintMonitorMiniature(p, box, mini, cur, MiniatureLook::onBlue); });
            connect(b, &QAbstractButton::clicked, this, [this] { onMonitorPressed(-1, true); });
            break;
        }
        case ToolbarButton::monitorMenu: {
            const MonitorMiniature mini = monitorMiniature(pi.displays);
            // Here the width is at least 32, the normal button size, even when the miniature is
            // narrower.
            auto *b = add(new IconButton(_row, QStringLiteral("monitorMenu"), tr(QStringLiteral("Select Monitor")), kBlue, kHoverBlue,
                                         qMax(32, int(std::ceil(mini.size.width())))));
            b->setPainter([mini, cur](QPainter &p, QRectF box) { paintMonitorMiniature(p, box, mini, cur, MiniatureLook::dimmed); });
            connect(b, &QAbstractButton::clicked, this, [this] { runDetached(openMenu(QStringLiteral("monitorMenu"))); });
            break;
        }
        case ToolbarButton::control:
            submenuButton(QStringLiteral("controlMenu"), tr(QStringLiteral("Control Actions")), QStringLiteral("assets/actions.svg"));
            break;
        case ToolbarButton::display:
            submenuButton(QStringLiteral("displayMenu"), tr(QStringLiteral("Display Settings")), QStringLiteral("assets/display.svg"));
            break;
        case ToolbarButton::keyboard:
            submenuButton(QStringLiteral("keyboardMenu"), tr(QStringLiteral("Keyboard Settings")), QStringLiteral("assets/keyboard.svg"));
            break;
        case ToolbarButton::chat:
            submenuButton(QStringLiteral("chatMenu"), tr(QStringLiteral("Chat")), QStringLiteral("assets/chat.svg"));
            break;
        case ToolbarButton::voiceCallWaiting: {
            auto *b = add(new IconButton(_row, QStringLiteral("voiceCallButton"), tr(QStringLiteral("Waiting")), kRedAccent, kRed));
            b->setAsset(QStringLiteral("assets/call_wait.svg"));
            connect(b, &QAbstractButton::clicked, this, [this] {
                // While the call is waiting the button opens no menu: a click closes the call
                // directly.
                if (_ffi)
                    runDetached(_ffi->bind().sessionCloseVoiceCall(_ffi->sessionId));
            });
            break;
        }
        case ToolbarButton::voiceCall:
            submenuButton(QStringLiteral("voiceCallMenu"), tr(QStringLiteral("Voice call")), QStringLiteral("assets/voice_call.svg"));
            break;
        case ToolbarButton::record: {
            const bool recording = in.recording;
            auto *b = add(new IconButton(_row, QStringLiteral("recordButton"),
                                         tr(recording ? QStringLiteral("Stop session recording") : QStringLiteral("Start session recording")),
                                         recording ? kRedAccent : kBlue, recording ? kRed : kHoverBlue));
            b->setAsset(QStringLiteral("assets/rec.svg"));
            connect(b, &QAbstractButton::clicked, this, [this] {
                if (_ffi)
                    runDetached(_ffi->recordingModel()->toggle());
            });
            break;
        }
        case ToolbarButton::close: {
            auto *b = add(new IconButton(_row, QStringLiteral("closeButton"), tr(QStringLiteral("Close")), kRedAccent, kRed));
            b->setAsset(QStringLiteral("assets/close.svg"));
            connect(b, &QAbstractButton::clicked, this, [this] {
                // Listeners are told first, before the connection is closed.
                emit closeRequested(_peerId);
                closeConnection(_window, _peerId);
            });
            break;
        }
        }
    }
    // A widget added to a parent that is already visible starts hidden, and a layout leaves hidden
    // widgets out of its size. They have to be shown before adjustSize and relayout measure the
    // row.
    for (int i = 0; i < _rowLayout->count(); ++i)
        if (QWidget *w = _rowLayout->itemAt(i)->widget())
            w->show();
    _row->adjustSize();
    relayout();
}

// Replaces the handle's widgets: grip, display stepper, full-screen button, a minimise button when
// in full screen, and the show/hide arrow. It ends in relayout, so a change of the show flag also
// shows or hides the row through this call.
void RemoteToolbar::rebuildHandle()
{
    clearLaterLayout(_handleLayout);
    auto tr = [this](const QString &k) { return translate(_window, k); };
    const ColorThemeExtension &c = MyTheme::color();
    auto *grip = new QLabel(_handle);
    grip->setObjectName(QStringLiteral("dragGrip"));
    grip->setPixmap(glyphIcon(Glyph::grip, c.dragIndicator).pixmap(20, 20));
    grip->setCursor(Qt::SizeHorCursor);
    // The filter brings the grip's mouse events to eventFilter, where the drag is handled. It has
    // to be installed again on each new label.
    grip->installEventFilter(this);
    _handleLayout->addWidget(grip);

    // Display stepper
    const int n = _ffi ? int(_ffi->ffiModel()->peerInfo.displays.size()) : 0;
    auto *cycle = flatButton(_handle, QStringLiteral("cycleMonitorButton"), QString(), QIcon());
    const int cur = currentDisplay();
    cycle->setFixedSize(26, 20);
    {
        // The picture is 52x40 device pixels at ratio 2, which makes the 26x20 of the button. The
        // glyph is 20 wide, so an offset of 3 centres it, and the text is drawn over its screen.
        QPixmap pm(52, 40);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawPixmap(3, 0, glyphIcon(Glyph::monitor, kBlue).pixmap(20, 20));
        QFont f = p.font();
        f.setPixelSize(8);
        p.setFont(f);
        p.setPen(kBlue);
        p.drawText(QRectF(0, 2, 26, 10), Qt::AlignCenter, cycleMonitorText(cur, n).trimmed());
        p.end();
        cycle->setIcon(QIcon(pm));
        cycle->setIconSize(QSize(26, 20));
    }
    // The text exists on the button just as painted pixels, so it is also kept as a property that
    // can be read.
    cycle->setProperty("stepperText", cycleMonitorText(cur, n));
    connect(cycle, &QToolButton::clicked, this, &RemoteToolbar::cycleMonitor);
    _handleLayout->addWidget(cycle);

    const bool fullscreen = _window.stateGlobal().fullscreen.value();
    auto *fs = flatButton(_handle, QStringLiteral("fullscreenButton"), tr(fullscreen ? QStringLiteral("Exit Fullscreen") : QStringLiteral("Fullscreen")),
                          glyphIcon(fullscreen ? Glyph::exitFullscreen : Glyph::fullscreen, kBlue));
    // The captured value cannot go stale while the button is in use, because a change of the
    // full-screen flag rebuilds the handle.
    connect(fs, &QToolButton::clicked, this, [this, fullscreen] { setFullscreen(!fullscreen); });
    _handleLayout->addWidget(fs);
    if (fullscreen) {
        auto *min = flatButton(_handle, QStringLiteral("minimizeButton"), tr(QStringLiteral("Minimize")), glyphIcon(Glyph::minus, kBlue));
        connect(min, &QToolButton::clicked, this, &RemoteToolbar::minimize);
        _handleLayout->addWidget(min);
    }
    const bool shown = _state && _state->show.value();
    auto *sh = flatButton(_handle, QStringLiteral("showHideButton"), tr(shown ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar")),
                          glyphIcon(shown ? Glyph::chevronUp : Glyph::chevronDown, kBlue));
    connect(sh, &QToolButton::clicked, this, [this] {
        if (!_state)
            return;
        _state->switchShow(_ffi);
        rebuildHandle();
    });
    _handleLayout->addWidget(sh);
    for (int i = 0; i < _handleLayout->count(); ++i)
        if (QWidget *w = _handleLayout->itemAt(i)->widget())
            w->show();
    _handle->adjustSize();
    relayout();
}

// Returns the object names of the row's buttons from left to right. It goes through the layout and
// not the children, since replaced buttons remain children until Qt deletes them.
QStringList RemoteToolbar::rowButtons() const
{
    QStringList out;
    for (int i = 0; i < _rowLayout->count(); ++i)
        if (QWidget *w = _rowLayout->itemAt(i)->widget())
            out << w->objectName();
    return out;
}

void RemoteToolbar::setFullscreen(bool on) { _window.stateGlobal().setFullscreen(on); }

void RemoteToolbar::minimize()
{
    // The signal goes out in any case; without a window facility it is all that happens.
    emit minimizeRequested();
    if (MultiWindowFacility *f = _window.facility())
        f->minimize(_window.stateGlobal().windowId);
}

void RemoteToolbar::setVoiceCallStatus(VoiceCallStatus status)
{
    // An unchanged status returns early, which spares a rebuild of the whole row.
    if (status == _voiceCall)
        return;
    _voiceCall = status;
    rebuildRow();
}

bool RemoteToolbar::mobileActionsVisible() const { return _ffi && _ffi->dialogManager().mobileActionsOverlayVisible().value(); }

void RemoteToolbar::setMobileActionsVisible(bool visible)
{
    // The bar and the button read one flag: the session's dialog manager's, which the bar's own
    // hide button clears too.
    if (_ffi && visible != mobileActionsVisible())
        _ffi->dialogManager().setMobileActionsOverlayVisible(visible);
}

// The shared value comes first, then the number in the peer info, and 0 without a session. The
// result can be -1, meaning all displays.
int RemoteToolbar::currentDisplay() const
{
    if (auto cur = _window.registry().tryFind<ObservableInt>(CurrentDisplayState.tag(_peerId)))
        return cur->value();
    return _ffi ? _ffi->ffiModel()->peerInfo.currentDisplay : 0;
}

void RemoteToolbar::cycleMonitor()
{
    if (!_ffi)
        return;
    const int n = int(_ffi->ffiModel()->peerInfo.displays.size());
    const int next = nextCycledDisplay(currentDisplay(), n);
    if (_hooks.openMonitorInTheSameTab)
        _hooks.openMonitorInTheSameTab(next, true);
    // The model and the shared value are set here as well, so the stepper shows the new number
    // without waiting for the peer. The final rebuildHandle covers the case where no shared value
    // is registered.
    _ffi->ffiModel()->peerInfo.currentDisplay = next;
    if (auto cur = _window.registry().tryFind<ObservableInt>(CurrentDisplayState.tag(_peerId)))
        cur->setValue(next);
    rebuildHandle();
}

// isMulti is true for the buttons in the row and false for those in the drop-down menu. A press in
// the menu first sends the last pointer position again and later asks for the cursor position to
// be updated; a press in the row does neither. Pressing the display already shown changes nothing.
void RemoteToolbar::onMonitorPressed(int index, bool isMulti)
{
    if (!isMulti)
        dismissStep(_ffi);
    if (!_ffi || index == currentDisplay())
        return;
    const PeerInfo &pi = _ffi->ffiModel()->peerInfo;
    // If the peer supports several sessions at once and the option is "Y", the display opens in a
    // tab or window of its own and this one stays as it is. Otherwise this tab switches.
    if (pi.isSupportMultiUiSession && _ffi->bind().sessionGetDisplaysAsIndividualWindows(_ffi->sessionId).value_or(QString()) == QLatin1String("Y")) {
        openMonitorInNewTabOrWindow(_window, index, _peerId, int(pi.displays.size()));
        return;
    }
    if (_hooks.openMonitorInTheSameTab)
        _hooks.openMonitorInTheSameTab(index, !isMulti);
}

// ---------------------------------------------------------------------------------------------
// Menus

QCoro::Task<QMenu *> RemoteToolbar::openMenu(QString buttonName)
{
    QPointer<RemoteToolbar> self(this);
    // The button must be in the row at this moment. If a rebuild has left it out, no menu is made
    // and the caller gets null.
    QWidget *button = _row->findChild<QWidget *>(buttonName);
    if (!button)
        co_return nullptr;
    if (_menu)
        _menu->close();
    // The menu and its button are held by guarded pointers. While the entries are awaited the
    // toolbar may go and take the menu with it, or a rebuild of the row may replace the button.
    QPointer<QMenu> menu = newMenu(this, buttonName + QStringLiteral("Popup"));
    QPointer<QWidget> anchor = button;
    if (buttonName == QLatin1String("controlMenu")) {
        co_await fillControlMenu(menu);
    } else if (buttonName == QLatin1String("displayMenu")) {
        // The screen info is refreshed without being awaited, so opening the menu is not held up.
        // The "Adjust Window" entry may therefore still be decided from the info stored earlier.
        runDetached(updateScreen());
        co_await fillDisplayMenu(menu);
    } else if (buttonName == QLatin1String("keyboardMenu")) {
        co_await fillKeyboardMenu(menu);
    } else if (buttonName == QLatin1String("chatMenu")) {
        fillChatMenu(menu);
    } else if (buttonName == QLatin1String("voiceCallMenu")) {
        fillVoiceCallMenu(menu);
    } else if (buttonName == QLatin1String("monitorMenu")) {
        fillMonitorMenu(menu);
    }
    // self is checked before a member is used again. Deleting a null pointer does nothing, so the
    // line below also works when the menu is already gone.
    if (!self || !menu) {
        delete menu.data();
        co_return nullptr;
    }
    // Every hover over an entry is the session's last pointer position.
    connect(menu, &QMenu::hovered, this, [this] {
        if (_ffi)
            _ffi->inputModel()->lastMousePos = window()->mapFromGlobal(QCursor::pos());
    });
    _menu = menu;
    if (anchor)
        menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    co_return menu.data();
}

QCoro::Task<void> RemoteToolbar::fillControlMenu(QMenu *menu)
{
    for (const TTextMenu &m : toolbarControls(env()))
        addText(menu, m, _ffi);
    // Nothing is awaited here; co_return makes this a coroutine all the same, so openMenu can
    // await it like the other fill methods.
    co_return;
}

void RemoteToolbar::fillChatMenu(QMenu *menu)
{
    auto *text = menu->addAction(translate(_window, QStringLiteral("Text chat")));
    // The object name is the untranslated key, so the entry can be found in any language.
    text->setObjectName(QStringLiteral("Text chat"));
    connect(text, &QAction::triggered, this, [this] {
        dismissStep(_ffi);
        // At the chat button's left edge and below the whole toolbar (the row and the handle
        // under it, with room for their shadow): the toolbar stays above the page's floating
        // windows and would cover the chat window's caption.
        QWidget *b = _row->findChild<QWidget *>(QStringLiteral("chatMenu"));
        // The button is looked up when the entry is chosen, since the row may have been rebuilt
        // while the menu was open. In window coordinates, a button at x 420 and a bar whose lower
        // edge is at 64 give (420, 72). Without the button a null point is sent, which stands for
        // no position.
        const QPoint pos = b ? QPoint(b->mapTo(window(), QPoint(0, 0)).x(), mapTo(window(), QPoint(0, height())).y() + kChatWindowGap) : QPoint();
        emit textChatRequested(pos);
    });
    auto *voice = menu->addAction(translate(_window, QStringLiteral("Voice call")));
    voice->setObjectName(QStringLiteral("Voice call"));
    connect(voice, &QAction::triggered, this, [this] {
        dismissStep(_ffi);
        if (_ffi)
            runDetached(_ffi->bind().sessionRequestVoiceCall(_ffi->sessionId));
    });
}

void RemoteToolbar::fillVoiceCallMenu(QMenu *menu)
{
    // The controlling side's voice-call input, one radio row per device.
    auto *devices = new QWidgetAction(menu);
    QPointer<QMenu> menuGuard(menu);
    auto *input = new AudioInput(
        _window,
        [menuGuard](const QStringList &names, const QString &current, std::function<void(QString)> setter) -> QWidget * {
            auto *column = new QWidget;
            column->setObjectName(QStringLiteral("voiceCallDevices"));
            auto *layout = new QVBoxLayout(column);
            layout->setContentsMargins(8, 4, 8, 4);
            for (const QString &name : names) {
                auto *radio = new QRadioButton(column);
                // The name is cut to 250 px so that a long one does not widen the menu, and the
                // tooltip shows it in full. The tooltip is rich text, so the name is escaped to
                // keep characters such as < from being read as markup.
                radio->setText(radio->fontMetrics().elidedText(name, Qt::ElideRight, 250));
                radio->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(name.toHtmlEscaped()));
                radio->setChecked(name == current);
                QObject::connect(radio, &QRadioButton::clicked, column, [menuGuard, setter, name] {
                    // Picking a device also closes the menu. The guard is checked because the
                    // setter runs first.
                    setter(name);
                    if (menuGuard)
                        menuGuard->close();
                });
                layout->addWidget(radio);
            }
            return column;
        },
        false, true, menu);
    // The devices arrive after the menu is laid out (often while it is open): the menu keeps
    // the rows it measured until an action tells it that it changed.
    connect(input, &AudioInput::built, menu, [menuGuard, devices] {
        if (!menuGuard)
            return;
        // sendEvent delivers at once, so the event may live on the stack. The menu measures its
        // rows again while handling it, and adjustSize then fits the popup to them.
        QActionEvent changed(QEvent::ActionChanged, devices);
        QCoreApplication::sendEvent(menuGuard, &changed);
        menuGuard->adjustSize();
    });
    devices->setDefaultWidget(input);
    menu->addAction(devices);
    menu->addSeparator();
    auto *end = menu->addAction(translate(_window, QStringLiteral("End call")));
    end->setObjectName(QStringLiteral("End call"));
    connect(end, &QAction::triggered, this, [this] {
        dismissStep(_ffi);
        if (_ffi)
            runDetached(_ffi->bind().sessionCloseVoiceCall(_ffi->sessionId));
    });
}

// Puts the display buttons side by side in one widget, so they make up a single menu entry. With
// these wider margins a normal button is 44 wide and 56 high.
void RemoteToolbar::fillMonitorMenu(QMenu *menu)
{
    if (!_ffi)
        return;
    const PeerInfo &pi = _ffi->ffiModel()->peerInfo;
    const int n = int(pi.displays.size());
    const int cur = currentDisplay();
    auto *wa = new QWidgetAction(menu);
    auto *row = new QWidget(menu);
    row->setObjectName(QStringLiteral("monitorButtons"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // The references captured here are used just during this call. The handlers made inside
    // outlive it and therefore capture copies.
    auto addButton = [&](int i) {
        const bool active = i == cur;
        const QString tip = i == -1 ? translate(_window, QStringLiteral("all monitors"))
                                    : QStringLiteral("#%1 ").arg(i + 1) + translate(_window, QStringLiteral("monitor"));
        IconButton *b = nullptr;
        if (i == -1) {
            const MonitorMiniature mini = monitorMiniature(pi.displays);
            b = new IconButton(row, QStringLiteral("monitorAll"), tip, active ? kBlue : kInactive, active ? kHoverBlue : kHoverInactive,
                               int(std::ceil(mini.size.width())), 6, 12);
            b->setPainter([mini, cur](QPainter &p, QRectF box) { paintMonitorMiniature(p, box, mini, cur, MiniatureLook::onBlue); });
        } else {
            b = new IconButton(row, QStringLiteral("monitor%1").arg(i), tip, active ? kBlue : kInactive, active ? kHoverBlue : kHoverInactive, 32, 6, 12);
            b->setPainter([i, active](QPainter &p, QRectF box) { paintNumberedScreen(p, box, i, active); });
        }
        QPointer<QMenu> m = menu;
        connect(b, &QAbstractButton::clicked, this, [this, i, m] {
            // The menu closes before the display is switched. It is deleted later from the event
            // loop, so the pressed button is still there while this handler runs.
            if (m)
                m->close();
            onMonitorPressed(i, false);
        });
        h->addWidget(b);
    };
    for (int i = 0; i < n; ++i)
        addButton(i);
    // The button for all displays, with index -1, needs a peer that supports several sessions and
    // at least two displays.
    if (pi.isSupportMultiUiSession && n > 1)
        addButton(-1);
    wa->setDefaultWidget(row);
    menu->addAction(wa);
    if (pi.isSupportMultiUiSession) {
        menu->addSeparator();
        TToggleMenu t;
        t.key = QStringLiteral("Show displays as individual windows");
        t.label = translate(_window, t.key);
        // Just "Y" counts as on; a missing value is off.
        t.value = _ffi->bind().sessionGetDisplaysAsIndividualWindows(_ffi->sessionId).value_or(QString()) == QLatin1String("Y");
        QPointer<FFI> ffi = _ffi;
        // addToggle passes the opposite of the value read above, so a menu opened with "Y" writes
        // "N".
        t.onChanged = [ffi](std::optional<bool> v) {
            if (v && ffi)
                runDetached(ffi->bind().sessionSetDisplaysAsIndividualWindows(ffi->sessionId, *v ? QStringLiteral("Y") : QStringLiteral("N")));
        };
        addToggle(menu, t, _ffi);
    }
}

QCoro::Task<void> RemoteToolbar::fillKeyboardMenu(QMenu *menu)
{
    // The raw menu pointer is good again once this guard has been checked after the wait. There is
    // no further wait in this method, so one check covers the rest.
    QPointer<QMenu> m = menu;
    QPointer<RemoteToolbar> self(this);
    const MenuEnv e = env();
    const QList<TRadioMenu> modes = co_await toolbarKeyboardMode(e);
    if (!self || !m)
        co_return;
    addRadios(menu, modes, _ffi);
    if (const std::optional<TTextMenu> local = toolbarLocalKeyboardType(e)) {
        // The optional sections bring their own separator, so an empty one does not leave two
        // lines in a row.
        menu->addSeparator();
        addText(menu, *local, _ffi);
    }
    const QList<TRadioMenu> sources = toolbarInputSource(e);
    if (!sources.isEmpty()) {
        menu->addSeparator();
        addRadios(menu, sources, _ffi);
    }
    menu->addSeparator();
    addToggle(menu, toolbarViewMode(e), _ffi);
    menu->addSeparator();
    for (const TToggleMenu &t : toolbarKeyboardToggles(e))
        addToggle(menu, t, _ffi);
    const QList<TTextMenu> android = toolbarAndroidKeys(e);
    if (!android.isEmpty()) {
        menu->addSeparator();
        for (const TTextMenu &t : android)
            addText(menu, t, _ffi);
    }
}

QCoro::Task<void> RemoteToolbar::fillDisplayMenu(QMenu *menu)
{
    QPointer<QMenu> m = menu;
    QPointer<RemoteToolbar> self(this);
    const MenuEnv e = env();
    // Must be asked after each wait. self is tested first on purpose: _ffi belongs to the toolbar
    // and may not be read once the toolbar is gone.
    auto alive = [&] { return self && m && _ffi; };

    if (isWindowCanBeAdjusted()) {
        auto *a = menu->addAction(translate(_window, QStringLiteral("Adjust Window")));
        a->setObjectName(QStringLiteral("Adjust Window"));
        connect(a, &QAction::triggered, this, [this] {
            dismissStep(_ffi);
            runDetached(doAdjustWindow());
        });
        menu->addSeparator();
    }
    // The lists are fetched one after the other and added as they arrive, so the entries keep this
    // order however long an answer takes.
    const QList<TRadioMenu> viewStyles = co_await toolbarViewStyle(e);
    if (!alive())
        co_return;
    addRadios(menu, viewStyles, _ffi);
    menu->addSeparator();
    const QList<TRadioMenu> scroll = co_await toolbarScrollStyle(e);
    if (!alive())
        co_return;
    if (!scroll.isEmpty()) {
        addRadios(menu, scroll, _ffi);
        menu->addSeparator();
    }
    const QList<TRadioMenu> quality = co_await toolbarImageQuality(e);
    if (!alive())
        co_return;
    // The quality submenu is added even if its list is empty, while the scroll and codec parts
    // appear just when they have rows.
    QMenu *q = menu->addMenu(translate(_window, QStringLiteral("Image Quality")));
    q->setObjectName(QStringLiteral("Image Quality"));
    addRadios(q, quality, _ffi);
    const QList<TRadioMenu> codecs = co_await toolbarCodec(e);
    if (!alive())
        co_return;
    if (!codecs.isEmpty()) {
        QMenu *c = menu->addMenu(translate(_window, QStringLiteral("Codec")));
        c->setObjectName(QStringLiteral("Codec"));
        addRadios(c, codecs, _ffi);
    }
    fillResolutionMenu(menu);
    if (showVirtualDisplayMenu(e)) {
        const VirtualDisplayMenu vd = getVirtualDisplayMenuChildren(e);
        QMenu *v = menu->addMenu(translate(_window, QStringLiteral("Virtual display")));
        v->setObjectName(QStringLiteral("Virtual display"));
        // One kind gets a toggle for each of its displays. The other gets a counter: an entry to
        // remove one, the present count and an entry to add one.
        if (vd.kind == VirtualDisplayMenu::Kind::tessavonIdd) {
            for (const TToggleMenu &t : vd.displays)
                addToggle(v, t, _ffi);
        } else {
            addText(v, vd.minus, _ffi);
            auto *count = v->addAction(QString::number(vd.count));
            // The count is there to be read, so its entry is disabled.
            count->setEnabled(false);
            addText(v, vd.plus, _ffi);
        }
        v->addSeparator();
        addText(v, vd.plugOutAll, _ffi);
    }
    const QList<TToggleMenu> cursor = co_await toolbarCursor(e);
    if (!alive())
        co_return;
    if (!cursor.isEmpty()) {
        menu->addSeparator();
        for (const TToggleMenu &t : cursor)
            addToggle(menu, t, _ffi);
    }
    menu->addSeparator();
    const QList<TToggleMenu> toggles = co_await toolbarDisplayToggle(e);
    if (!alive())
        co_return;
    for (const TToggleMenu &t : toggles)
        addToggle(menu, t, _ffi);
    // Privacy mode needs both the keyboard permission and a peer that reports the feature.
    if (_ffi->ffiModel()->keyboard() && _ffi->ffiModel()->peerInfo.features.privacyMode) {
        const QList<TToggleMenu> privacy = toolbarPrivacyMode(e);
        // A single choice goes straight into the menu; two or more get a submenu; none adds
        // nothing.
        if (privacy.size() == 1) {
            addToggle(menu, privacy.first(), _ffi);
        } else if (privacy.size() > 1) {
            menu->addSeparator();
            QMenu *pm = menu->addMenu(translate(_window, QStringLiteral("Privacy mode")));
            pm->setObjectName(QStringLiteral("Privacy mode"));
            for (const TToggleMenu &t : privacy)
                addToggle(pm, t, _ffi);
        }
    }
    // What plugins describe for this menu comes last.
    appendPluginDisplayMenuEntries(menu, _window, _ffi, _peerId, [ffi = _ffi] { dismissStep(ffi); });
}

void RemoteToolbar::fillResolutionMenu(QMenu *menu)
{
    if (!_ffi)
        return;
    FfiModel *fm = _ffi->ffiModel();
    const PeerInfo &pi = fm->peerInfo;
    const bool virtualRes = fm->isVirtualDisplayResolution();
    const int cur = pi.currentDisplay;
    // The menu needs the keyboard permission and one chosen display, since -1 has no resolution of
    // its own. It also needs something to choose from: a virtual display, or at least two listed
    // sizes.
    if (!fm->keyboard() || !(virtualRes || pi.resolutions.size() >= 2) || cur == -1)
        return;
    // The displays rectangle in the peer's logical size.
    std::optional<QSizeF> scaled;
    if (fm->rect) {
        // A rectangle of 3840x2160 at scale 2 becomes 1920x1080, the size compared with the
        // choices below.
        const double s = pi.scaleOfDisplay(cur);
        scaled = QSizeF(fm->rect->width() / s, fm->rect->height() / s);
    }
    // The local main display.
    std::optional<ResolutionChoice> local;
    const QString main = _ffi->bind().mainGetMainDisplay();
    if (!main.isEmpty()) {
        // The local display arrives as JSON with "w" and "h". If it cannot be parsed, that is
        // logged and local stays empty, which also leaves out the entry for fitting the local
        // screen.
        QJsonParseError err;
        const QJsonObject o = QJsonDocument::fromJson(main.toUtf8(), &err).object();
        if (err.error != QJsonParseError::NoError)
            debugPrint(QStringLiteral("Failed to decode ") + main + QStringLiteral(", ") + err.errorString());
        else if (o.contains(QStringLiteral("w")) && o.contains(QStringLiteral("h")))
            local = ResolutionChoice{o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt()};
    }
    // For a virtual display the local size is taken as it is. Otherwise it must be in the peer's
    // list exactly: a local 1920x1200 with a list that ends at 1920x1080 gives no best fit.
    std::optional<ResolutionChoice> bestFit;
    if (local) {
        if (virtualRes)
            bestFit = local;
        else
            for (const Resolution &r : pi.resolutions)
                if (r.width == local->width && r.height == local->height)
                    bestFit = ResolutionChoice{r.width, r.height};
    }
    // True when there is nothing to fit or the peer already has that size. If the peer's present
    // size is unknown, a best fit is still offered.
    const bool fitsLocal = !bestFit || (scaled && bestFit->width == int(scaled->width()) && bestFit->height == int(scaled->height()));
    // Going back to the original size is offered when that size is known and is not the one in
    // use.
    const bool showOwn = fm->isOriginalResolutionSet() && !fm->isOriginalResolution();
    const bool showFit = !fitsLocal;
    QString group;
    // The group value marks the current choice. A remembered "custom" wins; otherwise it is the
    // present size, such as "1920x1080", or "0x0" when that is unknown.
    const std::optional<QString> remembered = _window.stateGlobal().getLastResolutionGroupValue(_peerId, cur);
    if (remembered && *remembered == QLatin1String("custom"))
        group = QStringLiteral("custom");
    else
        group = QStringLiteral("%1x%2").arg(scaled ? int(scaled->width()) : 0).arg(scaled ? int(scaled->height()) : 0);

    QPointer<FFI> ffi = _ffi;
    QPointer<RemoteToolbar> self(this);
    auto change = [ffi, self, cur](int w, int h) {
        if (!ffi)
            return;
        // The coroutine gets its data as parameters and captures nothing. Parameters are copied
        // into the coroutine's frame, while captures would go away with this temporary lambda at
        // the first wait.
        runDetached([](QPointer<FFI> f, QPointer<RemoteToolbar> tb, int display, int width, int height) -> QCoro::Task<void> {
            co_await f->bind().sessionChangeResolution(f->sessionId, display, width, height);
            if (!tb)
                co_return;
            // The peer needs time to switch, so the result is looked at three seconds later. With
            // the toolbar as context, the call is dropped if the toolbar is destroyed before that.
            QTimer::singleShot(3000, tb, [f, tb, width, height] {
                if (!f || !tb || !f->ffiModel()->rect)
                    return;
                // The window is adjusted just when the display now has the size that was asked
                // for, so a change that did not take place leaves it alone.
                const QRectF r = *f->ffiModel()->rect;
                if (int(r.width()) == width && int(r.height()) == height && tb->isWindowCanBeAdjusted())
                    runDetached(tb->doAdjustWindow());
            });
        }(ffi, self, cur, w, h));
    };

    QMenu *sub = menu->addMenu(translate(_window, QStringLiteral("Resolution")));
    sub->setObjectName(QStringLiteral("Resolution"));
    if (showOwn) {
        const std::optional<RemoteDisplay> d = pi.tryGetDisplayIfNotAllDisplay();
        // The original size becomes an entry just when the peer also lists it.
        bool listed = false;
        if (d)
            for (const Resolution &r : pi.resolutions)
                listed = listed || (r.width == d->originalWidth && r.height == d->originalHeight);
        if (d && listed) {
            const int w = d->originalWidth, h = d->originalHeight;
            auto *a = sub->addAction(translate(_window, QStringLiteral("resolution_original_tip")) + QStringLiteral(" %1x%2").arg(w).arg(h));
            a->setObjectName(QStringLiteral("resolution_original_tip"));
            connect(a, &QAction::triggered, this, [ffi, change, w, h] {
                dismissStep(ffi);
                change(w, h);
            });
        }
    }
    if (showFit) {
        auto *a = sub->addAction(translate(_window, QStringLiteral("resolution_fit_local_tip"))
                                 + QStringLiteral(" %1x%2").arg(local ? local->width : 0).arg(local ? local->height : 0));
        a->setObjectName(QStringLiteral("resolution_fit_local_tip"));
        const std::optional<ResolutionChoice> fit = bestFit;
        connect(a, &QAction::triggered, this, [ffi, change, fit] {
            dismissStep(ffi);
            if (fit)
                change(fit->width, fit->height);
        });
    }
    // Common handler for the list and the custom row. The value is either "custom", with the size
    // in the other two arguments, or a text such as "1280x720".
    auto onChanged = [this, ffi, change, cur, scaled](QString value, QString customW, QString customH) {
        // The choice is remembered before it is checked, so this happens even when no change is
        // sent afterwards.
        _window.stateGlobal().setLastResolutionGroupValue(_peerId, cur, value);
        std::optional<ResolutionChoice> c;
        if (value == QLatin1String("custom")) {
            bool okW = false, okH = false;
            const int w = customW.toInt(&okW), h = customH.toInt(&okH);
            // Both fields must hold a number. An empty one fails to convert, c stays empty and
            // nothing is sent.
            if (okW && okH)
                c = ResolutionChoice{w, h};
        } else {
            c = parseResolutionValue(value);
        }
        if (!c)
            return;
        // The size in use when the menu was built is not requested again.
        if (scaled && c->width == int(scaled->width()) && c->height == int(scaled->height()))
            return;
        change(c->width, c->height);
    };
    // Free entry of a size is offered for virtual displays; other displays are limited to the
    // peer's list.
    if (virtualRes) {
        auto *wa = new QWidgetAction(sub);
        auto *row = new QWidget(sub);
        row->setObjectName(QStringLiteral("customResolution"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(28, 2, 8, 2);
        auto *radio = new QToolButton(row);
        radio->setObjectName(QStringLiteral("customRadio"));
        radio->setText(translate(_window, QStringLiteral("resolution_custom_tip")));
        radio->setCheckable(true);
        radio->setChecked(group == QLatin1String("custom"));
        radio->setAutoRaise(true);
        h->addWidget(radio);
        auto field = [row](const QString &name, int value) {
            auto *f = new QLineEdit(row);
            f->setObjectName(name);
            f->setFixedWidth(42);
            f->setMaxLength(4);
            // Zero to four digits are accepted, so a field may be empty while it is edited and
            // holds at most 9999.
            f->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), f));
            f->setFrame(false);
            f->setTextMargins(3, 3, 3, 3);
            // The caller passes -1 when the present size is unknown, and the field then starts
            // empty.
            f->setText(value >= 0 ? QString::number(value) : QString());
            return f;
        };
        auto *fw = field(QStringLiteral("customWidth"), scaled ? int(scaled->width()) : -1);
        auto *fh = field(QStringLiteral("customHeight"), scaled ? int(scaled->height()) : -1);
        h->addWidget(fw);
        h->addWidget(new QLabel(QStringLiteral(" x "), row));
        h->addWidget(fh);
        QPointer<QMenu> sm = sub;
        // The raw field pointers are valid here: the fields and the button have the same parent
        // row and go together.
        connect(radio, &QToolButton::clicked, this, [ffi, onChanged, fw, fh, sm] {
            dismissStep(ffi);
            onChanged(QStringLiteral("custom"), fw->text(), fh->text());
            if (sm)
                sm->close();
        });
        wa->setDefaultWidget(row);
        sub->addAction(wa);
    }
    // The line is needed just when something stands above the list.
    if (showOwn || showFit || virtualRes)
        sub->addSeparator();
    QList<TRadioMenu> rows;
    for (const Resolution &r : pi.resolutions) {
        TRadioMenu t;
        // Key, label and value are the same text, for example "1920x1080", and onChanged later
        // parses the value back into numbers.
        t.key = t.label = t.value = QStringLiteral("%1x%2").arg(r.width).arg(r.height);
        t.groupValue = group;
        t.onChanged = [onChanged](std::optional<QString> v) {
            // The size arguments stay empty because onChanged reads them for "custom" alone.
            if (v)
                onChanged(*v, QString(), QString());
        };
        rows << t;
    }
    addRadios(sub, rows, _ffi);
}

// ---------------------------------------------------------------------------------------------
// Screen adjustor

QCoro::Task<void> RemoteToolbar::updateScreen()
{
    QPointer<RemoteToolbar> self(this);
    const QString method = QStringLiteral("get_window_info");
    const QJsonValue arg = QString();
    // The info comes from the main window through a call between windows, so the toolbar may be
    // gone when the answer arrives.
    MultiWindowCallResult result = co_await _window.multiWindowManager().call(WindowType::Main, method, arg);
    if (!self)
        co_return;
    const QString reply = result.result.isString() ? result.result.toString() : QString();
    // An answer that is not a string is treated like an empty one, and the old info is dropped.
    // With no info, doAdjustWindow gives up.
    if (reply.isEmpty()) {
        _screenInfo.reset();
        co_return;
    }
    // An answer that cannot be parsed leaves the earlier info in place, unlike an empty one.
    if (const std::optional<ScreenInfo> info = parseScreenInfo(reply))
        _screenInfo = info;
}

// Collects the inputs for windowCanBeAdjusted, which makes the decision. Without a session the
// answer is no, and a missing counter is passed as 0.
bool RemoteToolbar::isWindowCanBeAdjusted() const
{
    if (!_ffi)
        return false;
    auto count = _window.registry().tryFind<ObservableInt>(RemoteCountState::tag());
    const CanvasModel *cm = _ffi->canvasModel();
    const QString style = cm->lastViewStyle.style;
    return windowCanBeAdjusted(style, count ? count->value() : 0, _screenInfo, _window.stateGlobal().fullscreen.value(),
                               QSizeF(cm->leftToEdge() + cm->rightToEdge(), cm->topToEdge() + cm->bottomToEdge()),
                               QSizeF(cm->getDisplayWidth(), cm->getDisplayHeight()));
}

QCoro::Task<void> RemoteToolbar::doAdjustWindow()
{
    QPointer<RemoteToolbar> self(this);
    // Unlike openMenu, this waits for the refresh, because the new frame is calculated from the
    // screen info.
    co_await updateScreen();
    // After the wait the toolbar, the screen info and the session are checked again, the toolbar
    // first, as the other two are its members.
    if (!self || !_screenInfo || !_ffi)
        co_return;
    // Full screen is switched off before the frame and the flag are read, so the calculation below
    // starts from the state after this call.
    setFullscreen(false);
    MultiWindowFacility *facility = _window.facility();
    const int id = _window.stateGlobal().windowId;
    QRect frame;
    try {
        // With a facility the window is handled by its id, otherwise through Qt. If reading the
        // frame throws, the error is logged and the window keeps its size, though full screen has
        // already been left.
        frame = facility ? facility->frame(id) : window()->frameGeometry();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("adjust window: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    const CanvasModel *cm = _ffi->canvasModel();
    AdjustInput in;
    // The frame and the view size are both passed because Qt's frameGeometry includes the window's
    // decoration and size() does not.
    in.frame = QRectF(frame);
    in.viewSize = window()->size();
    in.displaySize = QSizeF(cm->getDisplayWidth(), cm->getDisplayHeight());
    in.canvasScale = cm->scale();
    in.leftToEdge = cm->leftToEdge();
    in.rightToEdge = cm->rightToEdge();
    in.topToEdge = cm->topToEdge();
    in.bottomToEdge = cm->bottomToEdge();
    in.screen = *_screenInfo;
    in.fullscreen = _window.stateGlobal().fullscreen.value();
    // The result is rounded to whole pixels, as windows are placed in integers.
    const QRect target = adjustedWindowFrame(in).toRect();
    if (facility)
        facility->setFrame(id, target);
    else
        window()->setGeometry(target);
    // The window now has a size of its own, so the shared state no longer counts it as maximised.
    _window.stateGlobal().setMaximized(false);
}
