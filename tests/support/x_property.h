#pragma once

// A window's property as the X server holds it, for journeys that read what the window
// manager says about the windows (their states, the stacking, the work area).

#include <QList>

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace journey {

// The 32-bit items of the window's property (windows, atoms, cardinals), at most `most` of them;
// none when the window has no such property, or it is of another type or format.
inline QList<unsigned long> windowProperty(Display *display, Window window, const char *property, Atom type, long most = 1024)
{
    QList<unsigned long> out;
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

// Whether the X server shows the window: it and every window it stands in are mapped.
inline bool isViewable(Display *display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

} // namespace journey
