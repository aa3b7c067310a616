#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QRect>
#include <QWidget>

class QScreen;

// Where a window stands against the screen edge that a window of ours reserves.

// The reservation of a column at the right edge of the screen (the window manager's strut,
// in the X server's pixels): `width` from the right edge, from `top` to `bottom` inclusive.
struct RightEdgeStrut {
    int width = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const RightEdgeStrut &) const = default;
};

// The strut of a window that stands at `window` on a root window `rootWidth` wide (all in the
// X server's pixels): it reserves its own column when it touches the right edge, nothing
// otherwise (width 0). The window manager narrows the work area of the whole desktop by a
// strut (it counts from the root's edge, over every row): with another monitor reaching into
// that band (`otherMonitors`), a strut would take from that monitor too, and none is set.
RightEdgeStrut rightEdgeStrutOf(const QRect &window, int rootWidth, const QList<QRect> &otherMonitors = {});

// The part of a screen's work area (`area`; `screen` is the screen's whole geometry) left free
// by a column standing at the right edge of that screen: the area's right edge moves to the
// column's left. A column on another screen, away from the screen's right edge, or one that gave
// way to the windows beside it (it stands lower, see placeColumn), leaves it.
QRect areaBesideColumn(const QRect &area, const QRect &screen, const QRect &column);
// The work area as it would be without the column: one that the column's own strut narrowed
// reaches the screen's right edge again.
QRect areaWithoutColumn(const QRect &area, const QRect &screen, const QRect &column);

// The columns the program's own windows stand in at the right edge of a screen (the connection
// manager, always on top there). The window manager learns of a column only through a strut,
// which it can be given only on a monitor at the right edge of the whole X screen; the program
// knows them all, and its other windows keep clear of them from here.
class ReservedColumns : public QObject {
    Q_OBJECT
public:
    static ReservedColumns &instance();
    // Where `owner`'s column stands now (its frame, in the toolkit's coordinates); an empty
    // rectangle when it stands nowhere (hidden, minimised, gone).
    void set(const QObject *owner, const QRect &frame);
    // The work area of `screen` for the program's windows other than `self`: clear of every
    // column that stands at that screen's right edge.
    QRect workAreaOf(const QScreen *screen, const QWidget *self = nullptr) const;
    // The columns standing for the program's windows other than `self` (see frameBesideColumns).
    QList<QRect> columnsOn(const QScreen *screen, const QWidget *self = nullptr) const;
    // The work area of `screen` as it would be with no column standing there: where a window
    // is placed that the program puts in the middle of the screen.
    QRect areaWithoutColumnsOf(const QScreen *screen) const;

    // The column another process of the program published (see publishColumn), read from the X
    // server: `window` its native window, `nativeFrame` in the X server's pixels (an empty one:
    // none stands).
    void setPublished(quintptr window, const QRect &nativeFrame);
    // A native window ended: its published column (if it is that one's) stands no more.
    void publishedWindowGone(quintptr window);

signals:
    void changed();

private:
    ReservedColumns();
    QList<QRect> columnsFor(const QWidget *self) const;

    QHash<const QObject *, QRect> _columns;
    quintptr _publishedWindow = 0;
    QRect _published;
};

// Tells the program's other processes, through a property of the X server's root window, where
// `window`'s column stands (its frame; `stands` false: nowhere). Nothing on other platforms.
void publishColumn(QWidget *window, bool stands);

// Sets (or clears, with `reserve` false) the strut of a top-level window from the frame the
// toolkit gave it (the X server may not have it yet: the window manager applies moves on its
// own time); a hidden or minimised window reserves nothing. Nothing on other platforms.
void updateRightEdgeStrut(QWidget *window, bool reserve);

// A frame in the toolkit's coordinates in the X server's pixels: screens keep their origin,
// and what lies on a screen is scaled by its device pixel ratio.
QRect nativeFrameOf(const QRect &frame, const QRect &screenGeometry, qreal devicePixelRatio);
