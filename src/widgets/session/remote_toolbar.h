#pragma once

#include <QPointer>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "foundation/observable.h"
#include "models/session/toolbar_menus.h"
#include "widgets/session/remote_toolbar_row.h"
#include "models/session/voice_call_status.h"
#include "base/task.h"

class Session;
class QFrame;
class QHBoxLayout;
class QLabel;
#include <QMenu>
class ToolbarState;
struct ToolbarMenuSource;
class WindowContext;

// The floating toolbar of a remote-desktop tab: a row of menu buttons at the top centre with a
// drag handle below it (only the handle while collapsed). It hides itself 5 s after the
// pointer moved onto the remote image unless pinned; the handle can be dragged sideways.
//
// The remote page places it over the top of its view (it follows its parent's width), tells
// it when the pointer enters or leaves the remote image, and connects its signals.
class RemoteToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutoHideMs = 5000;

    RemoteToolbar(WindowContext &window, QString peerId, Session *session, ToolbarState *state, QWidget *parent = nullptr);
    ~RemoteToolbar() override;

    // What the menus open that lives outside the toolbar (dialogs, connect, clipboard, ...).
    SessionMenuHooks &hooks() { return _hooks; }

    // The parent's width by the row (when shown) and the handle: what the page gives it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the row and the handle paint opaque pixels (inside their borders, less the rounded
    // corners), in this widget's coordinates; empty while hidden.
    QRegion opaqueRegion() const;

    // The remote page's enter/leave listener of the remote image.
    void setCursorOverImage(bool over);
    void triggerAutoHide();

    double fractionX() const { return _fractionX; }
    bool dragging() const { return _dragging; }
    bool autoHidePending() const { return _hideTimer.isActive(); }
    // The auto-hide quiet period (5 s; tests shorten it).
    void setAutoHideDelay(int ms) { _hideTimer.setInterval(ms); }
    // The object names of the row's buttons, left to right.
    QStringList rowButtons() const;
    void setVoiceCallStatus(VoiceCallStatus status);
    // The phone peer's soft buttons, shown or hidden (the session's dialog manager keeps it).
    void setMobileActionsVisible(bool visible);
    bool mobileActionsVisible() const;

    // The drop-down of a menu button (by object name), built and shown; completes once shown.
    Task<QMenu *> openMenu(QString buttonName);
    QMenu *currentMenu() const { return _menu.data(); }

    // Ends a handle drag with the drag image's left edge at x (toolbar coordinates).
    void finishDrag(double imageLeft);
    void startDrag();

signals:
    // closeConnection for the peer: the tab page closes the tab.
    void closeRequested(const QString &peerId);
    // "Text chat": show or hide the floating chat window at the given window position.
    void textChatRequested(const QPoint &windowPos);
    void mobileActionsVisibleRequested(bool visible);
    void minimizeRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MenuEnv env() const;
    // The row's and the handle's background and border in the current look.
    void applyThemeColors();
    // The session's state that decides the row's buttons.
    ToolbarRowInputs rowInputs() const;
    void rebuildRow();
    void rebuildHandle();
    void relayout();
    // The row's height in a page of that width.
    int rowHeight(int width) const;
    void onHideTimer();
    void setFullscreen(bool on);
    void minimize();
    Task<void> loadDragX();
    void loadDragBounds();
    Task<void> showMenu(QWidget *button, QMenu *menu);

    // What the menus of the buttons get of the toolbar.
    ToolbarMenuSource menuSource();
    void onMonitorPressed(int index, bool isMulti);
    void cycleMonitor();
    int currentDisplay() const;
    Task<void> updateScreen();
    Task<void> doAdjustWindow();
    bool isWindowCanBeAdjusted() const;

    WindowContext &_window;
    QString _peerId;
    QPointer<Session> _session;
    QPointer<ToolbarState> _state;
    SessionMenuHooks _hooks;

    QFrame *_row = nullptr;
    ToolbarRowLayout *_rowLayout = nullptr;
    QFrame *_handle = nullptr;
    QHBoxLayout *_handleLayout = nullptr;
    QLabel *_dragImage = nullptr;
    QPointer<QMenu> _menu;
    // The row's and the handle's buttons as last logged (their places change with the row).
    QString _loggedRow;
    QString _loggedHandle;

    QTimer _hideTimer;
    bool _cursorOverImage = false;
    double _fractionX = 0.5;
    bool _dragging = false;
    double _left = 0.0;
    double _right = 1.0;
    QPoint _dragPressPos;
    int _dragStartX = 0;
    VoiceCallStatus _voiceCall = VoiceCallStatus::notStarted;
    std::optional<ScreenInfo> _screenInfo;
};
