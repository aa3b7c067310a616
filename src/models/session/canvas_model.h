#pragma once

#include "models/session/remote_window_coords.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class SessionCore;
class SessionState;

// The inputs of one view-style computation.
struct ViewStyle {
    QString style;
    double width = 1080.0;
    double height = 720.0;
    int displayWidth = 1080;
    int displayHeight = 720;

    static ViewStyle defaultViewStyle() { return {}; }
    double scale() const;
    static qint64 double2Int(double v);
    friend bool operator==(const ViewStyle &a, const ViewStyle &b);
};

// Where the picture lies in the session's view and how large it is drawn. It reads the
// session's state (the displays' rectangle, the peer, the keyboard permission) and tells with
// `mouseMappingChanged` when the pointer's place on the peer is to be sent anew.
class CanvasModel : public QObject {
    Q_OBJECT
public:
    CanvasModel(SessionCore &core, SessionState &state);

    double x() const { return _x; }
    double y() const { return _y; }
    double scale() const { return _scale; }
    double devicePixelRatio = 1;
    QSizeF size;
    QString id;
    const QUuid sessionId;
    double scrollX = 0;
    double scrollY = 0;
    ScrollStyle scrollStyle = ScrollStyle::scrollauto;
    ViewStyle lastViewStyle;
    bool imageOverflow() const { return _imageOverflow; }
    // What the pointer arithmetic reads of the canvas.
    CanvasCoords coords() const;

    // What the window tells the model about the view: its whole logical size, its device
    // pixel ratio, the tab-bar height (0 in fullscreen, else 28) and the border width.
    void setWindowView(QSizeF logicalSize, double devicePixelRatio);
    void setWindowEdges(double tabBarHeight, double borderWidth);
    double leftToEdge() const { return _borderWidth; }
    double rightToEdge() const { return _borderWidth; }
    double bottomToEdge() const { return _borderWidth; }
    double topToEdge() const { return _tabBarHeight + _borderWidth; }
    double tabBarHeight() const { return _tabBarHeight; }
    double windowBorderWidth() const { return _borderWidth; }
    // Scroll-bar positions of the scroll view, as fractions (set by the scroll-bar view).
    void setScrollControllerFractions(double fx, double fy) { _controllerX = fx, _controllerY = fy; }

    Task<void> updateViewStyle(bool refreshMousePos = true);
    Task<void> updateScrollStyle();
    Task<void> tryUpdateScrollStyle(int delayMs, std::optional<QString> style);
    void updateScrollPercent();
    void setScrollPercent(double fx, double fy);
    void resetOffset();
    void moveDesktopMouse(double x, double y);
    int getDisplayWidth() const;
    int getDisplayHeight() const;
    QSizeF getSize() const;
    QSizeF updateSize();
    double getAdjustY() const { return 0; }
    bool cursorEmbedded() const;
    void clear();

signals:
    void changed();
    void remoteCursorMovedStateChanged(const QString &peerId, bool moved);
    // The view style changed where the picture lies: the pointer's last place in the view now
    // points elsewhere on the peer and is to be sent anew.
    void mouseMappingChanged();

private:
    void resetCanvasOffset(int displayWidth, int displayHeight);
    void setImageOverflow(bool v);

    QPointer<SessionCore> _core;
    QPointer<SessionState> _state;
    double _x = 0;
    double _y = 0;
    double _scale = 1;
    bool _imageOverflow = false;
    QSizeF _windowSize;
    double _windowDpr = 1;
    double _tabBarHeight = 28;
    double _borderWidth = 0;
    double _controllerX = 0;
    double _controllerY = 0;
};

// Stores the canvas state of a closing session as the session option "canvas".
Task<void> setCanvasConfig(SessionCore *session, int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas, double scale);
QString canvasConfigJson(int currentDisplay, double xCursor, double yCursor, double xCanvas, double yCanvas, double scale);
