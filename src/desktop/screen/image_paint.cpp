#include "desktop/screen/image_paint.h"

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/model.h"
#include "models/build_cursor_of_cache.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One row of opaque 32-bit pixels; large parts go around the caches (streaming stores), so the
// row costs what a memcpy of it does without first reading the destination.
void copyRow(uint32_t *dst, const uint32_t *src, size_t pixels, bool streaming)
{
#if defined(__SSE2__)
    if (streaming) {
        size_t i = 0;
        for (; i < pixels && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i)
            dst[i] = src[i];
        for (; i + 4 <= pixels; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
        for (; i < pixels; ++i)
            dst[i] = src[i];
        return;
    }
#else
    (void)streaming;
#endif
    std::memcpy(dst, src, pixels * 4);
}

// At 1:1 the picture (opaque RGB32) goes into the raster backing store as a plain copy of rows,
// when the store holds 32-bit pixels that take opaque RGB32 as they are and the painter only
// translates. `region` is what this paint may touch (widget coordinates); `origin` is where the
// image's top-left corner lies. False: the caller draws with the painter instead.
bool blitRows(QPainter &p, const QImage &img, const QRegion &region, QPoint origin)
{
    QPaintEngine *engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || img.format() != QImage::Format_RGB32)
        return false;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *store = static_cast<QImage *>(device);
    if (store->format() != QImage::Format_RGB32 && store->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (store->devicePixelRatio() != 1.0 || p.hasClipping() || p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0)
        return false;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    const QPoint offset(int(t.dx()), int(t.dy()));
    const QRect picture(origin, img.size());
    qint64 pixels = 0;
    for (const QRect &r : region)
        pixels += qint64((r & picture).width()) * (r & picture).height();
    const bool streaming = pixels * 4 >= (qint64(4) << 20);
    uchar *base = store->bits();
    const qsizetype storeStride = store->bytesPerLine();
    for (const QRect &r : region) {
        // In device pixels, clipped to the store.
        const QRect dst = (r & picture).translated(offset) & store->rect();
        if (dst.isEmpty())
            continue;
        const QPoint from = dst.topLeft() - offset - origin;
        for (int y = 0; y < dst.height(); ++y) {
            auto *d = reinterpret_cast<uint32_t *>(base + (dst.top() + y) * storeStride) + dst.left();
            auto *s = reinterpret_cast<const uint32_t *>(img.constScanLine(from.y() + y)) + from.x();
            copyRow(d, s, size_t(dst.width()), streaming);
        }
    }
#if defined(__SSE2__)
    if (streaming)
        _mm_sfence();
#endif
    return true;
}

} // namespace

// ---- ImagePainter ----

bool ImagePainter::drawable() const { return !std::isnan(x) && !std::isnan(y) && std::isfinite(scale) && scale > 0; }

ImagePainter::Filter ImagePainter::filterFor(double scale)
{
    if (std::abs(scale - 1) <= 0.001)
        return Filter::none;
    return scale > 10 ? Filter::high : Filter::medium;
}

QRectF ImagePainter::targetRect(QSize imageSize) const
{
    const double left = std::trunc(x) * scale;
    const double top = std::trunc(y) * scale;
    return {left, top, imageSize.width() * scale, imageSize.height() * scale};
}

LocalCursorKind chooseLocalCursor(const LocalCursorInputs &in)
{
    if (!in.cursorOverImage)
        return LocalCursorKind::deferToBelow;
    if (in.cursorEmbedded)
        return LocalCursorKind::none;
    if (!in.keyboardEnabled)
        return LocalCursorKind::forbidden;
    if (in.remoteCursorMoved)
        return LocalCursorKind::none;
    return LocalCursorKind::remote;
}

// ---- ImagePaint ----

static bool flagOf(const std::shared_ptr<ObservableBool> &f, bool fallback) { return f ? f->value() : fallback; }

ImagePaint::ImagePaint(FFI *ffi, Flags flags, QWidget *parent) : QWidget(parent), _ffi(ffi), _flags(std::move(flags))
{
    setObjectName(QStringLiteral("imagePaint"));
    // The view covers itself: the picture, and black around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (!ffi)
        return;
    ffi->imageModel()->setViewer(this);
    connect(ffi->imageModel(), &ImageModel::changed, this, &ImagePaint::onFrame);
    connect(ffi->canvasModel(), &CanvasModel::changed, this, [this] {
        update();
        onCursorChanged();
    });
    connect(ffi->cursorModel(), &CursorModel::changed, this, &ImagePaint::onCursorChanged);
    connect(ffi->ffiModel(), &FfiModel::changed, this, [this] {
        update();
        updateLocalCursor();
    });
    for (const auto &f : {_flags.cursorOverImage, _flags.keyboardEnabled, _flags.remoteCursorMoved})
        if (f)
            connect(f.get(), &ObservableBool::changed, this, &ImagePaint::updateLocalCursor);
    for (const auto &f : {_flags.zoomCursor, _flags.showRemoteCursor, _flags.remoteCursorMoved})
        if (f)
            connect(f.get(), &ObservableBool::changed, this, &ImagePaint::onCursorChanged);
    updateLocalCursor();
}

bool ImagePaint::isViewAdaptive() const { return _ffi && _ffi->canvasModel()->lastViewStyle.style == QLatin1String("adaptive"); }

double ImagePaint::getCursorScale() const
{
    if (!_ffi || !flagOf(_flags.zoomCursor, false) || !isViewAdaptive())
        return 1;
    return _ffi->canvasModel()->scale() * _ffi->canvasModel()->devicePixelRatio;
}

QPointF ImagePaint::pictureOffset() const
{
    const CanvasModel *c = _ffi->canvasModel();
    double x = c->x(), y = c->y();
    // With scroll bars, an overflowing picture is placed by the bars' positions.
    if (c->scrollStyle == ScrollStyle::scrollbar && c->imageOverflow()) {
        const double s = c->scale();
        const double iw = c->getDisplayWidth() * s, ih = c->getDisplayHeight() * s;
        if (iw > c->size.width())
            x = -iw * c->scrollX;
        if (ih > c->size.height())
            y = -ih * c->scrollY;
    }
    return QPointF(x, y);
}

QRect ImagePaint::imageRect() const
{
    if (!_ffi || !_ffi->imageModel()->hasImage())
        return {};
    const CanvasModel *c = _ffi->canvasModel();
    const double s = c->scale();
    const QPointF at = pictureOffset();
    const ImagePainter p{at.x() / s, at.y() / s, s};
    if (!p.drawable())
        return {};
    return p.targetRect(_ffi->imageModel()->image().size()).toAlignedRect();
}

const QImage &ImagePaint::cursorImage() const
{
    const CursorModel *m = _ffi->cursorModel();
    return m->image.isNull() ? preDefaultCursor().image : m->image;
}

bool ImagePaint::drawsRemoteCursor() const
{
    if (!_ffi || _ffi->canvasModel()->cursorEmbedded())
        return false;
    return flagOf(_flags.showRemoteCursor, false) && flagOf(_flags.remoteCursorMoved, false);
}

CursorPlacement ImagePaint::cursorPlacement() const
{
    CursorPlacement out;
    if (!_ffi)
        return out;
    const CursorModel *m = _ffi->cursorModel();
    const CanvasModel *c = _ffi->canvasModel();
    const QImage &img = cursorImage();
    double hx = m->hotx, hy = m->hoty;
    if (m->image.isNull()) {
        hx = img.width() / 2.0;
        hy = img.height() / 2.0;
    }
    double cx = c->x(), cy = c->y();
    const bool original = c->lastViewStyle.style == QLatin1String("original");
    if (original && c->scrollStyle == ScrollStyle::scrollbar) {
        const auto rect = _ffi->ffiModel()->displaysRect();
        if (!rect)
            return out; // the displays rectangle is not known yet
        if (cx < 0)
            cx = -(rect->width() * c->scale()) * c->scrollX;
        if (cy < 0)
            cy = -(rect->height() * c->scale()) * c->scrollY;
    }
    const double sc = c->scale();
    const double x = m->x, y = m->y, ox = m->displayOriginX, oy = m->displayOriginY;
    if (flagOf(_flags.zoomCursor, false) || original)
        out.painter = ImagePainter{x - ox - hx + cx / sc, y - oy - hy + cy / sc, sc};
    else
        out.painter = ImagePainter{(x - ox - hx) * sc + cx, (y - oy - hy) * sc + cy, 1};
    out.valid = out.painter.drawable();
    return out;
}

QRect ImagePaint::cursorRect() const
{
    if (!drawsRemoteCursor())
        return {};
    const CursorPlacement p = cursorPlacement();
    if (!p.valid)
        return {};
    return p.painter.targetRect(cursorImage().size()).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void ImagePaint::onFrame()
{
    // One dirty rectangle per frame notice; the window system coalesces them per frame.
    // When the picture moved or changed its size (another display, another resolution) since
    // it was last drawn, the whole view is dirty: what the new picture does not cover must be
    // cleared, or a strip of the old picture would stay on screen.
    const QRect now = imageRect();
    if (now != _lastImageRect) {
        update();
        return;
    }
    const QRect r = now & rect();
    if (!r.isEmpty())
        update(r);
}

void ImagePaint::onCursorChanged()
{
    const QRect now = cursorRect();
    const QRect dirty = now | _lastCursorRect;
    _lastCursorRect = now;
    if (!dirty.isEmpty())
        update(dirty);
    updateLocalCursor();
}

void ImagePaint::updateLocalCursor()
{
    if (!_ffi)
        return;
    LocalCursorInputs in;
    in.cursorOverImage = flagOf(_flags.cursorOverImage, false);
    in.cursorEmbedded = _ffi->canvasModel()->cursorEmbedded();
    in.keyboardEnabled = flagOf(_flags.keyboardEnabled, true);
    in.remoteCursorMoved = flagOf(_flags.remoteCursorMoved, false);
    const LocalCursorKind kind = chooseLocalCursor(in);
    if (kind == LocalCursorKind::remote)
        _rememberedMoved = false;
    else if (kind == LocalCursorKind::none && in.remoteCursorMoved && !in.cursorEmbedded)
        _rememberedMoved = true;
    _localCursorKind = kind;
    switch (kind) {
    case LocalCursorKind::deferToBelow:
        unsetCursor();
        break;
    case LocalCursorKind::none:
        setCursor(Qt::BlankCursor);
        break;
    case LocalCursorKind::forbidden: {
        // The built-in shapes are shared and constant: a copy takes the per-size key.
        std::optional<CursorData> data = preForbiddenCursor().cache;
        const auto c = buildCursorOfCache(*_ffi->cursorModel(), data ? &*data : nullptr, getCursorScale());
        c ? setCursor(*c) : setCursor(Qt::ForbiddenCursor);
        break;
    }
    case LocalCursorKind::remote: {
        CursorModel *m = _ffi->cursorModel();
        std::optional<CursorData> fallback;
        CursorData *data = m->cache ? &*m->cache : nullptr;
        if (!data) {
            fallback = preDefaultCursor().cache;
            data = fallback ? &*fallback : nullptr;
        }
        const auto c = buildCursorOfCache(*m, data, getCursorScale());
        c ? setCursor(*c) : unsetCursor();
        break;
    }
    }
}

void ImagePaint::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect dirty = event->rect();
    const QRect target = imageRect();
    _lastImageRect = target;
    // Black around the picture; the picture itself is drawn once, below.
    const QRegion outside = QRegion(dirty).subtracted(QRegion(target));
    for (const QRect &r : outside)
        p.fillRect(r, Qt::black);
    if (_ffi && !target.isEmpty()) {
        // Drawn straight from the session image, which is held in the backing store's own
        // format (opaque RGB32): at 1:1 the blit is a plain copy of rows.
        const QImage &img = _ffi->imageModel()->image();
        const CanvasModel *c = _ffi->canvasModel();
        const double s = c->scale();
        const QRect part = dirty & target;
        if (ImagePainter::filterFor(s) == ImagePainter::Filter::none) {
            // 1:1: a straight blit of the damaged part from the session image.
            if (!blitRows(p, img, event->region() & part, target.topLeft())) {
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(part.topLeft(), img, part.translated(-target.topLeft()));
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
        } else {
            const QPointF at = pictureOffset();
            const QRectF exact = ImagePainter{at.x() / s, at.y() / s, s}.targetRect(img.size());
            // The pixels the scaled picture covers only in part get black first, or the
            // picture's soft edge would blend with what was there before.
            const QRect inner(QPoint(int(std::ceil(exact.left())), int(std::ceil(exact.top()))),
                              QPoint(int(std::floor(exact.right())) - 1, int(std::floor(exact.bottom())) - 1));
            for (const QRect &edge : QRegion(part).subtracted(QRegion(inner)))
                p.fillRect(edge, Qt::black);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.setClipRect(part);
            // Only the source pixels under the damaged part are sampled (plus a pixel of margin
            // for the filter).
            const QRectF src = QRectF((part.left() - exact.left()) / s, (part.top() - exact.top()) / s, part.width() / s,
                                      part.height() / s)
                                   .adjusted(-1, -1, 1, 1) &
                               QRectF(img.rect());
            const QRectF dst(exact.left() + src.left() * s, exact.top() + src.top() * s, src.width() * s, src.height() * s);
            p.drawImage(dst, img, src);
            p.setClipping(false);
        }
    }
    if (drawsRemoteCursor()) {
        const CursorPlacement cp = cursorPlacement();
        const QRect cr = cursorRect();
        if (cp.valid && cr.intersects(dirty)) {
            const QImage &ci = cursorImage();
            p.setRenderHint(QPainter::SmoothPixmapTransform, ImagePainter::filterFor(cp.painter.scale) != ImagePainter::Filter::none);
            p.drawImage(cp.painter.targetRect(ci.size()), ci);
        }
    }
    if (onPainted)
        onPainted(dirty);
}
