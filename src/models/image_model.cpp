#include "models/image_model.h"

#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "models/native_model.h"
#include "tessavon_impl.h"
#include "utils/debug_log.h"
#include "utils/image.h"

#include <cstring>

ImageModel::ImageModel(FFI *parent) : QObject(parent), sessionId(parent->sessionId), _ffi(parent) {}

QCoro::Task<void> ImageModel::onRgba(int display, std::span<const uint8_t> bytes)
{
    // The window's bridge object outlives every session of the window; the release does not
    // depend on this model still being alive.
    PlatformFFI *platform = _ffi ? &_ffi->platform() : nullptr;
    const QUuid sid = sessionId;
    try {
        co_await decodeAndUpdate(display, bytes);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("onRgba error: %1").arg(QString::fromUtf8(e.what())));
    }
    if (platform)
        platform->nextRgba(sid, display);
}

namespace {
// Writes a frame of w x h pixels into `target` with its top-left at `at`; the parts outside the
// target are cut off. False when the buffer is too short.
bool copyPixelsAt(QImage &target, QPoint at, std::span<const uint8_t> bytes, int w, int h)
{
    const size_t rowBytes = size_t(w) * 4;
    if (w <= 0 || h <= 0 || bytes.size() < rowBytes * size_t(h))
        return false;
    const QRect place = QRect(at, QSize(w, h)) & target.rect();
    if (place.isEmpty())
        return true;
    const size_t skipX = size_t(place.left() - at.x()) * 4;
    const size_t width = size_t(place.width()) * 4;
    for (int y = place.top(); y <= place.bottom(); ++y)
        std::memcpy(target.scanLine(y) + size_t(place.left()) * 4, bytes.data() + rowBytes * size_t(y - at.y()) + skipX, width);
    return true;
}
} // namespace

QCoro::Task<void> ImageModel::composeDisplay(int display, std::span<const uint8_t> bytes, QRect displayRect, QRect picture)
{
    const QPoint at = displayRect.topLeft() - picture.topLeft();
    if (!_image.isNull() && _imageDisplay == kAllDisplays && _image.size() == picture.size() && _image.isDetached()) {
        // Steady state: this display's frame goes into its own place of the held picture.
        if (copyPixelsAt(_image, at, bytes, displayRect.width(), displayRect.height()))
            emit changed();
        co_return;
    }
    // A new picture of the whole union: black where no display's frame has arrived yet.
    QImage image(picture.size(), QImage::Format_RGBA8888);
    if (image.isNull())
        co_return; // out of memory
    image.fill(Qt::black);
    if (!copyPixelsAt(image, at, bytes, displayRect.width(), displayRect.height()))
        co_return;
    Q_UNUSED(display);
    _imageDisplay = kAllDisplays;
    co_await update(std::move(image));
}

QCoro::Task<void> ImageModel::decodeAndUpdate(int display, std::span<const uint8_t> bytes)
{
    QPointer<ImageModel> self(this);
    if (_ffi) {
        // All displays shown: one picture of their union, each display's frame at its place.
        const FfiModel *fm = _ffi->ffiModel();
        const auto displayRect = fm->peerInfo.getDisplayRect(display);
        if (fm->peerInfo.currentDisplay == kAllDisplays && fm->peerInfo.displays.size() > 1 && displayRect && fm->rect) {
            co_await composeDisplay(display, bytes, displayRect->toRect(), fm->rect->toRect());
            co_return;
        }
        // A frame of a display this session does not show (one still under way when the view
        // switched, or one a session moved here keeps receiving) is not the picture: it would
        // make the picture jump between displays.
        if (fm->peerInfo.isSet && fm->peerInfo.currentDisplay >= 0 && display != fm->peerInfo.currentDisplay)
            co_return;
    }
    const std::optional<QString> peerId = _ffi ? std::optional<QString>(_ffi->id) : std::nullopt;
    int w = 0, h = 0;
    if (_ffi) {
        if (const auto r = _ffi->ffiModel()->peerInfo.getDisplayRect(display)) {
            w = int(r->width());
            h = int(r->height());
        }
    }
    const size_t needed = size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4;
    if (needed == 0 || bytes.size() < needed) {
        if (needed != 0)
            debugPrint(QStringLiteral("frame of display %1 dropped: %2 bytes for %3x%4").arg(display).arg(bytes.size()).arg(w).arg(h));
        co_await update(QImage());
        co_return;
    }
    if (!_image.isNull() && _imageDisplay == display && _image.width() == w && _image.height() == h) {
        // Steady state: one copy into the held image, no allocation.
        if (!copyPixelsInto(_image, bytes, w, h)) {
            co_await update(QImage());
            co_return;
        }
        emit changed();
        co_return;
    }
    QImage image = decodeImageFromPixels(bytes, w, h);
    // The bytes are not read past this point: the buffer may be released at any later time.
    const std::optional<QString> nowPeer = _ffi ? std::optional<QString>(_ffi->id) : std::nullopt;
    if (nowPeer != peerId)
        co_return;
    _imageDisplay = display;
    co_await update(std::move(image));
}

QCoro::Task<void> ImageModel::update(QImage image)
{
    QPointer<ImageModel> self(this);
    if (_image.isNull() && !image.isNull()) {
        co_await firstFrameSetUp();
        if (!self)
            co_return;
    }
    const bool given = !image.isNull();
    _image = std::move(image);
    if (given)
        emit changed();
}

QCoro::Task<void> ImageModel::firstFrameSetUp()
{
    QPointer<FFI> ffi = _ffi;
    if (!ffi)
        co_return;
    co_await ffi->canvasModel()->updateViewStyle();
    if (!ffi)
        co_return;
    co_await ffi->canvasModel()->updateScrollStyle();
    if (!ffi)
        co_return;
    co_await initializeCursorAndCanvas(ffi);
}

void ImageModel::disposeImage() { _image = QImage(); }

void ImageModel::setUseTextureRender(bool value)
{
    _useTextureRender = value;
    emit changed();
}

void ImageModel::updateUserTextureRender()
{
    if (!_ffi)
        return;
    bool v = false;
    try {
        v = _ffi->bind().mainGetUseTextureRender();
    } catch (const std::exception &) {
    }
    if (v != _useTextureRender) {
        _useTextureRender = v;
        emit changed();
    }
}
