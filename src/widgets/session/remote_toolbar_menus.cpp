/*
 * Fills the drop-down menus from the session's state and what ToolbarMenuSource hands over. Many
 * rows are first described as text, radio or toggle entries and then added by shared functions;
 * the device list, the monitor buttons and the custom resolution are widgets embedded in a menu.
 * The keyboard and display menus wait between steps, so they check afterwards that what they go on
 * using still exists. Click handlers carry copies of what they need, because they run after the
 * fill has returned.
 */
#include "widgets/session/remote_toolbar_menus.h"
#include "widgets/session/audio_input.h"

#include "foundation/native/multi_window_facility.h"
#include "widgets/session/open_session.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/audit_dialog.h"
#include "widgets/session/custom_image_quality_dialog.h"
#include "widgets/session/os_account_dialog.h"
#include "widgets/session/os_password_dialog.h"
#include "widgets/session/restart_remote_device_dialog.h"
#include "widgets/session/session_state_dialogs.h"
#include "widgets/session/switch_sides_dialog.h"
#include "foundation/my_theme.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "widgets/session/remote_toolbar_row.h"
#include "widgets/session/remote_toolbar_state.h"
#include "widgets/session/toolbar_shadow.h"
#include "models/session/canvas_model.h"
#include "models/shared/session_state.h"
#include "models/session/input_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "foundation/multi_window_manager.h"

#include <QAbstractButton>
#include <QActionEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "widgets/plugin/plugin_items.h"

#include "widgets/session/remote_toolbar_parts.h"
#include "base/task.h"
#include "base/while_alive.h"

using namespace remote_toolbar_parts;

Task<void> fillControlMenu(QMenu *menu, ToolbarMenuSource src)
{
    for (const TTextMenu &m : toolbarControls(src.env))
        addText(menu, m, src.env.session);
    // Nothing is awaited here; this statement is what makes the function a coroutine, without
    // which it would have to return a Task object itself.
    co_return;
}

// Both rows show translated text but carry the untranslated key as object name, so they can be
// found by name in any language. The owner is the receiver of the connections, so they end when it
// is destroyed.
void fillChatMenu(QMenu *menu, const ToolbarMenuSource &src)
{
    auto *text = menu->addAction(translate(*src.env.window, QStringLiteral("Text chat")));
    text->setObjectName(QStringLiteral("Text chat"));
    // The session and the callback are copied in, since src is a reference and the click comes
    // after this function has returned.
    QObject::connect(text, &QAction::triggered, src.owner.data(), [session = src.env.session, textChat = src.textChat] {
        dismissStep(session);
        textChat();
    });
    auto *voice = menu->addAction(translate(*src.env.window, QStringLiteral("Voice call")));
    voice->setObjectName(QStringLiteral("Voice call"));
    QObject::connect(voice, &QAction::triggered, src.owner.data(), [session = src.env.session] {
        dismissStep(session);
        if (session)
            runDetached(session->bind().sessionRequestVoiceCall(session->sessionId));
    });
}

// AudioInput gets a builder that turns the device names, the current one and a setter into a
// column of radio rows. A chosen device goes through that setter, while "End call" goes straight
// to the session. The builder may run later than this function, so it holds the menu by a guarded
// pointer.
void fillVoiceCallMenu(QMenu *menu, const ToolbarMenuSource &src)
{
    // The controlling side's voice-call input, one radio row per device.
    auto *devices = new QWidgetAction(menu);
    QPointer<QMenu> menuGuard(menu);
    auto *input = new AudioInput(
        *src.env.window,
        [menuGuard](const QStringList &names, const QString &current, std::function<void(QString)> setter) -> QWidget * {
            auto *column = new QWidget;
            column->setObjectName(QStringLiteral("voiceCallDevices"));
            auto *layout = new QVBoxLayout(column);
            layout->setContentsMargins(8, 4, 8, 4);
            for (const QString &name : names) {
                auto *radio = new QRadioButton(column);
                // Long names are cut to 250 pixels so that one device can't stretch the menu; the
                // tooltip carries the whole name.
                radio->setText(radio->fontMetrics().elidedText(name, Qt::ElideRight, 250));
                // The tooltip is rich text, so the name is escaped; an angle bracket in it would
                // otherwise be read as the start of a tag.
                radio->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(name.toHtmlEscaped()));
                radio->setChecked(name == current);
                // clicked is not emitted by the setChecked above, so building the list never sets
                // a device.
                QObject::connect(radio, &QRadioButton::clicked, column, [menuGuard, setter, name] {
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
    QObject::connect(input, &AudioInput::built, menu, [menuGuard, devices] {
        if (!menuGuard)
            return;
        // sendEvent delivers at once, so the event can live on the stack, and the menu has
        // discarded its old row sizes before adjustSize asks for the new ones.
        QActionEvent changed(QEvent::ActionChanged, devices);
        QCoreApplication::sendEvent(menuGuard, &changed);
        menuGuard->adjustSize();
    });
    // The action takes ownership of the input and itself belongs to the menu, so both go when the
    // menu does.
    devices->setDefaultWidget(input);
    menu->addAction(devices);
    menu->addSeparator();
    auto *end = menu->addAction(translate(*src.env.window, QStringLiteral("End call")));
    end->setObjectName(QStringLiteral("End call"));
    QObject::connect(end, &QAction::triggered, src.owner.data(), [session = src.env.session] {
        dismissStep(session);
        if (session)
            runDetached(session->bind().sessionCloseVoiceCall(session->sessionId));
    });
}

// Puts one button per display side by side in a single widget action, where separate actions would
// each take a row. A peer with multi-UI-session support and more than one display also gets a
// button for all of them, which has the index -1 here, in the current display and in the press
// callback.
void fillMonitorMenu(QMenu *menu, const ToolbarMenuSource &src)
{
    if (!src.env.session)
        return;
    const PeerInfo &pi = src.env.session->sessionState()->peerInfo();
    const int n = int(pi.displays.size());
    const int cur = src.currentDisplay;
    auto *wa = new QWidgetAction(menu);
    auto *row = new QWidget(menu);
    row->setObjectName(QStringLiteral("monitorButtons"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto addButton = [&](int i) {
        const bool active = i == cur;
        // Displays are numbered from 1 for the user: index 0 reads "#1" and then the word for
        // monitor.
        const QString tip = i == -1 ? translate(*src.env.window, QStringLiteral("all monitors"))
                                    : QStringLiteral("#%1 ").arg(i + 1) + translate(*src.env.window, QStringLiteral("monitor"));
        IconButton *b = nullptr;
        if (i == -1) {
            // The width of this button follows the miniature, rounded up so that no part of a
            // pixel is cut off. The painter runs on later paints and so keeps its own copy of the
            // miniature and the current index.
            const MonitorMiniature mini = monitorMiniature(pi.displays);
            b = new IconButton(row, QStringLiteral("monitorAll"), tip, active ? kBlue : kInactive, active ? kHoverBlue : kHoverInactive,
                               int(std::ceil(mini.size.width())), 6, 12);
            b->setPainter([mini, cur](QPainter &p, QRectF box) { paintMonitorMiniature(p, box, mini, cur, MiniatureLook::onBlue); });
        } else {
            b = new IconButton(row, QStringLiteral("monitor%1").arg(i), tip, active ? kBlue : kInactive, active ? kHoverBlue : kHoverInactive, 32, 6,
                               12);
            b->setPainter([i, active](QPainter &p, QRectF box) { paintNumberedScreen(p, box, i, active); });
        }
        QPointer<QMenu> m = menu;
        QObject::connect(b, &QAbstractButton::clicked, src.owner.data(), [pressed = src.onMonitorPressed, i, m] {
            // The menu can be gone by now; the press is passed on either way.
            if (m)
                m->close();
            pressed(i);
        });
        h->addWidget(b);
    };
    for (int i = 0; i < n; ++i)
        addButton(i);
    if (pi.isSupportMultiUiSession && n > 1)
        addButton(-1);
    wa->setDefaultWidget(row);
    menu->addAction(wa);
    if (pi.isSupportMultiUiSession) {
        menu->addSeparator();
        TToggleMenu t;
        t.key = QStringLiteral("Show displays as individual windows");
        t.label = translate(*src.env.window, t.key);
        // Only a stored "Y" counts as on; a missing value or any other text shows the toggle as
        // off.
        t.value = src.env.session->bind().sessionGetDisplaysAsIndividualWindows(src.env.session->sessionId).value_or(QString()) == QLatin1String("Y");
        QPointer<Session> session = src.env.session;
        t.onChanged = [session](std::optional<bool> v) {
            // A change that carries no value is ignored instead of being stored as "N".
            if (v && session)
                runDetached(session->bind().sessionSetDisplaysAsIndividualWindows(session->sessionId, *v ? QStringLiteral("Y") : QStringLiteral("N")));
        };
        addToggle(menu, t, src.env.session);
    }
}

// src is taken by value so that the copy lives in the coroutine's frame; a reference could dangle
// once the caller moves on. Only the keyboard modes are awaited, and the other groups follow in
// one go.
Task<void> fillKeyboardMenu(QMenu *menu, ToolbarMenuSource src)
{
    QPointer<QMenu> m = menu;
    QPointer<QWidget> self(src.owner);
    const MenuEnv e = src.env;
    const QList<TRadioMenu> modes = co_await whileAlive(self, toolbarKeyboardMode(e));
    // The menu can be destroyed during the wait while the owner lives on, so guarding the wait
    // with the owner is not enough.
    if (!m)
        co_return;
    addRadios(menu, modes, src.env.session);
    // An optional group adds its separator only along with its rows, so an absent one leaves no
    // stray line.
    if (const std::optional<TTextMenu> local = toolbarLocalKeyboardType(e)) {
        menu->addSeparator();
        addText(menu, *local, src.env.session);
    }
    const QList<TRadioMenu> sources = toolbarInputSource(e);
    if (!sources.isEmpty()) {
        menu->addSeparator();
        addRadios(menu, sources, src.env.session);
    }
    menu->addSeparator();
    addToggle(menu, toolbarViewMode(e), src.env.session);
    menu->addSeparator();
    for (const TToggleMenu &t : toolbarKeyboardToggles(e))
        addToggle(menu, t, src.env.session);
    const QList<TTextMenu> android = toolbarAndroidKeys(e);
    if (!android.isEmpty()) {
        menu->addSeparator();
        for (const TTextMenu &t : android)
            addText(menu, t, src.env.session);
    }
}

// The order of the steps is the order of the rows, because each wait ends before the next group is
// added. If the owner, the menu or the session goes during a wait, filling stops there and the
// rows added so far stay as they are.
Task<void> fillDisplayMenu(QMenu *menu, ToolbarMenuSource src)
{
    QPointer<QMenu> m = menu;
    QPointer<QWidget> self(src.owner);
    const MenuEnv e = src.env;
    // To be tested after each wait: the three can disappear separately while the coroutine is
    // suspended, and the rows that follow use them without further checks.
    auto alive = [&] { return self && m && src.env.session; };

    // Asked while the menu is filled, so the row is left out, not disabled, when the window can't
    // be adjusted at that moment.
    if (src.windowCanBeAdjusted()) {
        auto *a = menu->addAction(translate(*src.env.window, QStringLiteral("Adjust Window")));
        a->setObjectName(QStringLiteral("Adjust Window"));
        QObject::connect(a, &QAction::triggered, src.owner.data(), [session = src.env.session, adjust = src.adjustWindow] {
            dismissStep(session);
            runDetached(adjust());
        });
        menu->addSeparator();
    }
    const QList<TRadioMenu> viewStyles = co_await toolbarViewStyle(e);
    if (!alive())
        co_return;
    addRadios(menu, viewStyles, src.env.session);
    menu->addSeparator();
    const QList<TRadioMenu> scroll = co_await toolbarScrollStyle(e);
    if (!alive())
        co_return;
    if (!scroll.isEmpty()) {
        addRadios(menu, scroll, src.env.session);
        menu->addSeparator();
    }
    const QList<TRadioMenu> quality = co_await toolbarImageQuality(e);
    if (!alive())
        co_return;
    QMenu *q = menu->addMenu(translate(*src.env.window, QStringLiteral("Image Quality")));
    q->setObjectName(QStringLiteral("Image Quality"));
    addRadios(q, quality, src.env.session);
    const QList<TRadioMenu> codecs = co_await toolbarCodec(e);
    if (!alive())
        co_return;
    if (!codecs.isEmpty()) {
        QMenu *c = menu->addMenu(translate(*src.env.window, QStringLiteral("Codec")));
        c->setObjectName(QStringLiteral("Codec"));
        addRadios(c, codecs, src.env.session);
    }
    // This and the virtual display part run without waiting, so the check above still covers them.
    fillResolutionMenu(menu, src);
    if (showVirtualDisplayMenu(e)) {
        const VirtualDisplayMenu vd = getVirtualDisplayMenuChildren(e);
        QMenu *v = menu->addMenu(translate(*src.env.window, QStringLiteral("Virtual display")));
        v->setObjectName(QStringLiteral("Virtual display"));
        // One kind has a toggle per virtual display. The other knows only how many there are, so
        // its count stands as a disabled row, used as a label, between the minus and plus rows.
        if (vd.kind == VirtualDisplayMenu::Kind::tessavonIdd) {
            for (const TToggleMenu &t : vd.displays)
                addToggle(v, t, src.env.session);
        } else {
            addText(v, vd.minus, src.env.session);
            auto *count = v->addAction(QString::number(vd.count));
            count->setEnabled(false);
            addText(v, vd.plus, src.env.session);
        }
        v->addSeparator();
        addText(v, vd.plugOutAll, src.env.session);
    }
    const QList<TToggleMenu> cursor = co_await toolbarCursor(e);
    if (!alive())
        co_return;
    if (!cursor.isEmpty()) {
        menu->addSeparator();
        for (const TToggleMenu &t : cursor)
            addToggle(menu, t, src.env.session);
    }
    menu->addSeparator();
    const QList<TToggleMenu> toggles = co_await toolbarDisplayToggle(e);
    if (!alive())
        co_return;
    for (const TToggleMenu &t : toggles)
        addToggle(menu, t, src.env.session);
    if (src.env.session->sessionState()->keyboard() && src.env.session->sessionState()->peerInfo().features.privacyMode) {
        const QList<TToggleMenu> privacy = toolbarPrivacyMode(e);
        // A single privacy entry is a plain toggle in this menu, several share a submenu, and none
        // adds nothing.
        if (privacy.size() == 1) {
            addToggle(menu, privacy.first(), src.env.session);
        } else if (privacy.size() > 1) {
            menu->addSeparator();
            QMenu *pm = menu->addMenu(translate(*src.env.window, QStringLiteral("Privacy mode")));
            pm->setObjectName(QStringLiteral("Privacy mode"));
            for (const TToggleMenu &t : privacy)
                addToggle(pm, t, src.env.session);
        }
    }
    // What plugins describe for this menu comes last.
    appendPluginDisplayMenuEntries(menu, *src.env.window, src.env.session, src.env.peerId, [session = src.env.session] { dismissStep(session); });
}

// Offers the original size, the local main display's size, a custom size and the listed
// resolutions, as far as each applies. Every choice ends in change; the custom and listed ones go
// through onChanged, which remembers them first.
void fillResolutionMenu(QMenu *menu, const ToolbarMenuSource &src)
{
    if (!src.env.session)
        return;
    SessionState *fm = src.env.session->sessionState();
    const PeerInfo &pi = fm->peerInfo();
    const bool virtualRes = fm->isVirtualDisplayResolution();
    const int cur = pi.currentDisplay;
    // Fewer than two listed sizes leave nothing to choose, unless the display is virtual and takes
    // a custom size. An index of -1 names no single display whose resolution could be changed.
    if (!fm->keyboard() || !(virtualRes || pi.resolutions.size() >= 2) || cur == -1)
        return;
    // The displays rectangle in the peer's logical size.
    std::optional<QSizeF> scaled;
    // A rectangle of 2880x1800 at scale 2 gives 1440x900. Without a rectangle scaled stays empty,
    // and the code below treats the current size as unknown.
    if (fm->rect()) {
        const double s = pi.scaleOfDisplay(cur);
        scaled = QSizeF(fm->rect()->width() / s, fm->rect()->height() / s);
    }
    // The local main display.
    std::optional<ResolutionChoice> local;
    const QString main = src.env.session->bind().mainGetMainDisplay();
    if (!main.isEmpty()) {
        QJsonParseError err;
        const QJsonObject o = QJsonDocument::fromJson(main.toUtf8(), &err).object();
        // local stays empty after a parse error or when either field is missing, and without it
        // there is no row for fitting the local display.
        if (err.error != QJsonParseError::NoError)
            debugPrint(QStringLiteral("Failed to decode ") + main + QStringLiteral(", ") + err.errorString());
        else if (o.contains(QStringLiteral("w")) && o.contains(QStringLiteral("h")))
            local = ResolutionChoice{o.value(QStringLiteral("w")).toInt(), o.value(QStringLiteral("h")).toInt()};
    }
    std::optional<ResolutionChoice> bestFit;
    if (local) {
        // A virtual display can take the local size as it is, any other only a size that is listed
        // exactly. A local 1920x1080 against a list of 1920x1200 and 1280x720 leaves bestFit
        // empty.
        if (virtualRes)
            bestFit = local;
        else
            for (const Resolution &r : pi.resolutions)
                if (r.width == local->width && r.height == local->height)
                    bestFit = ResolutionChoice{r.width, r.height};
    }
    // Also true when there is no best fit, so showFit implies that bestFit is set and differs from
    // the current size, if that is known. int() drops the fraction: 1366.67 is compared as 1366.
    const bool fitsLocal = !bestFit || (scaled && bestFit->width == int(scaled->width()) && bestFit->height == int(scaled->height()));
    const bool showOwn = fm->isOriginalResolutionSet() && !fm->isOriginalResolution();
    const bool showFit = !fitsLocal;
    QString group;
    const std::optional<QString> remembered = src.env.window->windowState().getLastResolutionGroupValue(src.env.peerId, cur);
    // Only the word "custom" is taken over from the remembered value. Otherwise the group is the
    // size now in force, such as "1440x900", so it also follows a change made elsewhere; an
    // unknown size gives "0x0".
    if (remembered && *remembered == QLatin1String("custom"))
        group = QStringLiteral("custom");
    else
        group = QStringLiteral("%1x%2").arg(scaled ? int(scaled->width()) : 0).arg(scaled ? int(scaled->height()) : 0);

    QPointer<Session> session = src.env.session;
    QPointer<QWidget> self(src.owner);
    auto change = [session, self, cur, canAdjust = src.windowCanBeAdjusted, adjust = src.adjustWindow](int w, int h) {
        if (!session)
            return;
        // This lambda object is gone when the statement ends, while its coroutine goes on.
        // Everything therefore comes in as a parameter, which is copied into the coroutine's
        // frame, and nothing as a capture.
        runDetached([](QPointer<Session> f, QPointer<QWidget> tb, std::function<bool()> canAdjustNow, std::function<Task<void>()> adjustNow,
                       int display, int width, int height) -> Task<void> {
            co_await whileAlive(tb, f->bind().sessionChangeResolution(f->sessionId, display, width, height));
            // The result is looked at 3 seconds after the request has completed. The window is
            // adjusted only if the display then has exactly the requested size and adjusting is
            // possible at that time. With tb as context, the timer's call is dropped when the
            // owner is destroyed.
            QTimer::singleShot(3000, tb, [f, tb, width, height, canAdjustNow, adjustNow] {
                if (!f || !tb || !f->sessionState()->rect())
                    return;
                const QRectF r = *f->sessionState()->rect();
                if (int(r.width()) == width && int(r.height()) == height && canAdjustNow())
                    runDetached(adjustNow());
            });
        }(session, self, canAdjust, adjust, cur, w, h));
    };

    QMenu *sub = menu->addMenu(translate(*src.env.window, QStringLiteral("Resolution")));
    sub->setObjectName(QStringLiteral("Resolution"));
    if (showOwn) {
        const std::optional<RemoteDisplay> d = pi.tryGetDisplayIfNotAllDisplay();
        bool listed = false;
        if (d)
            for (const Resolution &r : pi.resolutions)
                listed = listed || (r.width == d->originalWidth && r.height == d->originalHeight);
        // The original size gets a row only if the peer lists it among its resolutions.
        if (d && listed) {
            const int w = d->originalWidth, h = d->originalHeight;
            auto *a = sub->addAction(translate(*src.env.window, QStringLiteral("resolution_original_tip")) + QStringLiteral(" %1x%2").arg(w).arg(h));
            a->setObjectName(QStringLiteral("resolution_original_tip"));
            QObject::connect(a, &QAction::triggered, src.owner.data(), [session, change, w, h] {
                dismissStep(session);
                change(w, h);
            });
        }
    }
    if (showFit) {
        auto *a = sub->addAction(translate(*src.env.window, QStringLiteral("resolution_fit_local_tip")) +
                                 QStringLiteral(" %1x%2").arg(local ? local->width : 0).arg(local ? local->height : 0));
        a->setObjectName(QStringLiteral("resolution_fit_local_tip"));
        const std::optional<ResolutionChoice> fit = bestFit;
        QObject::connect(a, &QAction::triggered, src.owner.data(), [session, change, fit] {
            dismissStep(session);
            if (fit)
                change(fit->width, fit->height);
        });
    }
    auto onChanged = [window = src.env.window, peerId = src.env.peerId, change, cur, scaled](QString value, QString customW, QString customH) {
        // Stored before the value is parsed, so "custom" is remembered even when the fields hold
        // no usable size.
        window->windowState().setLastResolutionGroupValue(peerId, cur, value);
        std::optional<ResolutionChoice> c;
        if (value == QLatin1String("custom")) {
            bool okW = false, okH = false;
            const int w = customW.toInt(&okW), h = customH.toInt(&okH);
            // The validator lets a field be empty, which toInt refuses, so a blank width or height
            // requests no change.
            if (okW && okH)
                c = ResolutionChoice{w, h};
        } else {
            c = parseResolutionValue(value);
        }
        if (!c)
            return;
        // Choosing the size already in force sends no request. scaled is a copy from when the menu
        // was filled, not the size at the click.
        if (scaled && c->width == int(scaled->width()) && c->height == int(scaled->height()))
            return;
        change(c->width, c->height);
    };
    // A virtual display isn't bound to the listed sizes, so it gets a row with two fields, filled
    // with the current size or left blank (-1) when that is unknown.
    if (virtualRes) {
        auto *wa = new QWidgetAction(sub);
        auto *row = new QWidget(sub);
        row->setObjectName(QStringLiteral("customResolution"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(28, 2, 8, 2);
        auto *radio = new QToolButton(row);
        radio->setObjectName(QStringLiteral("customRadio"));
        radio->setText(translate(*src.env.window, QStringLiteral("resolution_custom_tip")));
        radio->setCheckable(true);
        radio->setChecked(group == QLatin1String("custom"));
        radio->setAutoRaise(true);
        h->addWidget(radio);
        auto field = [row](const QString &name, int value) {
            auto *f = new QLineEdit(row);
            f->setObjectName(name);
            f->setFixedWidth(42);
            f->setMaxLength(4);
            // Digits only and four at most, so 9999 is the largest value that can be typed.
            f->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), f));
            f->setFrame(false);
            f->setTextMargins(3, 3, 3, 3);
            f->setText(value >= 0 ? QString::number(value) : QString());
            return f;
        };
        auto *fw = field(QStringLiteral("customWidth"), scaled ? int(scaled->width()) : -1);
        auto *fh = field(QStringLiteral("customHeight"), scaled ? int(scaled->height()) : -1);
        h->addWidget(fw);
        h->addWidget(new QLabel(QStringLiteral(" x "), row));
        h->addWidget(fh);
        QPointer<QMenu> sm = sub;
        // The fields are read at the click, so they give what the user typed last. They share
        // their parent row with the radio that sends the signal, which is why plain pointers do
        // for them, while the submenu is guarded.
        QObject::connect(radio, &QToolButton::clicked, src.owner.data(), [session, onChanged, fw, fh, sm] {
            dismissStep(session);
            onChanged(QStringLiteral("custom"), fw->text(), fh->text());
            if (sm)
                sm->close();
        });
        wa->setDefaultWidget(row);
        sub->addAction(wa);
    }
    if (showOwn || showFit || virtualRes)
        sub->addSeparator();
    QList<TRadioMenu> rows;
    for (const Resolution &r : pi.resolutions) {
        TRadioMenu t;
        // One text serves as key, label and value, in the same form as group: "1440x900" equals
        // the value of the row of that size, while "custom" equals none of the listed ones.
        t.key = t.label = t.value = QStringLiteral("%1x%2").arg(r.width).arg(r.height);
        t.groupValue = group;
        t.onChanged = [onChanged](std::optional<QString> v) {
            // The empty strings take the place of the custom fields, which onChanged reads only
            // when the value is "custom".
            if (v)
                onChanged(*v, QString(), QString());
        };
        rows << t;
    }
    addRadios(sub, rows, src.env.session);
}
