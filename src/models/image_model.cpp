#include "models/image_model.h"

#include "models/canvas_model.h"
#include "models/ffi_model.h"
#include "models/model.h"
#include "common/native_model.h"
#include "tessavon_impl.h"
#include "utils/debug_log.h"

#include <QWidget>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// RGBA bytes -> 0xffRRGGBB words: red and blue trade places, alpha becomes opaque.
inline uint32_t rgbaToRgb32(uint32_t v) { return 0xff000000u | (v & 0x0000ff00u) | ((v & 0x000000ffu) << 16) | ((v >> 16) & 0x000000ffu); }

// Frames larger than the caches are written around them (streaming stores): the destination is
// not read first, and the copy costs what a memcpy of the same size does.
constexpr size_t kStreamingBytes = size_t(4) << 20;

void swizzleRow(const uint8_t *src, uint32_t *dst, size_t pixels, bool streaming)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i green = _mm_set1_epi32(0x0000ff00);
    const __m128i low = _mm_set1_epi32(0x000000ff);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    auto convert = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at * 4));
        const __m128i r = _mm_slli_epi32(_mm_and_si128(v, low), 16);
        const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 16), low);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(v, green), alpha), _mm_or_si128(r, b));
    };
    if (streaming) {
        // Up to the first 16-byte boundary one by one, then aligned streaming stores.
        for (; i < pixels && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i) {
            uint32_t v;
            std::memcpy(&v, src + i * 4, 4);
            dst[i] = rgbaToRgb32(v);
        }
        for (; i + 4 <= pixels; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i), convert(i));
    } else {
        for (; i + 4 <= pixels; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), convert(i));
    }
#else
    (void)streaming;
#endif
    for (; i < pixels; ++i) {
        uint32_t v;
        std::memcpy(&v, src + i * 4, 4);
        dst[i] = rgbaToRgb32(v);
    }
}
} // namespace

bool copyFrameToRgb32(QImage &target, std::span<const uint8_t> bytes, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    const size_t rowBytes = size_t(width) * 4;
    if (bytes.size() / rowBytes < size_t(height))
        return false;
    if (target.width() != width || target.height() != height || target.format() != QImage::Format_RGB32 || !target.isDetached()) {
        target = QImage(width, height, QImage::Format_RGB32);
        if (target.isNull())
            return false; // out of memory
    }
    uchar *bits = target.bits();
    const size_t stride = size_t(target.bytesPerLine());
    const bool streaming = rowBytes * size_t(height) >= kStreamingBytes;
    if (stride == rowBytes) {
        swizzleRow(bytes.data(), reinterpret_cast<uint32_t *>(bits), size_t(width) * size_t(height), streaming);
    } else {
        for (int y = 0; y < height; ++y)
            swizzleRow(bytes.data() + rowBytes * size_t(y), reinterpret_cast<uint32_t *>(bits + stride * size_t(y)), size_t(width), streaming);
    }
#if defined(__SSE2__)
    if (streaming)
        _mm_sfence();
#endif
    return true;
}

#include <cstring>

ImageModel::ImageModel(FFI *parent) : QObject(parent), sessionId(parent->sessionId), _ffi(parent) {}

QCoro::Task<void> ImageModel::onRgba(int display, std::span<const uint8_t> bytes)
{
    // The release does not depend on this model still being alive, but on the window's bridge
    // object: a frame whose decoding was waiting on a core call when the window went resumes
    // after the bridge object is gone.
    QPointer<PlatformFFI> platform = _ffi ? &_ffi->platform() : nullptr;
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
        if (const auto *viewer = static_cast<const QWidget *>(_viewer.data()); viewer && !viewer->isVisible()) {
            // Nobody sees this picture: the frame is released unread. The held image stays
            // (shown as it was until the next frame after the viewer shows again).
            ++_skippedFrames;
            co_return;
        }
        // Steady state: one pass into the held image, no allocation.
        if (!copyFrameToRgb32(_image, bytes, w, h)) {
            co_await update(QImage());
            co_return;
        }
        emit changed();
        co_return;
    }
    QImage image;
    if (!copyFrameToRgb32(image, bytes, w, h))
        image = QImage();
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

void ImageModel::setViewer(QWidget *viewer) { _viewer = viewer; }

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
