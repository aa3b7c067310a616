#pragma once

#include "widgets/controls/action_icon.h"
#include "foundation/desktop_tab_controller.h"
#include "base/task.h"

#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class DesktopTab;
class QHBoxLayout;
class WindowContext;

// A window kind's answer to its close button: true lets the window close.
using WindowCloseHandler = std::function<Task<bool>()>;

// Whether a bar kind belongs to a window of its own program instance (main, connection
// manager, install), whose frame the window manager drives; session windows go through
// the multi-window facility by their id.
bool isMainWindowKind(DesktopTabType type);

// "Disconnect all devices?": asks before a window closes several tabs at once, with a box
// to stop asking; true only for OK (which also stores the box in the local option
// "enable-confirm-closing-tabs").
Task<bool> closeConfirmDialog(WindowContext *window);

// The "New Connection" (+) button of the session windows' caption: asks the main window to
// come to the front.
ActionIcon *newConnectionButton(WindowContext &window);

// Window operations of the caption, by window kind.
Task<bool> toggleMaximize(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow);
// The user's move of the window with the pointer, pressed at `pressedAt` (global).
void startDragging(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow, const QPointF &pressedAt);
void minimizeWindow(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow);
void closeWindow(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow);

// The caption at the right end of a tab bar: the hidden-tab drop-down (session windows and
// the connection manager), the window kind's tail, then minimise, maximise/restore and
// close, unless the window keeps the system title bar.
class WindowActionPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool isMainWindow = true;
        bool showMaximize = true;
        WindowCloseHandler onWindowCloseButton; // none: the window just closes
        std::function<QString(const QString &key)> labelGetter;
        bool useCompatibleUiMode = false;
    };

    WindowActionPanel(WindowContext &window, DesktopTabController *controller, Options options, QWidget *parent = nullptr);

    // The keys of tabs scrolled (mostly) out of view, as the tab bar reports them.
    void setInvisibleTabKeys(const QStringList &keys);
    // The keys that still belong to a tab, in the order of the hidden list.
    QStringList existingInvisibleTab() const;
    bool showTabDropDown() const;
    // The entries of the hidden-tab menu: position (from 1), ". ", label.
    QStringList dropDownEntries() const;

    // Runs the close path of the caption's close button.
    Task<void> onCloseButton();

    ActionIcon *maximizeButton() const { return _maximize; }

private:
    void refreshDropDown();
    void refreshMaximize();
    bool maximizeAllowed() const;
    void openDropDown();

    WindowContext &_window;
    QPointer<DesktopTabController> _controller;
    Options _options;
    QStringList _invisibleTabKeys;
    ActionIcon *_dropDown = nullptr;
    ActionIcon *_maximize = nullptr;
    QPoint _dropDownAnchor;
};

// Puts the caption into a tab bar, built from the bar's options (maximise button, close
// handler, label getter) and its controller's kind, and lets the bar's free area move the
// window and a double click on it maximise or restore it (when maximising is allowed).
WindowActionPanel *attachWindowActionPanel(WindowContext &window, DesktopTab *tabView);
