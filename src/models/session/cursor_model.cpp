/*
 * Keeps the shape, hot spot and position of the peer's mouse cursor for one session, and turns
 * touches in the view into positions on the peer. Shape events fill two maps under the same key,
 * and `id` picks the entry that becomes current, so `id` has to be set before `updateCursorId`
 * runs. Position events write x and y directly, whereas touch moves first go through the canvas
 * offset, scale and display origin and are then told to the peer by signal. The canvas and the
 * state are held weakly, so the code that uses them falls back to offset 0, scale 1 or no
 * rectangle once they are gone.
 */
#include "models/session/cursor_model.h"

#include "models/session/canvas_model.h"
#include "models/shared/session_core.h"
#include "models/shared/session_state.h"
#include "foundation/native/custom_cursor.h"
#include "base/debug_log.h"
#include "base/image.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace {

// The value must be a JSON string: a missing key or a bare JSON number throws just as unreadable
// text does.
double requireReal(const QJsonObject &e, const char *key)
{
    const QJsonValue v = e.value(QLatin1String(key));
    bool ok = false;
    const double d = v.isString() ? v.toString().toDouble(&ok) : 0;
    if (!ok)
        throw EventError(QStringLiteral("\"%1\" is not a text holding a number").arg(QLatin1String(key)).toStdString());
    return d;
}

// As with `requireReal`, only text is accepted, and it must be a whole number in int range: "32"
// passes, "32.0" throws.
int requireInteger(const QJsonObject &e, const char *key)
{
    const QJsonValue v = e.value(QLatin1String(key));
    bool ok = false;
    const int i = v.isString() ? v.toString().toInt(&ok) : 0;
    if (!ok)
        throw EventError(QStringLiteral("\"%1\" is not a text holding an integer").arg(QLatin1String(key)).toStdString());
    return i;
}

// Copies row by row, so the result is tightly packed whatever line stride the image has. Widening
// to qsizetype before multiplying keeps the size from overflowing int.
QByteArray imageBytes(const QImage &img)
{
    const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    out.reserve(qsizetype(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y)
        out.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), qsizetype(rgba.width()) * 4);
    return out;
}

// Draws the shape at 32 x 32. Only "-1" gets hot spot getters, which give 16, 16 here; any other
// id has none, and its hot spot stays 0, 0.
PredefinedCursor makePredefined(const QString &id)
{
    PredefinedCursor c;
    c.id = id;
    QImage img(32, 32, QImage::Format_RGBA8888);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (id == QLatin1String("-1")) {
        p.setPen(QPen(QColor(0, 133, 255, 191), 1.5));
        p.setBrush(QColor(0, 133, 255, 102));
        p.drawEllipse(QPointF(16, 16), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 133, 255, 191));
        p.drawEllipse(QPointF(16, 16), 2, 2);
        c.hotxGetter = [](int w) { return w / 2.0; };
        c.hotyGetter = [](int h) { return h / 2.0; };
    } else {
        p.setPen(QPen(QColor(216, 30, 6), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(9, 9), 7, 7);
        p.drawLine(QPointF(4, 14), QPointF(14, 4));
        QPolygonF arrow;
        arrow << QPointF(14, 12) << QPointF(14, 30) << QPointF(18, 26) << QPointF(21, 31) << QPointF(24, 30) << QPointF(21, 25) << QPointF(27, 25);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawPolygon(arrow);
    }
    // Painting has to end before the pixels are copied out below.
    p.end();
    const QByteArray bytes = imageBytes(img);
    c.image = decodeImageFromPixels(std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 32, 32);
    // On failure the result has a null image and no `cache`, so users of a predefined cursor must
    // check both.
    if (c.image.isNull()) {
        debugPrint(QStringLiteral("decodeImageFromPixels failed, pre-defined cursor %1").arg(id));
        return c;
    }
    CursorData d;
    d.id = id;
    d.image = img;
    d.data = bytes;
    d.width = img.width();
    d.height = img.height();
    d.hotxOrigin = d.hotx = c.hotxGetter ? c.hotxGetter(d.width) : 0;
    d.hotyOrigin = d.hoty = c.hotyGetter ? c.hotyGetter(d.height) : 0;
    c.cache = d;
    return c;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference may be held.
const PredefinedCursor &preDefaultCursor()
{
    static const PredefinedCursor c = makePredefined(QStringLiteral("-1"));
    return c;
}

const PredefinedCursor &preForbiddenCursor()
{
    static const PredefinedCursor c = makePredefined(QStringLiteral("-2"));
    return c;
}

// Fixed point with seven decimals, so that scales can be compared and put in keys without
// floating-point noise: 1.00000001 and 1 both give 10000000.
qint64 CursorData::doubleToInt(double v)
{
    return qint64(std::round(v * 1e7));
}

QString CursorData::updateGetKey(double s)
{
    // Taking the larger ratio brings both sides to at least 12 pixels. A 24 x 48 shape at 0.25
    // would be 6 wide; the ratios are 0.5 and 0.25, so it is drawn at 0.5 as 12 x 24.
    if (s != 1 && int(width * s) < 12 && width > 0 && height > 0)
        s = std::max(12.0 / width, 12.0 / height);
    if (doubleToInt(scale) != doubleToInt(s)) {
        // Scales from the original image, not from the last result, so repeated zooming does not
        // add up blur. The size is kept at 1 or more.
        const QImage resized = image.scaled(std::max(1, int(width * s)), std::max(1, int(height * s)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        data = imageBytes(resized);
        ++resizeCount;
    }
    scale = s;
    hotx = hotxOrigin * s;
    hoty = hotyOrigin * s;
    return QStringLiteral("%1_%2_%3_%4").arg(peerId, id, QString::number(doubleToInt(width * s)), QString::number(doubleToInt(height * s)));
}

CursorModel::CursorModel(SessionCore &core, SessionState &state, CanvasModel &canvas) : QObject(&core), _state(&state), _canvas(&canvas)
{
    now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // Starts 3000 seconds in the past, so that `isPeerControlProtected` is false until the peer
    // really moves its mouse. `now` must be set first.
    _lastPeerMouse = now() - 3000LL * 1000;
}

CursorModel::~CursorModel() = default;

// Everything is parsed before anything is stored: a malformed event throws, and pixels that do not
// decode end the call, both leaving the maps as they were.
Task<void> CursorModel::updateCursorData(QJsonObject event)
{
    const QString cid = event.value(QStringLiteral("id")).toVariant().toString();
    const double hx = requireReal(event, "hotx"), hy = requireReal(event, "hoty");
    const int w = requireInteger(event, "width"), h = requireInteger(event, "height");
    const QJsonDocument colors = QJsonDocument::fromJson(event.value(QStringLiteral("colors")).toString().toUtf8());
    if (!colors.isArray())
        throw EventError("\"colors\" is not a JSON list");
    QByteArray bytes;
    bytes.reserve(colors.array().size());
    for (const QJsonValue &v : colors.array())
        bytes.append(char(v.toInt() & 0xff));
    const QImage image = decodeImageFromPixels(std::span(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), w, h);
    if (image.isNull())
        co_return;
    CursorData d;
    d.peerId = peerId;
    d.id = cid;
    d.image = image;
    d.data = bytes.left(qsizetype(w) * h * 4);
    d.width = w;
    d.height = h;
    d.hotxOrigin = d.hotx = hx;
    d.hotyOrigin = d.hoty = hy;
    cacheMap.insert(cid, d);
    images.insert(cid, Shape{image, hx, hy});
    // Looks up the current `id`, not the one just received, so a shape for another id is stored
    // without being shown.
    updateCurData();
}

// When `id` has no shape, the previous image and hot spot stay in use and `changed` is not
// emitted, though `cache` has already been replaced or emptied.
bool CursorModel::updateCurData()
{
    cache = cacheMap.contains(id) ? std::optional<CursorData>(cacheMap.value(id)) : std::nullopt;
    const auto it = images.constFind(id);
    if (it == images.constEnd())
        return false;
    image = it->image;
    hotx = it->hotx;
    hoty = it->hoty;
    emit changed();
    return true;
}

void CursorModel::updateCursorId()
{
    if (!updateCurData())
        debugPrint(QStringLiteral("WARNING: updateCursorId %1, cache is %2. without notifyListeners()").arg(id, cache ? "not null" : "null"));
}

// The first call starts the clock, and `clear` resets it. Whole seconds are compared: 1999 ms
// gives 1 and is still within, 2000 ms gives 2 and is not.
bool CursorModel::isConnIn2Secs()
{
    if (!_firstUpdateMouseTime) {
        _firstUpdateMouseTime = now();
        return true;
    }
    return (now() - *_firstUpdateMouseTime) / 1000 < 2;
}

bool CursorModel::isPeerControlProtected() const
{
    return now() - _lastPeerMouse < 1000;
}

void CursorModel::updateCursorPosition(const QJsonObject &event, const QString &pid)
{
    // Peer moves in the first two seconds update the position but do not take mouse control away
    // from this side.
    if (!isConnIn2Secs()) {
        gotMouseControl = false;
        _lastPeerMouse = now();
    }
    x = requireReal(event, "x");
    y = requireReal(event, "y");
    emit remoteCursorMovedStateChanged(pid, true);
    emit changed();
}

void CursorModel::updateDisplayOrigin(double ox, double oy, bool updateCursorPos)
{
    displayOriginX = ox;
    displayOriginY = oy;
    if (updateCursorPos) {
        x = ox + 1;
        y = oy + 1;
        emit pointerMoveRequested(ox, oy);
    }
    if (_canvas)
        _canvas->resetOffset();
    emit changed();
}

// Maps a view point to the peer's coordinates. With the canvas at x 100, scale 0.5 and a display
// origin of 1920, view x 300 becomes (300 - 100) / 0.5 + 1920 = 2320.
QPointF CursorModel::getNewPos(double vx, double vy, double adjustY) const
{
    double cx = 0, cy = 0, s = 1;
    if (_canvas) {
        cx = _canvas->x();
        cy = _canvas->y();
        s = _canvas->scale();
    }
    return {(vx - cx) / s + displayOriginX, (vy - cy - adjustY) / s + displayOriginY};
}

double CursorModel::scale() const
{
    return _canvas ? _canvas->scale() : 1;
}

void CursorModel::disposeImages()
{
    images.clear();
}

// Returns to the start position and restarts the two-second period. The registered cursors are
// deleted before their keys are forgotten, since `cachedKeys` is the list they are found by. `id`
// is kept, and no `changed` is emitted.
void CursorModel::clear()
{
    x = -10000;
    y = -10000;
    image = QImage();
    _firstUpdateMouseTime.reset();
    gotMouseControl = true;
    disposeImages();
    for (const QString &key : std::as_const(cachedKeys)) {
        debugPrint(QStringLiteral("deleting cursor with key %1").arg(key));
        CustomCursors::instance().deleteCursor(key);
    }
    cachedKeys.clear();
    cache.reset();
    cacheMap.clear();
}

// ---- Touch-driven moves

QRectF CursorModel::getVisibleRect() const
{
    QSizeF view;
    double cx = 0, cy = 0, s = 1;
    if (_canvas) {
        view = _canvas->getSize();
        cx = _canvas->x();
        cy = _canvas->y();
        s = _canvas->scale();
    }
    return QRectF(displayOriginX - cx / s, displayOriginY - cy / s, view.width() / s, view.height() / s);
}

namespace {
// Points on any of the four edges count as inside.
bool inRect(QPointF p, const QRectF &r)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}
} // namespace

std::optional<QPointF> CursorModel::getRemotePosInRect(QPointF viewPoint) const
{
    const QPointF p = getNewPos(viewPoint.x(), viewPoint.y(), _canvas ? _canvas->getAdjustY() : 0);
    if (!inRect(p, getVisibleRect()))
        return std::nullopt;
    const auto rect = _state ? _state->rect() : std::nullopt;
    // While the displays' rectangle is unknown, being in sight is enough.
    if (!rect || inRect(p, *rect))
        return p;
    return std::nullopt;
}

Task<bool> CursorModel::moveToViewPoint(double vx, double vy)
{
    if (shouldBlock(vx, vy)) {
        lastIsBlocked = true;
        co_return false;
    }
    lastIsBlocked = false;
    const auto p = getRemotePosInRect(QPointF(vx, vy));
    if (!p)
        co_return false;
    x = p->x();
    y = p->y();
    emit changed();
    emit pointerMoveRequested(x, y);
    co_return true;
}

double CursorModel::devicePixelRatio() const
{
    return _canvas ? _canvas->devicePixelRatio : 1;
}

// Moves the cursor by a drag given in view pixels, so the distance is divided by the scale.
Task<void> CursorModel::updatePan(QPointF d)
{
    const auto rect = _state ? _state->rect() : std::nullopt;
    if (!rect)
        co_return;
    const double s = _canvas ? _canvas->scale() : 1;
    QPointF c(x + d.x() / s, y + d.y() / s);
    // Past the edge on one axis, the point slides along that edge; past it on both, the whole step
    // is dropped. At 1910, 500 a drag of 40, 10 at scale 2 aims for 1930, 505, which on a 1920 x
    // 1080 rectangle at 0, 0 becomes 1920, 505.
    auto clampInto = [](QPointF p, const QRectF &r) -> std::optional<QPointF> {
        const bool inX = p.x() >= r.left() && p.x() <= r.right();
        const bool inY = p.y() >= r.top() && p.y() <= r.bottom();
        if (!inX && !inY)
            return std::nullopt;
        return QPointF(std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom()));
    };
    const auto inDisplays = clampInto(c, *rect);
    if (!inDisplays)
        co_return;
    // The point already held to the displays is then held to the visible part, so a drag cannot
    // take the cursor out of sight.
    const auto inView = clampInto(*inDisplays, getVisibleRect());
    if (!inView)
        co_return;
    x = inView->x();
    y = inView->y();
    emit pointerMoveRequested(x, y);
    emit changed();
}
