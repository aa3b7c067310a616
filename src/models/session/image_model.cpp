#include "models/session/image_model.h"

#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/shared/session_core.h"
#include "models/shared/session_state.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QRegion>
#include <algorithm>
#include <climits>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
// RGBA bytes -> 0xffRRGGBB words: red and blue trade places, alpha becomes opaque.
inline uint32_t rgbaToRgb32(uint32_t v)
{
    return 0xff000000u | (v & 0x0000ff00u) | ((v & 0x000000ffu) << 16) | ((v >> 16) & 0x000000ffu);
}

// Converts one row. With `compare`, a word is written only where it differs from what the row
// holds, and the first and last pixel that differed are returned (first > last: none did).
// Plain stores: the destination is read anyway (to compare, or by the store's fetch of the
// line), and a streaming store measured slower here than a cached one.
struct RowChange {
    int first = INT_MAX;
    int last = -1;
};

RowChange convertRowScalar(const uint8_t *src, uint32_t *dst, int from, int pixels, bool compare)
{
    RowChange c;
    for (int i = from; i < pixels; ++i) {
        uint32_t v;
        std::memcpy(&v, src + size_t(i) * 4, 4);
        v = rgbaToRgb32(v);
        if (!compare) {
            dst[i] = v;
        } else if (dst[i] != v) {
            dst[i] = v;
            c.first = std::min(c.first, i);
            c.last = i;
        }
    }
    return c;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) RowChange convertRowAvx2(const uint8_t *src, uint32_t *dst, int pixels, bool compare)
{
    // Per word: bytes R G B A -> B G R 0xff.
    const __m256i shuffle =
        _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1, 2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    RowChange c;
    int i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i v =
            _mm256_or_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + size_t(i) * 4)), shuffle), alpha);
        auto *d = reinterpret_cast<__m256i *>(dst + i);
        if (compare) {
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(v, _mm256_loadu_si256(d))) == -1)
                continue;
            c.first = std::min(c.first, i);
            c.last = i + 7;
        }
        _mm256_storeu_si256(d, v);
    }
    const RowChange tail = convertRowScalar(src, dst, i, pixels, compare);
    c.first = std::min(c.first, tail.first);
    c.last = std::max(c.last, tail.last);
    return c;
}
#endif

#if defined(__SSE2__)
RowChange convertRowSse2(const uint8_t *src, uint32_t *dst, int pixels, bool compare)
{
    const __m128i green = _mm_set1_epi32(0x0000ff00);
    const __m128i low = _mm_set1_epi32(0x000000ff);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    RowChange c;
    int i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + size_t(i) * 4));
        const __m128i r = _mm_slli_epi32(_mm_and_si128(v, low), 16);
        const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 16), low);
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(v, green), alpha), _mm_or_si128(r, b));
        auto *d = reinterpret_cast<__m128i *>(dst + i);
        if (compare) {
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(out, _mm_loadu_si128(d))) == 0xffff)
                continue;
            c.first = std::min(c.first, i);
            c.last = i + 3;
        }
        _mm_storeu_si128(d, out);
    }
    const RowChange tail = convertRowScalar(src, dst, i, pixels, compare);
    c.first = std::min(c.first, tail.first);
    c.last = std::max(c.last, tail.last);
    return c;
}
#endif

using ConvertRow = RowChange (*)(const uint8_t *, uint32_t *, int, bool);
ConvertRow pickConvertRow()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2"))
        return &convertRowAvx2;
#endif
#if defined(__SSE2__)
    return &convertRowSse2;
#else
    return [](const uint8_t *src, uint32_t *dst, int pixels, bool compare) { return convertRowScalar(src, dst, 0, pixels, compare); };
#endif
}
} // namespace

namespace {
// A held picture that `width` x `height` frames can be written into in place.
bool fitsInPlace(const QImage &target, int width, int height)
{
    return target.width() == width && target.height() == height && target.format() == QImage::Format_RGB32 && target.isDetached();
}

// The frame's bytes hold `height` packed rows of `width` pixels.
bool frameBytesFit(std::span<const uint8_t> bytes, int width, int height)
{
    return width > 0 && height > 0 && bytes.size() / (size_t(width) * 4) >= size_t(height);
}
} // namespace

bool copyFrameToRgb32(QImage &target, std::span<const uint8_t> bytes, int width, int height, QRegion *changed)
{
    if (!frameBytesFit(bytes, width, height))
        return false;
    const size_t rowBytes = size_t(width) * 4;
    // A held picture of the same size is updated in place, and only the words that differ are
    // written: what did not change stays out of the repaint.
    bool compare = true;
    if (!fitsInPlace(target, width, height)) {
        target = QImage(width, height, QImage::Format_RGB32);
        if (target.isNull())
            return false; // out of memory
        compare = false;
    }
    static const ConvertRow convertRow = pickConvertRow();
    uchar *bits = target.bits();
    const size_t stride = size_t(target.bytesPerLine());
    // The changed part is kept per band of rows: two small changes far apart (a clock in one
    // corner, a line of text in another) stay two small rectangles instead of the one that
    // spans both.
    constexpr int kBandRows = 16;
    QList<QRect> parts;
    int left = INT_MAX, right = -1, top = -1, bottom = -1;
    const auto closeBand = [&] {
        if (top >= 0)
            parts.append(QRect(QPoint(left, top), QPoint(right, bottom)));
        left = INT_MAX;
        right = top = bottom = -1;
    };
    for (int y = 0; y < height; ++y) {
        if (y % kBandRows == 0)
            closeBand();
        const RowChange c = convertRow(bytes.data() + rowBytes * size_t(y), reinterpret_cast<uint32_t *>(bits + stride * size_t(y)), width, compare);
        if (!compare || c.first > c.last)
            continue;
        left = std::min(left, c.first);
        right = std::max(right, c.last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    closeBand();
    if (changed) {
        if (!compare)
            *changed = QRegion(target.rect());
        else
            changed->setRects(parts.constData(), int(parts.size())); // one rectangle per band, top to bottom: banded already
    }
    return true;
}

void convertRgbaToRgb32(const uint8_t *src, uint32_t *dst, int pixels)
{
    static const ConvertRow convertRow = pickConvertRow();
    if (pixels > 0)
        convertRow(src, dst, pixels, false);
}

bool convertFrameToRgb32(QImage &target, std::span<const uint8_t> bytes, int width, int height)
{
    if (!frameBytesFit(bytes, width, height))
        return false;
    if (!fitsInPlace(target, width, height)) {
        target = QImage(width, height, QImage::Format_RGB32);
        if (target.isNull())
            return false; // out of memory
    }
    const size_t rowBytes = size_t(width) * 4;
    uchar *bits = target.bits();
    const size_t stride = size_t(target.bytesPerLine());
    for (int y = 0; y < height; ++y)
        convertRgbaToRgb32(bytes.data() + rowBytes * size_t(y), reinterpret_cast<uint32_t *>(bits + stride * size_t(y)), width);
    return true;
}

bool frameChangesNearlyEverywhere(const QImage &held, std::span<const uint8_t> bytes, int width, int height)
{
    if (!frameBytesFit(bytes, width, height) || held.width() != width || held.height() != height || held.format() != QImage::Format_RGB32)
        return false;
    // A grid of 8 x 8 pixels, each in the middle of its cell: a few dozen reads of each buffer.
    constexpr int kGrid = 8;
    int differ = 0;
    for (int gy = 0; gy < kGrid; ++gy) {
        const int y = int((qint64(2 * gy + 1) * height) / (2 * kGrid));
        const auto *heldRow = reinterpret_cast<const uint32_t *>(held.constScanLine(y));
        for (int gx = 0; gx < kGrid; ++gx) {
            const int x = int((qint64(2 * gx + 1) * width) / (2 * kGrid));
            uint32_t v;
            std::memcpy(&v, bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, 4);
            differ += rgbaToRgb32(v) != heldRow[x];
        }
    }
    return differ * 2 >= kGrid * kGrid;
}

ImageModel::ImageModel(SessionCore &core, SessionState &state, CanvasModel &canvas, CursorModel &cursor)
    : QObject(&core), sessionId(core.sessionId), _core(&core), _state(&state), _canvas(&canvas), _cursor(&cursor)
{
    _pendingDeadline.setSingleShot(true);
    _pendingDeadline.setInterval(kPendingFrameDeadlineMs);
    // No paint came for the kept frame (the window went behind another, or the paint waits
    // behind other work): the frame goes into the held picture, and the next one may come.
    connect(&_pendingDeadline, &QTimer::timeout, this, &ImageModel::settlePendingFrame);
}

ImageModel::~ImageModel()
{
    dropPendingFrame();
}

const QImage &ImageModel::image()
{
    settlePendingFrame();
    return _image;
}

std::optional<std::span<const uint8_t>> ImageModel::pendingFrame() const
{
    if (!_pending || !_pending->platform)
        return std::nullopt;
    return _pending->bytes;
}

bool ImageModel::pendingRowsReady()
{
    if (!_pending || !_pending->platform || _image.format() != QImage::Format_RGB32)
        return false;
    // Writing detaches the held image from whoever shares it (they keep the previous frame).
    return _image.bits() != nullptr;
}

const uint32_t *ImageModel::pendingRow(int y)
{
    auto *row = reinterpret_cast<uint32_t *>(_image.scanLine(y));
    if (!_pending->rowsDone[size_t(y)]) {
        const size_t rowBytes = size_t(_image.width()) * 4;
        convertRgbaToRgb32(_pending->bytes.data() + rowBytes * size_t(y), row, _image.width());
        _pending->rowsDone[size_t(y)] = true;
    }
    return row;
}

void ImageModel::pendingFrameShown()
{
    if (!_pending || _settleQueued)
        return;
    // Queued: it runs once the update that is painting now has been flushed.
    _settleQueued = true;
    QMetaObject::invokeMethod(this, &ImageModel::settlePendingFrame, Qt::QueuedConnection);
}

void ImageModel::settlePendingFrame()
{
    _settleQueued = false;
    if (!_pending)
        return;
    // Without the window's bridge object the core's buffer may be gone: not read. The rows a
    // paint did not convert go in now.
    if (pendingRowsReady()) {
        for (int y = 0; y < _image.height(); ++y)
            pendingRow(y);
    } else if (_pending->platform && !convertFrameToRgb32(_image, _pending->bytes, _image.width(), _image.height())) {
        _image = QImage(); // out of memory: no picture rather than a wrong one
    }
    releasePendingFrame();
}

void ImageModel::dropPendingFrame()
{
    if (_pending)
        releasePendingFrame();
}

void ImageModel::releasePendingFrame()
{
    _pendingDeadline.stop();
    const PendingFrame frame = *std::exchange(_pending, std::nullopt);
    if (!frame.platform)
        return;
    try {
        frame.platform->nextRgba(sessionId, frame.display);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("nextRgba failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

Task<void> ImageModel::onRgba(int display, std::span<const uint8_t> bytes)
{
    // The release does not depend on this model still being alive, but on the window's bridge
    // object: a frame whose decoding was waiting on a core call when the window went resumes
    // after the bridge object is gone.
    QPointer<CoreBridge> platform = _core ? &_core->platform() : nullptr;
    const QUuid sid = sessionId;
    // A frame kept for the paint is released by whoever converts or drops it.
    if (keepForPaint(display, bytes))
        co_return;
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

Task<void> ImageModel::composeDisplay(int display, std::span<const uint8_t> bytes, QRect displayRect, QRect picture)
{
    const QPoint at = displayRect.topLeft() - picture.topLeft();
    if (!_image.isNull() && _imageDisplay == kAllDisplays && _image.size() == picture.size() && _image.isDetached()) {
        // Steady state: this display's frame goes into its own place of the held picture.
        if (copyPixelsAt(_image, at, bytes, displayRect.width(), displayRect.height())) {
            _lastChange = QRegion(QRect(at, displayRect.size()) & _image.rect());
            emit changed();
        }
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

bool ImageModel::keepForPaint(int display, std::span<const uint8_t> bytes)
{
    // A frame of another display while one is kept: the kept one goes into the picture first,
    // so that the picture follows the frames in the order they came.
    settlePendingFrame();
    if (!_core || !_state || !_convertsAtPaint || _image.isNull() || _imageDisplay != display)
        return false;
    const SessionState *fm = _state.data();
    if (fm->peerInfo().currentDisplay == kAllDisplays || (fm->peerInfo().isSet && display != fm->peerInfo().currentDisplay))
        return false;
    const auto r = fm->peerInfo().getDisplayRect(display);
    if (!r || int(r->width()) != _image.width() || int(r->height()) != _image.height())
        return false;
    const int w = _image.width(), h = _image.height();
    if (!_viewer || !_viewerShown || !_viewerShown() || !_convertsAtPaint() || !frameChangesNearlyEverywhere(_image, bytes, w, h))
        return false;
    _pending = PendingFrame{bytes.first(size_t(w) * size_t(h) * 4), display, &_core->platform(), std::vector<bool>(size_t(h), false)};
    _lastChange = _image.rect();
    _pendingDeadline.start();
    emit changed();
    return true;
}

Task<void> ImageModel::decodeAndUpdate(int display, std::span<const uint8_t> bytes)
{
    QPointer<ImageModel> self(this);
    // A frame of another display while one is kept: the kept one goes into the picture first,
    // so that the picture follows the frames in the order they came.
    settlePendingFrame();
    if (_core && _state) {
        // All displays shown: one picture of their union, each display's frame at its place.
        const SessionState *fm = _state.data();
        const auto displayRect = fm->peerInfo().getDisplayRect(display);
        if (fm->peerInfo().currentDisplay == kAllDisplays && fm->peerInfo().displays.size() > 1 && displayRect && fm->rect()) {
            co_await composeDisplay(display, bytes, displayRect->toRect(), fm->rect()->toRect());
            co_return;
        }
        // A frame of a display this session does not show (one still under way when the view
        // switched, or one a session moved here keeps receiving) is not the picture: it would
        // make the picture jump between displays.
        if (fm->peerInfo().isSet && fm->peerInfo().currentDisplay >= 0 && display != fm->peerInfo().currentDisplay)
            co_return;
    }
    const std::optional<QString> peerId = _core ? std::optional<QString>(_core->id) : std::nullopt;
    int w = 0, h = 0;
    if (_core && _state) {
        if (const auto r = _state->peerInfo().getDisplayRect(display)) {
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
        if (_viewer && _viewerShown && !_viewerShown()) {
            // Nobody sees this picture: the frame is released unread. The held image stays
            // (shown as it was until the next frame after the viewer shows again).
            ++_skippedFrames;
            co_return;
        }
        // Steady state: one pass into the held image, no allocation.
        if (!copyFrameToRgb32(_image, bytes, w, h, &_lastChange)) {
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
    const std::optional<QString> nowPeer = _core ? std::optional<QString>(_core->id) : std::nullopt;
    if (nowPeer != peerId)
        co_return;
    _imageDisplay = display;
    co_await update(std::move(image));
}

Task<void> ImageModel::update(QImage image)
{
    QPointer<ImageModel> self(this);
    // The picture is replaced or cleared: a kept frame is released unread.
    dropPendingFrame();
    if (_image.isNull() && !image.isNull()) {
        co_await whileAlive(self, firstFrameSetUp());
    }
    const bool given = !image.isNull();
    _image = std::move(image);
    _lastChange = _image.rect();
    if (given)
        emit changed();
}

Task<void> ImageModel::firstFrameSetUp()
{
    QPointer<SessionCore> core = _core;
    QPointer<CanvasModel> canvas = _canvas;
    if (!core || !canvas)
        co_return;
    co_await whileAlive(core, canvas->updateViewStyle());
    if (!canvas)
        co_return;
    co_await whileAlive(core, canvas->updateScrollStyle());
    // The stored canvas state is not read back on this platform: every session starts centred.
    if (!core || !_state || !_cursor)
        co_return;
    const auto rect = _state->rect();
    _cursor->updateDisplayOrigin(rect ? rect->left() : 0, rect ? rect->top() : 0, true);
}

void ImageModel::setViewer(QObject *viewer, std::function<bool()> isShown, std::function<bool()> convertsAtPaint)
{
    settlePendingFrame();
    _viewer = viewer;
    _viewerShown = viewer ? std::move(isShown) : std::function<bool()>();
    _convertsAtPaint = viewer ? std::move(convertsAtPaint) : std::function<bool()>();
}

void ImageModel::disposeImage()
{
    dropPendingFrame();
    _image = QImage();
    _lastChange = QRegion();
}

void ImageModel::setUseTextureRender(bool value)
{
    _useTextureRender = value;
    _lastChange = _image.rect();
    emit changed();
}

void ImageModel::updateUserTextureRender()
{
    if (!_core)
        return;
    bool v = false;
    try {
        v = _core->bind().mainGetUseTextureRender();
    } catch (const std::exception &) {
    }
    if (v != _useTextureRender) {
        _useTextureRender = v;
        _lastChange = _image.rect();
        emit changed();
    }
}
