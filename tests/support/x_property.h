#pragma once

// A window's property as the X server holds it, for journeys that read what the window
// manager says about the windows (their states, the stacking, the work area).

#include <QList>

#include <optional>

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace journey {

// While it lives, the X errors of `display` are taken here instead of ending the process (the
// default handler of Xlib exits): a window the test asks about may be gone by the time the
// server reads the request (a menu closed, a frame the window manager dropped), and that is an
// answer ("no such window"), not a test's death. Errors of other connections go on to the
// handler that was there before. Only the thread that talks to the X server makes one.
class XErrorTrap {
public:
    explicit XErrorTrap(Display *display) : _display(display), _outer(current())
    {
        current() = this;
        _previous = XSetErrorHandler(&XErrorTrap::handle);
    }
    ~XErrorTrap()
    {
        // Errors of requests sent meanwhile that have no reply come back now, still to this trap.
        if (_display)
            XSync(_display, False);
        XSetErrorHandler(_previous);
        current() = _outer;
    }
    XErrorTrap(const XErrorTrap &) = delete;
    XErrorTrap &operator=(const XErrorTrap &) = delete;

    // The first error the server sent since the trap was made (0 for none).
    unsigned char error() const { return _error; }

private:
    static XErrorTrap *&current()
    {
        static XErrorTrap *trap = nullptr;
        return trap;
    }
    static int handle(Display *display, XErrorEvent *event)
    {
        for (XErrorTrap *trap = current(); trap; trap = trap->_outer) {
            if (trap->_display != display)
                continue;
            if (!trap->_error)
                trap->_error = event->error_code;
            return 0;
        }
        XErrorTrap *innermost = current();
        XErrorHandler previous = innermost ? innermost->outermostPrevious() : nullptr;
        return previous ? previous(display, event) : 0;
    }
    XErrorHandler outermostPrevious() const { return _outer ? _outer->outermostPrevious() : _previous; }

    Display *_display;
    XErrorTrap *_outer;
    XErrorHandler _previous = nullptr;
    unsigned char _error = 0;
};

// The window's attributes; none when the window is gone (or was never there).
inline std::optional<XWindowAttributes> windowAttributes(Display *display, Window window)
{
    XErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || trap.error())
        return std::nullopt;
    return attributes;
}

// The 32-bit items of the window's property (windows, atoms, cardinals), at most `most` of them;
// none when the window has no such property, or it is of another type or format.
inline QList<unsigned long> windowProperty(Display *display, Window window, const char *property, Atom type, long most = 1024)
{
    QList<unsigned long> out;
    // A window that is gone has no properties.
    XErrorTrap trap(display);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, rest = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, most, False, type, &actual, &format, &count, &rest, &data) ==
            Success &&
        data && format == 32) {
        // Xlib hands 32-bit items as longs, whatever the size of a long.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        out.reserve(qsizetype(count));
        for (unsigned long i = 0; i < count; ++i)
            out << items[i];
    }
    if (data)
        XFree(data);
    return out;
}

// The window manager's word on the window (ICCCM WM_STATE): 1 normal, 3 iconic, 0 withdrawn; -1
// without one.
inline long wmState(Display *display, Window window)
{
    const QList<unsigned long> state = windowProperty(display, window, "WM_STATE", XInternAtom(display, "WM_STATE", False), 2);
    return state.isEmpty() ? -1 : long(state.first());
}

// Whether the X server shows the window: it and every window it stands in are mapped. A window
// that is gone is not shown.
inline bool isViewable(Display *display, Window window)
{
    const std::optional<XWindowAttributes> attributes = windowAttributes(display, window);
    return attributes && attributes->map_state == IsViewable;
}

} // namespace journey
