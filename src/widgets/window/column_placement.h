#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the connection manager's column stands on a screen, and how the program's other windows
// (the main window, the session, file-transfer and port-forward windows) stand beside it. One
// rule for both sides, in the toolkit's coordinates of one screen:
//
// - Where the work area holds the column and, beside it, the least width of a window
//   (kLeastWidthBesideColumn), the column stands at the top right and reserves its width: the
//   windows beside it move or narrow to keep clear of it.
// - Where it does not (a small screen, a large scale), the column gives way: it stands at the
//   bottom right, over the lower part of the windows beside it, and reserves nothing. The
//   windows keep their frames, and only their caption row (with the window buttons) is kept
//   above the column.
//
// No window is pushed past a screen edge, and none has its caption buttons under the column.

// The least width of any window of the program that stands beside the column: the main window's
// (its home page's left pane, the divider and the connection page). A window with a larger least
// width would have to reach past the screen's left edge beside the column.
constexpr int kLeastWidthBesideColumn = 640;
// The height of a window's caption row (the tab bar with the window buttons), and the gap kept
// between it and a column standing below it.
constexpr int kCaptionRowHeight = 28;
constexpr int kCaptionGap = 4;

struct ColumnPlacement {
    // Where the column stands (its outer frame).
    QRect frame;
    // At the top right, reserving its width; else it stands over the lower part of the windows.
    bool reserves = true;
    bool operator==(const ColumnPlacement &) const = default;
};

// The place of a column of `size` (its outer frame) in the work area `area` of a screen.
ColumnPlacement placeColumn(const QRect &area, const QSize &size);

// Whether a column standing at `column` reserves its width in the work area `area`: it stands at
// the area's top (a column given way to the windows stands lower).
bool columnReserves(const QRect &area, const QRect &column);

// The frame a window at `frame` (outer) moves to beside the columns standing on its screen
// (`screen` its whole geometry, `area` its work area without any column): clear of the reserving
// columns (moved left or narrowed, never below `minimumWidth`, never past the area's left edge),
// with its caption row inside the area and above a column that gave way. The frame itself where
// it needs no move.
QRect frameBesideColumns(const QRect &frame, const QRect &area, const QRect &screen, const QList<QRect> &columns, int minimumWidth = 0);

// Where a question (a dialog of `size` shown over its window's page) stands in the window's
// `room` (its page, less a margin; all in the toolkit's coordinates of the screen) with the
// `columns` of other windows standing at the screen's edge, kept above: in the middle of the room
// where it stays clear of them; else in the middle of the largest part of the room that no column
// covers and that holds it (beside or above a column that gave way to the windows); in the middle
// of the room where no part holds it.
QRect questionPlace(const QRect &room, const QSize &size, const QList<QRect> &columns);
