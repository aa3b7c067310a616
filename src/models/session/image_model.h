#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class CanvasModel;
class CoreBridge;
class CursorModel;
class SessionCore;
class SessionState;

// Copies a frame of RGBA bytes (width x height, rows packed) into `target` as opaque RGB32, the
// raster backing store's own format, so that painting it at 1:1 is a plain copy. The storage of
// `target` is reused when its size and format already fit and it is not shared; then only the
// pixels that differ are written, and `changed` gets the part they lie in, a rectangle per band of
// rows (empty when the frame equals what the image held; the whole image when it was allocated
// anew). False when
// the bytes are too few or the image cannot be allocated.
bool copyFrameToRgb32(QImage &target, std::span<const uint8_t> bytes, int width, int height, QRegion *changed = nullptr);

// Converts `pixels` RGBA pixels into opaque RGB32 words.
void convertRgbaToRgb32(const uint8_t *src, uint32_t *dst, int pixels);
// Converts every pixel of a frame into `target` (reused when it fits, as above) without looking
// at what it held: for frames that change nearly everywhere, where finding the changed part
// costs a read of the whole held picture for nothing.
bool convertFrameToRgb32(QImage &target, std::span<const uint8_t> bytes, int width, int height);

// Whether a frame differs from the held picture nearly everywhere (at least half of a grid of
// sampled pixels differ), looking at a few dozen pixels only. A guess that decides the cheaper
// way for the frame; both ways give the same picture.
bool frameChangesNearlyEverywhere(const QImage &held, std::span<const uint8_t> bytes, int width, int height);

// The picture of a session when frames arrive as pixel buffers. The held image is reused while
// the display size stays the same: a frame costs one pass over its pixels and no allocation. A
// frame that nobody can see (the viewer is hidden) is released without being read.
//
// A frame that changes nearly everywhere is not converted when it arrives: the core's buffer
// is kept until the view paints. At 1:1 the paint converts the part it shows straight into the
// window's backing store (one pass over memory, as a plain copy of the frame would be); scaled,
// it converts each row it reads into the held image as it goes (`pendingRow`) and scales from
// those rows while they are in the cache. The rows the paint did not convert go into the held
// image on the next turn of the event loop, once the paint has reached the window system. The
// kept buffer is released exactly once, after it went into the held image: then, or when no
// paint comes in time, or when someone reads the picture first (`image()`); or released unread
// when the picture is replaced or cleared (so never after the session's close reaches the
// core).
//
// It reads the session's state (the peer's displays, the one shown) and, at the first picture,
// has the canvas read its view and scroll styles and puts the cursor at the displays' origin.
class ImageModel : public QObject {
    Q_OBJECT
public:
    ImageModel(SessionCore &core, SessionState &state, CanvasModel &canvas, CursorModel &cursor);
    ~ImageModel() override;

    // The last frame, converted; null when none. A frame kept for the paint is converted
    // first.
    const QImage &image();
    bool hasImage() const { return !_image.isNull(); }
    // The picture's size, without converting a kept frame (it has the held image's size).
    QSize imageSize() const { return _image.size(); }
    // A frame is kept for the next paint (see above).
    bool hasPendingFrame() const { return _pending.has_value(); }
    // For the paint: the kept frame's pixels (rows of `imageSize()`'s width, RGBA), to convert
    // the part it shows straight into the window; none when no frame is kept or its buffer may
    // not be read any more.
    std::optional<std::span<const uint8_t>> pendingFrame() const;
    // For the paint: whether `pendingRow` may be called (a frame is kept, its buffer may be
    // read, and the held image can be written).
    bool pendingRowsReady();
    // Row `y` (0 <= y < imageSize().height()) of the kept frame, converted into the held
    // image the first time it is asked for; the held image's row. Only while
    // `pendingRowsReady()`.
    const uint32_t *pendingRow(int y);
    // The paint showed the kept frame: it goes into the held image and is released on the next
    // turn of the event loop, once the paint has reached the window system.
    void pendingFrameShown();
    // How long a kept frame waits for a paint before it is converted without one.
    static constexpr int kPendingFrameDeadlineMs = 50;
    // The held image's display; kAllDisplays when it is the union of all displays.
    static constexpr int kAllDisplays = -1;
    // The display the held image belongs to.
    int imageDisplay() const { return _imageDisplay; }
    bool useTextureRender() const { return _useTextureRender; }
    // The part of the image (its own pixels) that the last `changed` replaced: the view
    // repaints only that. Empty when a frame equal to the held one arrived.
    const QRegion &lastChange() const { return _lastChange; }
    const QUuid sessionId;
    QList<std::function<void(const QString &peerId)>> callbacksOnFirstImage;

    // Decodes one frame and releases the display's buffer afterwards, exactly once, whatever
    // happens. The bytes are not read after the first suspension.
    Task<void> onRgba(int display, std::span<const uint8_t> bytes);
    Task<void> decodeAndUpdate(int display, std::span<const uint8_t> bytes);
    Task<void> update(QImage image);
    void disposeImage();
    // The view that shows the picture and whether it is shown now: while it is hidden, frames
    // of an unchanged display are released without copying, and the next frame after it shows
    // again is painted. `isShown` is asked only while the view exists. `convertsAtPaint`, when
    // given, tells whether the view's next paint will take a kept frame straight into its
    // window (shown, exposed, painting straight into its backing store).
    void setViewer(QObject *viewer, std::function<bool()> isShown, std::function<bool()> convertsAtPaint = {});
    // Frames released unread because the viewer was hidden (for tests and benchmarks).
    quint64 skippedFrames() const { return _skippedFrames; }
    void setUseTextureRender(bool value);
    void updateUserTextureRender();

signals:
    // A new picture is held (the view repaints).
    void changed();

private:
    Task<void> firstFrameSetUp();
    Task<void> composeDisplay(int display, std::span<const uint8_t> bytes, QRect displayRect, QRect picture);
    // Keeps a frame that changes nearly everywhere for the viewer's paint (see the class
    // comment); true when kept, and then its release is the kept frame's.
    bool keepForPaint(int display, std::span<const uint8_t> bytes);
    // A kept frame: converted into the held image and released, or released unread.
    void settlePendingFrame();
    void dropPendingFrame();
    void releasePendingFrame();

    struct PendingFrame {
        std::span<const uint8_t> bytes;
        int display = 0;
        QPointer<CoreBridge> platform; // the release goes through it; gone: nothing is read
        std::vector<bool> rowsDone;    // the rows already converted into the held image
    };
    std::optional<PendingFrame> _pending;
    QTimer _pendingDeadline;
    bool _settleQueued = false;
    std::function<bool()> _convertsAtPaint;

    QPointer<SessionCore> _core;
    QPointer<SessionState> _state;
    QPointer<CanvasModel> _canvas;
    QPointer<CursorModel> _cursor;
    QPointer<QObject> _viewer;
    std::function<bool()> _viewerShown;
    quint64 _skippedFrames = 0;
    QImage _image;
    QRegion _lastChange;
    int _imageDisplay = 0;
    bool _useTextureRender = false;
};
