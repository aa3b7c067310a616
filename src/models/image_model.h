#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <span>

#include <qcoro/qcorotask.h>

class FFI;


// Copies a frame of RGBA bytes (width x height, rows packed) into `target` as opaque RGB32, the
// raster backing store's own format, so that painting it at 1:1 is a plain copy. The storage of
// `target` is reused when its size and format already fit and it is not shared; then only the
// pixels that differ are written, and `changed` gets the part they lie in, a rectangle per band of
// rows (empty when the frame equals what the image held; the whole image when it was allocated
// anew). False when
// the bytes are too few or the image cannot be allocated.
bool copyFrameToRgb32(QImage &target, std::span<const uint8_t> bytes, int width, int height, QRegion *changed = nullptr);

// The picture of a session when frames arrive as pixel buffers. The held image is reused while
// the display size stays the same: a frame costs one pass over its pixels and no allocation. A
// frame that nobody can see (the viewer is hidden) is released without being read.
class ImageModel : public QObject {
    Q_OBJECT
public:
    explicit ImageModel(FFI *parent);

    // The last decoded frame; null when none. The painter reads it by reference.
    const QImage &image() const { return _image; }
    bool hasImage() const { return !_image.isNull(); }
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
    QCoro::Task<void> onRgba(int display, std::span<const uint8_t> bytes);
    QCoro::Task<void> decodeAndUpdate(int display, std::span<const uint8_t> bytes);
    QCoro::Task<void> update(QImage image);
    void disposeImage();
    // The view that shows the picture and whether it is shown now: while it is hidden, frames
    // of an unchanged display are released without copying, and the next frame after it shows
    // again is painted. `isShown` is asked only while the view exists.
    void setViewer(QObject *viewer, std::function<bool()> isShown);
    // Frames released unread because the viewer was hidden (for tests and benchmarks).
    quint64 skippedFrames() const { return _skippedFrames; }
    void setUseTextureRender(bool value);
    void updateUserTextureRender();

signals:
    // A new picture is held (the view repaints).
    void changed();

private:
    QCoro::Task<void> firstFrameSetUp();
    QCoro::Task<void> composeDisplay(int display, std::span<const uint8_t> bytes, QRect displayRect, QRect picture);

    QPointer<FFI> _ffi;
    QPointer<QObject> _viewer;
    std::function<bool()> _viewerShown;
    quint64 _skippedFrames = 0;
    QImage _image;
    QRegion _lastChange;
    int _imageDisplay = 0;
    bool _useTextureRender = false;
};
