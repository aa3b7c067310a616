#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class QScreen;

// One top-level window of the program as the foundation and the models drive it: its state,
// its frame on the screen, its title bar and how it takes the keyboard. The layer above
// implements it with a widget (widgets/window/host_window) and hands it in, through the
// window's context and the maker of the multi-window facility; nothing below that layer names
// the widget.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // The window as an object: its lifetime (destroyed), its name, the events sent to it. The
    // window goes with this object.
    virtual QObject *object() = 0;

    // Shown, hidden and the window states.
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Shown in the normal state (not minimised, maximised or full screen).
    virtual void showNormal() = 0;
    // Shown (restored when minimised) above the others without taking the keyboard.
    virtual void showWithoutActivation() = 0;
    virtual void raise() = 0;
    // Above the others and holding the keyboard.
    virtual void focus() = 0;
    virtual bool isMinimized() const = 0;
    // Minimised; the keyboard first goes to the window the user worked in before.
    virtual void minimize() = 0;
    // Out of the minimised state, back to the one it had before (maximised or not).
    virtual void leaveMinimized() = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isFullscreen() const = 0;
    virtual void setFullscreen(bool on) = 0;

    // Closing. With prevent-close on, a close request is only reported to the window's own
    // handler; the window stays.
    virtual bool preventClose() const = 0;
    virtual void setPreventClose(bool on) = 0;
    // A close as the user's close button asks it (the window may refuse).
    virtual void close() = 0;
    // Closes for good (refused only while prevent-close is on).
    virtual void requestClose() = 0;

    // The frame: the top-left position of the window and the size of its content.
    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect &frame) = 0;
    // The frame the user gave the window (none while it stands where the program put it for a
    // screen of its own, or at a default frame).
    virtual std::optional<QRect> userFrame() const = 0;
    // Puts the window at `fitted`, the program's fit to the screen of the frame `users` the user
    // gave it (kept from a monitor of another scale, or one that is gone): userFrame() stays
    // `users` until the user moves or resizes the window.
    virtual void setFrameFittedFrom(const QRect &fitted, const QRect &users) = 0;
    // The frame the window has, and the place the window manager gives it as it shows it, are
    // the program's default (no frame of the user's is kept): userFrame() is none until the user
    // moves or resizes the window.
    virtual void setFrameDefault() = 0;
    virtual QPoint position() const = 0;
    virtual void moveTo(const QPoint &position) = 0;
    virtual void resize(const QSize &size) = 0;
    virtual void setFixedSize(const QSize &size) = 0;
    // What the window manager's frame adds to the content's size.
    virtual QSize frameExtent() const = 0;
    // Puts the window at `frame` on a screen of the program's choice, to go full screen there.
    virtual void placeOnScreenFor(const QRect &frame) = 0;
    virtual void centerOnScreen() = 0;
    virtual void moveToTopRightOfScreen() = 0;
    virtual QScreen *screen() const = 0;
    virtual void setScreen(QScreen *screen) = 0;
    // Keeps its caption inside the work area when the area shrinks (a column is reserved at
    // the screen's edge).
    virtual void setKeepsCaptionInWorkArea(bool on) = 0;

    // The look of the window and its place among the others.
    virtual QString title() const = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual void setTitleBarVisible(bool visible) = 0;
    virtual void setBackground(const QColor &color) = 0;
    virtual qreal opacity() const = 0;
    virtual void setOpacity(qreal opacity) = 0;
    // Kept above the other windows; a window standing at the screen's edge is so only while it
    // reserves its column there (one that gives way to the windows beside it is a normal window).
    virtual void setStaysOnTop(bool on) = 0;
    // It takes the keyboard only from the user's own click into it.
    virtual void setFocusOnlyFromUser(bool on) = 0;
};

// Makes a hidden top-level window for the multi-window id `windowId`, owned by itself (it goes
// when it closes); null when none can be made.
using WindowShellFactory = std::function<WindowShell *(int windowId)>;
