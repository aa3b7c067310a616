/*
 * Works out the scale and offset at which the remote picture is drawn in the session's view. The
 * window's size and edges are only stored when they are set; updateViewStyle later measures the
 * view from them, derives the scale, centres the picture and then signals the change. When the
 * picture is larger than the view, moveDesktopMouse shifts the offset to follow the pointer. The
 * steps share the stored size, scale and offset, so the size must be measured before the scale,
 * and the scale set before the offset.
 */
#include "models/session/canvas_model.h"

#include "models/shared/session_core.h"
#include "models/shared/session_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"
#include "base/deferred_resume.h"

#include <chrono>
#include <algorithm>
#include <cmath>

double ViewStyle::scale() const
{
    if (style != QLatin1String("adaptive"))
        return 1.0;
    // A zero side would divide by zero or shrink the picture to nothing, so the scale falls back
    // to 1. Otherwise the tighter axis decides: a 960x720 view of a 1920x1080 display gives
    // min(0.5, 0.667) = 0.5, and the whole picture fits.
    if (width == 0 || height == 0 || displayWidth == 0 || displayHeight == 0)
        return 1.0;
    return std::min(width / displayWidth, height / displayHeight);
}

qint64 ViewStyle::double2Int(double v)
{
    // Sizes are compared in rounded hundredths, so layout noise does not count as a change:
    // 1080.001 and 1080.004 both become 108000.
    return qint64(std::round(v * 100));
}

bool operator==(const ViewStyle &a, const ViewStyle &b)
{
    return a.style == b.style && ViewStyle::double2Int(a.width) == ViewStyle::double2Int(b.width) &&
           ViewStyle::double2Int(a.height) == ViewStyle::double2Int(b.height) && a.displayWidth == b.displayWidth &&
           a.displayHeight == b.displayHeight;
}

CanvasModel::CanvasModel(SessionCore &core, SessionState &state) : QObject(&core), sessionId(core.sessionId), _core(&core), _state(&state) {}

CanvasCoords CanvasModel::coords() const
{
    CanvasCoords c;
    c.x = _x;
    c.y = _y;
    c.scale = _scale;
    c.scrollX = scrollX;
    c.scrollY = scrollY;
    c.scrollStyle = scrollStyle;
    c.size = size;
    return c;
}

void CanvasModel::setWindowView(QSizeF logicalSize, double dpr)
{
    _windowSize = logicalSize;
    // The ratio is later used as a divisor, so zero and negative values are replaced by 1.
    _windowDpr = dpr > 0 ? dpr : 1;
}

void CanvasModel::setWindowEdges(double tabBarHeight, double borderWidth)
{
    _tabBarHeight = tabBarHeight;
    _borderWidth = borderWidth;
}

QSizeF CanvasModel::getSize() const
{
    // With an 800x600 window, a tab bar of 28 and a border of 1, the view is 798x570. A window
    // smaller than its edges gives 0, not a negative size.
    const double w = _windowSize.width() - leftToEdge() - rightToEdge();
    const double h = _windowSize.height() - topToEdge() - bottomToEdge();
    return {std::max(0.0, w), std::max(0.0, h)};
}

QSizeF CanvasModel::updateSize()
{
    // Centring and panning read this stored size, not the window's, so a resize has no effect on
    // them until this runs.
    size = getSize();
    return size;
}

int CanvasModel::getDisplayWidth() const
{
    // Without a state or a display rectangle, the width falls back to the default that ViewStyle
    // also uses.
    if (!_state || !_state->rect())
        return 1080;
    return int(_state->rect()->width());
}

int CanvasModel::getDisplayHeight() const
{
    if (!_state || !_state->rect())
        return 720;
    return int(_state->rect()->height());
}

bool CanvasModel::cursorEmbedded() const
{
    return _state && _state->peerInfo().cursorEmbedded();
}

void CanvasModel::setImageOverflow(bool v)
{
    _imageOverflow = v;
}

Task<void> CanvasModel::updateViewStyle(bool refreshMousePos)
{
    // The model may be destroyed while the core's answer is awaited, hence the guarded pointer
    // handed to whileAlive.
    QPointer<CanvasModel> self(this);
    if (!_core)
        co_return;
    const auto style = co_await whileAlive(self, _core->bind().sessionGetViewStyle(sessionId));
    if (!style)
        co_return;
    const QSizeF view = updateSize();
    const int dw = getDisplayWidth(), dh = getDisplayHeight();
    const ViewStyle vs{*style, view.width(), view.height(), dw, dh};
    if (vs == lastViewStyle)
        co_return;
    // A mere resize keeps the scroll position; a different style starts again at the origin.
    if (vs.style != lastViewStyle.style)
        setScrollPercent(0, 0);
    lastViewStyle = vs;
    _scale = vs.scale();
    devicePixelRatio = _windowDpr;
    // One remote pixel is to cover one device pixel, and the view is measured in logical units: at
    // a ratio of 2 the scale is 0.5.
    if (vs.style == QLatin1String("original"))
        _scale = 1 / devicePixelRatio;
    resetCanvasOffset(dw, dh);
    // The centred offset is negative exactly on an axis where the picture is larger than the view.
    setImageOverflow(_x < 0 || _y < 0);
    emit changed();
    if (refreshMousePos && _core)
        emit mouseMappingChanged();
    // The style just fetched is passed along, which spares a second request to the core.
    runDetached(tryUpdateScrollStyle(0, vs.style));
}

Task<void> CanvasModel::updateScrollStyle()
{
    QPointer<CanvasModel> self(this);
    if (!_core)
        co_return;
    const auto style = co_await whileAlive(self, _core->bind().sessionGetScrollStyle(sessionId));
    if (style && *style == QLatin1String("scrollbar")) {
        scrollStyle = ScrollStyle::scrollbar;
        setScrollPercent(0, 0);
    } else {
        scrollStyle = ScrollStyle::scrollauto;
    }
    emit changed();
}

Task<void> CanvasModel::tryUpdateScrollStyle(int delayMs, std::optional<QString> style)
{
    QPointer<CanvasModel> self(this);
    if (scrollStyle != ScrollStyle::scrollbar || !_core)
        co_return;
    if (!style) {
        style = co_await whileAlive(self, _core->bind().sessionGetViewStyle(sessionId));
    }
    if (style.value_or(QString()) != QLatin1String("original"))
        co_return;
    // The position stays at zero during the pause; afterwards it takes whatever fractions the
    // scroll bars have reported by then.
    setScrollPercent(0, 0);
    if (delayMs > 0) {
        co_await whileAlive(self, pauseFor(std::chrono::milliseconds(delayMs)));
    }
    updateScrollPercent();
}

void CanvasModel::updateScrollPercent()
{
    scrollX = _controllerX;
    scrollY = _controllerY;
}

void CanvasModel::setScrollPercent(double fx, double fy)
{
    scrollX = fx;
    scrollY = fy;
}

void CanvasModel::resetCanvasOffset(int dw, int dh)
{
    const QSizeF view = size;
    // Half the spare room goes on either side. A display 1920 wide at scale 0.5 is drawn 960 wide:
    // a view of 1000 gives 20, a view of 800 gives -80.
    _x = (view.width() - dw * _scale) / 2;
    _y = (view.height() - dh * _scale) / 2;
}

void CanvasModel::resetOffset()
{
    resetCanvasOffset(getDisplayWidth(), getDisplayHeight());
    emit changed();
}

void CanvasModel::moveDesktopMouse(double x, double y)
{
    if (size.width() == 0 || size.height() == 0)
        return;
    // A pointer past the view's edge (the last position as it leaves) pans as far as that edge
    // and no further: the picture never leaves the view empty.
    x = std::clamp(x, 0.0, size.width());
    y = std::clamp(y, 0.0, size.height());
    const double dw = getDisplayWidth(), dh = getDisplayHeight();
    const double pw = dw * _scale, ph = dh * _scale;
    double dx = 0, dy = 0;
    // The target offset runs linearly with the pointer, and dx is its distance from the current
    // one. With a view 800 wide and a picture 1200 wide, x=0 targets 0, x=400 targets -200 and
    // x=800 targets -400, where the right edges meet. An axis on which the picture fits is left
    // alone.
    if (pw > size.width())
        dx = x - pw * (x / size.width()) - _x;
    if (ph > size.height())
        dy = y - ph * (y / size.height()) - _y;
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        debugPrint(QStringLiteral("(x,y) (%1,%2), (_x,_y) (%3,%4), _scale %5, display size (%6,%7), size %8x%9, , not finite")
                       .arg(x)
                       .arg(y)
                       .arg(_x)
                       .arg(_y)
                       .arg(_scale)
                       .arg(dw)
                       .arg(dh)
                       .arg(size.width())
                       .arg(size.height()));
        return;
    }
    // The offset moves by whole units. A smaller remainder is not lost, since the next call
    // measures from the actual offset again.
    dx = std::trunc(dx);
    dy = std::trunc(dy);
    _x += dx;
    _y += dy;
    if (dx != 0 || dy != 0)
        emit changed();
    if (_state && _state->keyboard())
        emit remoteCursorMovedStateChanged(id, false);
}

void CanvasModel::clear()
{
    // Restoring the default style makes the next updateViewStyle compare against the defaults
    // instead of the former session values. No signal is emitted here.
    _x = 0;
    _y = 0;
    _scale = 1;
    lastViewStyle = ViewStyle::defaultViewStyle();
}

namespace {
// A number as JSON text, to 17 significant digits, with a decimal point even when whole.
QString decimalText(double v)
{
    QString s = QString::number(v, 'g', 17);
    if (!s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e')) && !s.contains(QLatin1String("inf")) && !s.contains(QLatin1String("nan")))
        s += QStringLiteral(".0");
    return s;
}
} // namespace

QString canvasConfigJson(int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas, double scale)
{
    // The five texts fill %1 to %5 together, which leaves %6 for the display number.
    return QStringLiteral(R"({"xCursor":%1,"yCursor":%2,"xCanvas":%3,"yCanvas":%4,"scale":%5,"currentDisplay":%6})")
        .arg(decimalText(xCursor), decimalText(yCursor), decimalText(xCanvas), decimalText(yCanvas), decimalText(scale))
        .arg(currentDisplay);
}

Task<void> setCanvasConfig(SessionCore *session, int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas, double scale)
{
    if (!session)
        co_return;
    co_await session->bind().sessionSetUiOption(session->sessionId, QStringLiteral("canvas"),
                                                canvasConfigJson(currentDisplay, xCursor, yCursor, xCanvas, yCanvas, scale));
}
