#pragma once

#include "foundation/observable.h"

#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Session;
class QPainter;

// How an image is drawn into the scaled coordinate space: the painter is scaled by `scale`
// and the image's top-left corner goes to (x, y), each truncated toward zero.
struct ImagePainter {
    enum class Filter { none, medium, high };
    double x = 0;
    double y = 0;
    double scale = 1;

    // No drawing when a coordinate is not a number.
    bool drawable() const;
    // None unless |scale - 1| > 0.001; then medium, high above 10.
    static Filter filterFor(double scale);
    // The image's rectangle in the painted (unscaled) surface.
    QRectF targetRect(QSize imageSize) const;
};

// What the remote cursor overlay draws: the cursor image placed and scaled over the picture.
struct CursorPlacement {
    ImagePainter painter;
    bool valid = false;
};

// Where the local pointer over the image comes from.
enum class LocalCursorKind { deferToBelow, none, forbidden, remote };
struct LocalCursorInputs {
    bool cursorOverImage = false;
    bool cursorEmbedded = false;
    bool keyboardEnabled = true;
    bool remoteCursorMoved = false;
};
LocalCursorKind chooseLocalCursor(const LocalCursorInputs &in);

// The picture of a session: its current frame placed by the canvas geometry, with the peer's
// cursor drawn on top when the peer does not draw it into the frame. The frame is drawn
// straight from the session image (no copy), and only the damaged part of the view; every
// frame notice marks the picture's rectangle dirty once. While this view is hidden the session
// releases its frames unread.
class ImagePaint : public QWidget {
    Q_OBJECT
public:
    struct Flags {
        std::shared_ptr<ObservableBool> zoomCursor;
        std::shared_ptr<ObservableBool> cursorOverImage;
        std::shared_ptr<ObservableBool> keyboardEnabled;
        std::shared_ptr<ObservableBool> remoteCursorMoved;
        std::shared_ptr<ObservableBool> showRemoteCursor;
    };
    ImagePaint(Session *session, Flags flags, QWidget *parent = nullptr);

    bool isViewAdaptive() const;
    double getCursorScale() const;
    // The picture's rectangle in this view (empty without a frame).
    QRect imageRect() const;
    // Where the picture's top-left corner lies in this view (the canvas offset, or the scroll
    // bars' positions while they are shown).
    QPointF pictureOffset() const;
    // The remote cursor's rectangle in this view (empty when it is not drawn).
    QRect cursorRect() const;
    CursorPlacement cursorPlacement() const;
    bool drawsRemoteCursor() const;
    LocalCursorKind localCursorKind() const { return _localCursorKind; }
    // Whether the next paint takes a frame straight from the core's buffer into the window:
    // shown, exposed, and the last paint could write the backing store directly (at 1:1 it
    // converts the frame, scaled it samples the frame).
    bool convertsAtPaint() const;

    // The part of this view that widgets above it fill with opaque pixels (this view's
    // coordinates): a frame's repaint leaves it out, so a frame does not repaint the toolbar
    // (its buttons, its background) when nothing on it changed. What it covers is still kept
    // in the session image and drawn when it is uncovered.
    std::function<QRegion()> coveredAbove;

    // Benchmark and test hook: runs at the end of every paint with the painted rectangle.
    std::function<void(const QRect &)> onPainted;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onFrame();
    void onCursorChanged();
    void updateLocalCursor();
    const QImage &cursorImage() const;

    QPointer<Session> _session;
    Flags _flags;
    QRect _lastCursorRect;
    QRect _lastImageRect; // where the last paint put the picture
    bool _rememberedMoved = false;
    bool _lastPaintDirect = false; // the last paint of the picture wrote the backing store itself
    LocalCursorKind _localCursorKind = LocalCursorKind::deferToBelow;
};
