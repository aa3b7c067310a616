#pragma once

#include "base/task.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class CanvasModel;
class QJsonObject;
class SessionCore;
class SessionState;

// One cached cursor shape in the form the custom-cursor facility takes (RGBA on this platform).
struct CursorData {
    QString peerId;
    QString id;
    QImage image; // at scale 1
    double scale = 1;
    QByteArray data; // pixels at the current scale
    double hotxOrigin = 0;
    double hotyOrigin = 0;
    double hotx = 0;
    double hoty = 0;
    int width = 0;
    int height = 0;

    // Rescales when needed (never below 12 pixels on the shorter side unless at scale 1) and
    // returns the key under which this size of the shape is registered.
    QString updateGetKey(double scale);
    static qint64 doubleToInt(double v);
    int resizeCount = 0; // how often the pixels were rescaled
};

// A built-in cursor shape.
struct PredefinedCursor {
    QString id;
    QImage image;
    std::optional<CursorData> cache;
    std::function<double(int)> hotxGetter;
    std::function<double(int)> hotyGetter;
};
// The default cursor (id "-1", a translucent blue disc, hot spot at its centre) and the
// forbidden cursor (id "-2", a prohibition sign with an arrow, hot spot 0, 0).
const PredefinedCursor &preDefaultCursor();
const PredefinedCursor &preForbiddenCursor();

// The remote session's view of the peer's mouse cursor. It reads where the canvas puts the
// picture and the displays' rectangle of the session's state; a move of the cursor from this
// side is told with `pointerMoveRequested`, for the session's input to send to the peer.
class CursorModel : public QObject {
    Q_OBJECT
public:
    CursorModel(SessionCore &core, SessionState &state, CanvasModel &canvas);
    ~CursorModel() override;

    QImage image; // null: the default cursor is drawn
    struct Shape {
        QImage image;
        double hotx = 0;
        double hoty = 0;
    };
    QHash<QString, Shape> images;
    std::optional<CursorData> cache;
    QHash<QString, CursorData> cacheMap;
    QSet<QString> cachedKeys;
    double x = -10000;
    double y = -10000;
    QString id = QStringLiteral("-1");
    double hotx = 0;
    double hoty = 0;
    double displayOriginX = 0;
    double displayOriginY = 0;
    bool gotMouseControl = true;
    QString peerId;
    // Touch fields
    bool lastIsBlocked = false;

    Task<void> updateCursorData(QJsonObject event);
    void updateCursorId();
    void updateCursorPosition(const QJsonObject &event, const QString &peerId);
    bool isConnIn2Secs();
    bool isPeerControlProtected() const;
    void updateDisplayOrigin(double x, double y, bool updateCursorPos = true);
    QPointF offset() const { return {x, y}; }
    double scale() const;
    void addKey(const QString &key) { cachedKeys.insert(key); }
    void disposeImages();
    void clear();

    // Touch-driven moves
    QRectF getVisibleRect() const;
    std::optional<QPointF> getRemotePosInRect(QPointF viewPoint) const;
    bool isInRemoteRect(QPointF viewPoint) const { return getRemotePosInRect(viewPoint).has_value(); }
    bool shouldBlock(double, double) const { return false; }
    // Moves the cursor to the point of the view (a touch), when it lies on the peer's
    // displays and in sight; false when it does not.
    Task<bool> moveToViewPoint(double x, double y);
    Task<void> updatePan(QPointF delta);
    double devicePixelRatio() const;

    // Test seam for the mouse-control timing (milliseconds since the epoch).
    std::function<qint64()> now;

signals:
    void changed();
    void remoteCursorMovedStateChanged(const QString &peerId, bool moved);
    // The cursor was moved from this side to (x, y) on the peer: the peer's pointer follows.
    void pointerMoveRequested(double x, double y);

private:
    bool updateCurData();
    QPointF getNewPos(double viewX, double viewY, double adjustY) const;

    QPointer<SessionState> _state;
    QPointer<CanvasModel> _canvas;
    std::optional<qint64> _firstUpdateMouseTime;
    qint64 _lastPeerMouse;
};
