#pragma once

// The session menus of a remote-desktop tab: plain entry records and the builders that read
// one session's state and return the entries it offers right now. No widgets here; the
// toolbar renders the records (widgets/remote_toolbar).

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/observable.h"
#include "foundation/window_calls.h"
#include "models/shared/peer_info.h"
#include "base/task.h"

class Session;
class WindowContext;

// An action entry. A divider ignores label and action.
struct TTextMenu {
    QString key;   // translation key (or the untranslated text)
    QString label; // what the row shows
    std::function<void()> onPressed;
    // A small button after the label (the OS-password pencil).
    std::function<void()> trailingPressed;
    QString trailingIcon;
    bool divider = false;
    // An entry whose label follows a shared state: subscribe(context, f) calls f on every
    // change (for as long as context lives); re-read labelOf then.
    std::function<void(QObject *, std::function<void()>)> subscribe;
    std::function<QString()> labelOf;
    // Re-read while shown (the virtual-display rows follow the privacy mode); null: enabled
    // exactly when onPressed is set.
    std::function<bool()> enabledOf;
    bool enabled() const { return onPressed && (!enabledOf || enabledOf()); }
};

// A tick-box entry; a null onChanged shows it disabled. The bool handed to onChanged is only
// a signal: none does nothing, any value flips.
struct TToggleMenu {
    QString key;
    QString label;
    std::optional<bool> value;
    std::function<void(std::optional<bool>)> onChanged;
    std::function<void(QObject *, std::function<void()>)> subscribe;
    std::function<bool()> enabledOf;
    bool enabled() const { return onChanged && (!enabledOf || enabledOf()); }
};

// A radio choice of text values; a null onChanged shows it disabled.
struct TRadioMenu {
    QString key;
    QString label;
    QString value;
    QString groupValue;
    std::function<void(std::optional<QString>)> onChanged;
    bool selected() const { return value == groupValue; }
    bool enabled() const { return bool(onChanged); }
};

// What the menus open or ask for that lives outside the toolbar. Every hook is optional; an
// unset hook makes its entry do nothing but log.
struct SessionMenuHooks {
    std::function<void()> showRequestElevationDialog;
    std::function<void()> showSetOSAccount;
    // (login, the password to prefill or none to read the stored one, close action)
    std::function<void(bool, std::optional<QString>, std::function<void()>)> showSetOSPassword;
    std::function<void()> showAuditDialog;
    std::function<void()> showRestartRemoteDevice;
    std::function<void()> showConfirmSwitchSidesDialog;
    std::function<void()> customImageQualityDialog;
    // (type, title, text, link)
    std::function<void(QString, QString, QString, QString)> msgBox;
    // (file transfer: true, TCP tunnel: false; the connection token)
    std::function<void(bool, std::optional<QString>)> connect;
    // (local platform of the layout type) and the current type
    std::function<void(QString)> showKBLayoutTypeChooser;
    std::function<QString()> kbLayoutType;
    // (display or -1, update the cursor position)
    std::function<void(int, bool)> openMonitorInTheSameTab;
    // The local screens (for "Use all my displays"); none: asks the window helpers.
    std::function<Task<int>()> localScreenCount;
    // The local clipboard as plain text (none when it holds no text).
    std::function<std::optional<QString>()> clipboardText;
};

// Everything a builder reads: the window, the session, the peer id and the hooks.
struct MenuEnv {
    WindowContext *window = nullptr;
    QPointer<Session> session;
    QString peerId;
    SessionMenuHooks hooks;

    QUuid sessionId() const;
    QString tr(const QString &key) const;
    // A permission is granted unless the map holds false for it.
    bool permission(const QString &name) const;
    // The peer's version is V or newer.
    bool fromVersion(const QString &v) const;
};

// The time of the last privacy-mode switch; a switch less than 3 s old counts as recent.
QDateTime togglePrivacyModeTime();
void setTogglePrivacyModeTime(const QDateTime &time);
bool privacyModeToggledRecently();

// Control actions (request elevation ... refresh).
QList<TTextMenu> toolbarControls(const MenuEnv &env);
Task<void> handleOsPasswordAction(MenuEnv env);
void handleOsPasswordEditIcon(const MenuEnv &env);
// Process-wide pencil flag of the OS-password entry (tests reset it).
bool &osPasswordEditPending();

// Toggle lists.
Task<QList<TToggleMenu>> toolbarDisplayToggle(MenuEnv env);
Task<QList<TToggleMenu>> toolbarCursor(MenuEnv env);
QList<TToggleMenu> toolbarKeyboardToggles(const MenuEnv &env);

// Radio choices.
Task<QList<TRadioMenu>> toolbarCodec(MenuEnv env);
Task<QList<TRadioMenu>> toolbarImageQuality(MenuEnv env);
Task<QList<TRadioMenu>> toolbarViewStyle(MenuEnv env);
// The scroll style, offered only while the view style is "original".
Task<QList<TRadioMenu>> toolbarScrollStyle(MenuEnv env);

// Privacy mode and virtual displays.
QList<TToggleMenu> toolbarPrivacyMode(const MenuEnv &env);
bool showVirtualDisplayMenu(const MenuEnv &env);
struct VirtualDisplayMenu {
    enum class Kind { none, tessavonIdd, amyuniIdd };
    Kind kind = Kind::none;
    QList<TToggleMenu> displays; // tessavon_idd: virtual displays 1 to 4
    int count = 0;               // amyuni_idd: plugged displays
    TTextMenu minus;             // amyuni_idd
    TTextMenu plus;              // amyuni_idd
    TTextMenu plugOutAll;
};
VirtualDisplayMenu getVirtualDisplayMenuChildren(const MenuEnv &env);

// Keyboard menu.
struct InputModeMenu {
    QString key;
    QString label;
};
const QList<InputModeMenu> &inputModeMenus();
Task<QList<TRadioMenu>> toolbarKeyboardMode(MenuEnv env);
std::optional<TTextMenu> toolbarLocalKeyboardType(const MenuEnv &env);
QList<TRadioMenu> toolbarInputSource(const MenuEnv &env);
TToggleMenu toolbarViewMode(const MenuEnv &env);
QList<TTextMenu> toolbarAndroidKeys(const MenuEnv &env);

// Whether a window can be fitted to the remote screen at scale 1 (sizes in logical pixels).
bool windowCanBeAdjusted(const QString &viewStyle, int remoteCount, const std::optional<ScreenInfo> &screen, bool fullscreen, QSizeF edges,
                         QSizeF displaySize);
// The frame (left, top, right, bottom in one space) that shows the displays at the canvas
// scale, keeping the centre of the current frame and staying inside the screen.
struct AdjustInput {
    QRectF frame;    // the window's current frame
    QSizeF viewSize; // logical size of the view
    QSizeF displaySize;
    double canvasScale = 1;
    double leftToEdge = 0, rightToEdge = 0, topToEdge = 0, bottomToEdge = 0;
    ScreenInfo screen;
    bool fullscreen = false;
};
QRectF adjustedWindowFrame(const AdjustInput &in);

// Resolution menu decisions.
struct ResolutionChoice {
    int width = 0;
    int height = 0;
};
std::optional<ResolutionChoice> parseResolutionValue(const QString &value);

// The miniature of all displays of the display chooser: one box per display inside a space
// 32 high, with a margin of 4 on every side.

struct MonitorMiniature {
    QList<QRectF> boxes; // per display, in the miniature's coordinates
    QSizeF size;
};
MonitorMiniature monitorMiniature(const QList<RemoteDisplay> &displays);
// The stepper's text and the display a press selects.
QString cycleMonitorText(int current, int count);
int nextCycledDisplay(int current, int count);
