#pragma once

#include "foundation/window_context.h"
#include "base/task.h"

#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

class MultiWindowFacility;
class QScreen;
class TessavonImpl;

// A saved window frame; every field may be absent.
struct LastWindowPosition {
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> offsetWidth;
    std::optional<double> offsetHeight;
    std::optional<bool> isMaximized;
    std::optional<bool> isFullscreen;

    // The stored form: the six keys in fixed order, absent fields as null, numbers always
    // with a fraction.
    QString toString() const;
    QJsonObject toJson() const;
    // None for the empty text; a text that is not such a record (not an object, a number
    // written as an integer, a wrong type) is rejected whole and logged.
    static std::optional<LastWindowPosition> loadFromString(const QString &text);
};

// The step by which cascaded remote-desktop windows move right and down.
inline constexpr double kNewWindowOffset = 56.0;

// "wm_", plus "incoming_" or "outgoing_" in such builds.
QString windowFramePrefix(TessavonImpl &impl);
QString windowFrameKey(TessavonImpl &impl, WindowType type);

// Size to restore: 1280 x 720 for absent or out-of-range (below 1, above 6480) dimensions.
QSizeF adjustRestoreWindowSize(std::optional<double> width, std::optional<double> height);
// Offset to restore, or none (centre) when it lies off the union of the screens.
std::optional<QPointF> adjustRestoreWindowOffset(std::optional<double> x, std::optional<double> y, double width, const QList<QRectF> &visibleFrames);
// The visible frames of this computer's screens.
QList<QRectF> screenVisibleFrames();

// The frame a window stored at `stored` (in the form of WindowShell::frame: the top-left of its
// decorations, the size of its content; `decorations` what the window manager's frame adds)
// takes on the work areas of the screens there are now. Where the whole window lies on them,
// the stored frame. Otherwise (stored at another scale, on a larger monitor or on one that is
// gone) it is fitted to the work area it overlaps most (the nearest where it overlaps none):
// no larger than that area, the stored size kept in each direction where it fits, and moved
// just far enough to lie inside it, so that its caption can be reached; never filling the whole
// area (see sizeShortOfFilling).
QRect fitFrameToWorkAreas(const QRect &stored, const QSize &decorations, const QList<QRect> &workAreas);

// Window managers take a window without decorations that covers its whole monitor for a full-screen
// one of the old kind: while it (or a window of its own) holds the keyboard they stack it over
// every window kept above, the connection manager with its chat and its Disconnect among them. A
// frame of `size` (outer) that the program chooses in an `area` exactly as large is one row lower
// than the area, and stays a normal window; any other size is kept.
QSize sizeShortOfFilling(const QSize &size, const QSize &area);

// The size a new window opens with on `screen` (its decorations `frame` counted): never larger
// than the screen, nor higher than its work area. A work area narrowed at a side (the column
// the connection manager keeps free) does not narrow it: the window narrows itself only while
// the column stands (WindowShell::setKeepsCaptionInWorkArea) and keeps this size as its own.
// Never the whole screen either (see sizeShortOfFilling).
QSize newWindowSizeOn(const QSize &wanted, const QScreen *screen, const QSize &frame = QSize(0, 0));

// Where a window that takes a tab over from another window goes: a cascade step right and
// down from the source window, or up and left where that would leave the area, so that both
// can be seen. Its own top-left when it already stands a step or more away.
QPoint besideSourceWindow(const QRect &source, const QRect &own, const QRect &area);
// Moves the session window `windowId` beside `sourceWindowId` (see besideSourceWindow).
void placeBesideSourceWindow(MultiWindowFacility *facility, int windowId, int sourceWindowId);

// Stores the current frame of a window (windowId required for sub-window kinds).
Task<void> saveWindowPosition(WindowContext *window, WindowType type, std::optional<int> windowId = std::nullopt);
// For the end after the event loop has returned: runs the loop until every save begun has
// stored all it stores (a remote-desktop window's frame per peer waits for the window's answer),
// at most `bound`. True when none is left.
bool settleFrameSavesNow(std::chrono::milliseconds bound);
inline constexpr std::chrono::milliseconds kFrameSavesEndBound{3000};
// Puts a window back where it was; true only when the main window's frame was applied.
Task<bool> restoreWindowPosition(WindowContext *window, WindowType type, std::optional<int> windowId = std::nullopt,
                                 std::optional<QString> peerId = std::nullopt, std::optional<int> display = std::nullopt);
