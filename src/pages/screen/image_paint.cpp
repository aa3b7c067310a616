#include "pages/screen/image_paint.h"

#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/session.h"
#include "models/session/build_cursor_of_cache.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The raster backing store this painter writes into, when the picture (opaque RGB32) may go
// into it directly: the store holds 32-bit pixels that take opaque RGB32 as they are, and the
// painter only translates by whole pixels (`offset`, widget to device). Null: the caller draws
// with the painter instead.
QImage *directStore(QPainter &p, QImage::Format picture, QPoint *offset)
{
    QPaintEngine *engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || picture != QImage::Format_RGB32)
        return nullptr;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *store = static_cast<QImage *>(device);
    if (store->format() != QImage::Format_RGB32 && store->format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (store->devicePixelRatio() != 1.0 || p.hasClipping() || p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0)
        return nullptr;
    const QTransform t = p.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return nullptr;
    *offset = QPoint(int(t.dx()), int(t.dy()));
    return store;
}

// At 1:1: a plain copy of rows. `region` is what this paint may touch (widget coordinates);
// `origin` is where the image's top-left corner lies.
bool blitRows(QPainter &p, const QImage &img, const QRegion &region, QPoint origin)
{
    QPoint offset;
    QImage *store = directStore(p, img.format(), &offset);
    if (!store)
        return false;
    const QRect picture(origin, img.size());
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
            std::memcpy(d, s, size_t(dst.width()) * 4);
        }
    }
    return true;
}

// At 1:1, for a frame the session keeps for this paint: the part this paint covers (`region`,
// widget coordinates; `origin`: the picture's top-left corner) is converted from the core's
// buffer straight into the store, one pass over memory as a plain copy of the frame would be;
// the session image takes the frame after the paint, off the way to the screen. False when the
// store cannot take it directly (nothing done: the frame stays kept).
bool convertPendingInto(QPainter &p, ImageModel &model, const QRegion &region, QPoint origin)
{
    QPoint offset;
    QImage *store = directStore(p, QImage::Format_RGB32, &offset);
    const auto frame = model.pendingFrame();
    if (!store || !frame)
        return false;
    const QSize size = model.imageSize();
    const QRect picture(origin, size);
    uchar *base = store->bits();
    const qsizetype storeStride = store->bytesPerLine();
    const size_t rowBytes = size_t(size.width()) * 4;
    for (const QRect &r : region) {
        const QRect dst = (r & picture).translated(offset) & store->rect();
        if (dst.isEmpty())
            continue;
        const QPoint from = dst.topLeft() - offset - origin;
        for (int y = 0; y < dst.height(); ++y) {
            const uint8_t *src = frame->data() + rowBytes * size_t(from.y() + y) + size_t(from.x()) * 4;
            convertRgbaToRgb32(src, reinterpret_cast<uint32_t *>(base + (dst.top() + y) * storeStride) + dst.left(), dst.width());
        }
    }
    model.pendingFrameShown();
    return true;
}

// Linear blend of two opaque pixels, weight f of b in 1/256: two channels at a time.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t f)
{
    const uint32_t g = 256 - f;
    const uint32_t rb = (((a & 0x00ff00ffu) * g + (b & 0x00ff00ffu) * f) >> 8) & 0x00ff00ffu;
    const uint32_t ag = ((((a >> 8) & 0x00ff00ffu) * g + ((b >> 8) & 0x00ff00ffu) * f)) & 0xff00ff00u;
    return rb | ag;
}

void blendRowsScalar(const uint32_t *a, const uint32_t *b, uint32_t *out, int n, uint32_t f)
{
    for (int i = 0; i < n; ++i)
        out[i] = blend(a[i], b[i], f);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void blendRowsAvx2(const uint32_t *a, const uint32_t *b, uint32_t *out, int n, uint32_t f)
{
    const __m256i wf = _mm256_set1_epi16(short(f));
    const __m256i wg = _mm256_set1_epi16(short(256 - f));
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        const __m256i lo = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), wg), _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), wf)), 8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), wg), _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), wf)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_packus_epi16(lo, hi));
    }
    blendRowsScalar(a + i, b + i, out + i, n - i, f);
}
#endif

// One scaled row: out[i] blends c[x0[i]] and c[x1[i]] with weight f[i] of the second.
void sampleRowScalar(const uint32_t *c, const int *x0, const int *x1, const uint32_t *f, uint32_t *out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = 0xff000000u | blend(c[x0[i]], c[x1[i]], f[i]);
}

#if defined(__x86_64__) || defined(__i386__)
// Two neighbouring source pixels (p, p + 1) and (q, q + 1) in one vector.
__attribute__((target("avx2"))) inline __m128i pixelPairs(const uint32_t *c, int p, int q)
{
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(c + p))), reinterpret_cast<const double *>(c + q)));
}

// Needs x1[i] == x0[i] + 1 wherever f[i] != 0 (what sampling at pixel centres gives), and one
// readable word past the last x0: each pixel's two sources are read as one 8-byte pair, which is
// much cheaper than two gathers.
__attribute__((target("avx2"))) void sampleRowAvx2(const uint32_t *c, const int *x0, const int *x1, const uint32_t *f, uint32_t *out, int n)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w256 = _mm256_set1_epi16(256);
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const int *x = x0 + i;
        // Pairs (a0 b0 a1 b1 | a2 b2 a3 b3) and (a4 b4 a5 b5 | a6 b6 a7 b7): the even words are
        // the first sources, the odd ones the second, in the order 0 1 4 5 | 2 3 6 7 until
        // the 64-bit permute puts them back.
        const __m256i v0 = _mm256_setr_m128i(pixelPairs(c, x[0], x[1]), pixelPairs(c, x[2], x[3]));
        const __m256i v1 = _mm256_setr_m128i(pixelPairs(c, x[4], x[5]), pixelPairs(c, x[6], x[7]));
        const __m256i a =
            _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0x88)), 0xD8);
        const __m256i b =
            _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0xDD)), 0xD8);
        // Each pixel's weight in both 16-bit halves of its word, then spread over its channels
        // in the order unpacking the bytes puts them.
        const __m256i fw = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + i));
        const __m256i f2 = _mm256_or_si256(fw, _mm256_slli_epi32(fw, 16));
        const __m256i flo = _mm256_unpacklo_epi32(f2, f2), fhi = _mm256_unpackhi_epi32(f2, f2);
        const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_sub_epi16(w256, flo)),
                                                              _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), flo)),
                                             8);
        const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_sub_epi16(w256, fhi)),
                                                              _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), fhi)),
                                             8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_or_si256(_mm256_packus_epi16(lo, hi), alpha));
    }
    sampleRowScalar(c, x0 + i, x1 + i, f + i, out + i, n - i);
}
#endif

struct Scaler {
    void (*blendRows)(const uint32_t *, const uint32_t *, uint32_t *, int, uint32_t) = &blendRowsScalar;
    void (*sampleRow)(const uint32_t *, const int *, const int *, const uint32_t *, uint32_t *, int) = &sampleRowScalar;
};
Scaler pickScaler()
{
    Scaler s;
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) {
        s.blendRows = &blendRowsAvx2;
        s.sampleRow = &sampleRowAvx2;
    }
#endif
    return s;
}

// The pixels a scaled paint samples: opaque RGB32 rows of the session image, or of a frame the
// session keeps for the paint, converted into the session image as the paint reads them.
struct ScaleSource {
    const QImage *held = nullptr;
    ImageModel *pending = nullptr;
    int width = 0;
    int height = 0;
    const uint32_t *row(int y) const { return pending ? pending->pendingRow(y) : reinterpret_cast<const uint32_t *>(held->constScanLine(y)); }
};

// Scaled: each device pixel of `region` (widget coordinates, pixels the picture covers whole)
// samples the picture bilinearly at its centre, in one pass from `src` into the backing store
// (no scaled copy of the frame). `exact` is the picture's rectangle in the widget.
bool scaleInto(QPainter &p, const ScaleSource &src, const QRegion &region, const QRectF &exact)
{
    QPoint offset;
    QImage *store = directStore(p, QImage::Format_RGB32, &offset);
    if (!store || !(src.held || src.pending) || src.width <= 0 || src.height <= 0)
        return false;
    static const Scaler scaler = pickScaler();
    const auto sampleRow = scaler.sampleRow;
    const double sx = exact.width() / src.width, sy = exact.height() / src.height;
    const int w = src.width, h = src.height;
    // Where a widget coordinate samples the image, in 1/256 of a source pixel, clamped.
    auto sample = [](double at, int size, int &i0, int &i1, uint32_t &f) {
        const double c = std::clamp(at, 0.0, double(size - 1));
        i0 = std::min(int(c), size - 1);
        i1 = std::min(i0 + 1, size - 1);
        f = uint32_t(std::lround((c - i0) * 256.0));
        if (f >= 256) {
            i0 = i1;
            f = 0;
        }
    };
    // Where each column of the region samples the image, worked out once for all its
    // rectangles (a region that goes around an overlay has several side by side).
    const QRect columns = (region.boundingRect().translated(offset) & store->rect()).translated(-offset);
    if (columns.isEmpty())
        return true;
    std::vector<int> allX0(size_t(columns.width())), allX1(size_t(columns.width()));
    std::vector<uint32_t> allFx(size_t(columns.width()));
    for (int i = 0; i < columns.width(); ++i)
        sample((columns.left() + i + 0.5 - exact.left()) / sx - 0.5, w, allX0[size_t(i)], allX1[size_t(i)], allFx[size_t(i)]);
    std::vector<int> x0s, x1s;
    std::vector<uint32_t> column; // the vertical blend of the source columns one band needs
    uchar *base = store->bits();
    const qsizetype storeStride = store->bytesPerLine();
    for (const QRect &r : region) {
        const QRect dst = r.translated(offset) & store->rect();
        if (dst.isEmpty())
            continue;
        const QRect widgetRect = dst.translated(-offset);
        const int n = widgetRect.width();
        const size_t at = size_t(widgetRect.left() - columns.left());
        const int first = allX0[at], last = allX1[at + size_t(n) - 1];
        // Indexes into the band's columns.
        x0s.resize(size_t(n));
        x1s.resize(size_t(n));
        for (size_t i = 0; i < size_t(n); ++i) {
            x0s[i] = allX0[at + i] - first;
            x1s[i] = allX1[at + i] - first;
        }
        const uint32_t *fxs = allFx.data() + at;
        // One word more than the band's columns: the last pixel's pair may reach past them
        // (with a weight of zero on it).
        column.resize(size_t(last - first + 2));
        for (int y = 0; y < dst.height(); ++y) {
            int y0, y1;
            uint32_t fy;
            sample((widgetRect.top() + y + 0.5 - exact.top()) / sy - 0.5, h, y0, y1, fy);
            auto *d = reinterpret_cast<uint32_t *>(base + (dst.top() + y) * storeStride) + dst.left();
            const uint32_t *row0 = src.row(y0) + first;
            // On a source row: sampled where it is, unless the word past the band's last
            // column lies past the picture's end.
            if (fy == 0 && (y0 + 1 < h || last + 1 < w)) {
                sampleRow(row0, x0s.data(), x1s.data(), fxs, d, n);
                continue;
            }
            const uint32_t *row1 = src.row(y1) + first;
            scaler.blendRows(row0, row1, column.data(), int(column.size()) - 1, fy);
            sampleRow(column.data(), x0s.data(), x1s.data(), fxs, d, n);
        }
    }
    return true;
}

} // namespace

// ---- ImagePainter ----

bool ImagePainter::drawable() const
{
    return !std::isnan(x) && !std::isnan(y) && std::isfinite(scale) && scale > 0;
}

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

static bool flagOf(const std::shared_ptr<ObservableBool> &f, bool fallback)
{
    return f ? f->value() : fallback;
}

ImagePaint::ImagePaint(Session *session, Flags flags, QWidget *parent) : QWidget(parent), _session(session), _flags(std::move(flags))
{
    setObjectName(QStringLiteral("imagePaint"));
    // The view covers itself: the picture, and black around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    if (!session)
        return;
    session->imageModel()->setViewer(
        this, [this] { return isVisible(); }, [this] { return convertsAtPaint(); });
    connect(session->imageModel(), &ImageModel::changed, this, &ImagePaint::onFrame);
    connect(session->canvasModel(), &CanvasModel::changed, this, [this] {
        update();
        onCursorChanged();
    });
    connect(session->cursorModel(), &CursorModel::changed, this, &ImagePaint::onCursorChanged);
    connect(session->sessionState(), &SessionState::changed, this, [this] {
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

bool ImagePaint::isViewAdaptive() const
{
    return _session && _session->canvasModel()->lastViewStyle.style == QLatin1String("adaptive");
}

double ImagePaint::getCursorScale() const
{
    if (!_session || !flagOf(_flags.zoomCursor, false) || !isViewAdaptive())
        return 1;
    return _session->canvasModel()->scale() * _session->canvasModel()->devicePixelRatio;
}

QPointF ImagePaint::pictureOffset() const
{
    const CanvasModel *c = _session->canvasModel();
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
    if (!_session || !_session->imageModel()->hasImage())
        return {};
    const CanvasModel *c = _session->canvasModel();
    const double s = c->scale();
    const QPointF at = pictureOffset();
    const ImagePainter p{at.x() / s, at.y() / s, s};
    if (!p.drawable())
        return {};
    return p.targetRect(_session->imageModel()->imageSize()).toAlignedRect();
}

const QImage &ImagePaint::cursorImage() const
{
    const CursorModel *m = _session->cursorModel();
    return m->image.isNull() ? preDefaultCursor().image : m->image;
}

bool ImagePaint::drawsRemoteCursor() const
{
    if (!_session || _session->canvasModel()->cursorEmbedded())
        return false;
    return flagOf(_flags.showRemoteCursor, false) && flagOf(_flags.remoteCursorMoved, false);
}

CursorPlacement ImagePaint::cursorPlacement() const
{
    CursorPlacement out;
    if (!_session)
        return out;
    const CursorModel *m = _session->cursorModel();
    const CanvasModel *c = _session->canvasModel();
    const QImage &img = cursorImage();
    double hx = m->hotx, hy = m->hoty;
    if (m->image.isNull()) {
        hx = img.width() / 2.0;
        hy = img.height() / 2.0;
    }
    double cx = c->x(), cy = c->y();
    const bool original = c->lastViewStyle.style == QLatin1String("original");
    if (original && c->scrollStyle == ScrollStyle::scrollbar) {
        const auto rect = _session->sessionState()->displaysRect();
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
    // Only what the frame changed is dirty; the window system coalesces the rectangles per
    // frame. When the picture moved or changed its size (another display, another resolution)
    // since it was last drawn, the whole view is dirty: what the new picture does not cover
    // must be cleared, or a strip of the old picture would stay on screen.
    const QRect now = imageRect();
    if (now != _lastImageRect) {
        update();
        return;
    }
    const QRegion &change = _session->imageModel()->lastChange();
    if (change.isEmpty() || now.isEmpty())
        return;
    const double s = _session->canvasModel()->scale();
    QRegion dirty;
    if (ImagePainter::filterFor(s) == ImagePainter::Filter::none) {
        dirty = change.translated(now.topLeft());
    } else {
        // A scaled pixel reaches its neighbours through the filter: a pixel of margin, in the
        // source, on each side.
        const QPointF at = pictureOffset();
        const QRectF exact = ImagePainter{at.x() / s, at.y() / s, s}.targetRect(_session->imageModel()->imageSize());
        for (const QRect &part : change) {
            const QRect grown = part.adjusted(-1, -1, 1, 1);
            dirty += QRectF(exact.left() + grown.left() * s, exact.top() + grown.top() * s, grown.width() * s, grown.height() * s)
                         .toAlignedRect()
                         .adjusted(-1, -1, 1, 1);
        }
    }
    dirty &= now & rect();
    if (coveredAbove && !dirty.isEmpty())
        dirty -= coveredAbove();
    if (!dirty.isEmpty())
        update(dirty);
}

bool ImagePaint::convertsAtPaint() const
{
    // At 1:1 and scaled alike: the last paint went straight into the store.
    if (!_lastPaintDirect || !_session)
        return false;
    const QWindow *w = window()->windowHandle();
    return w && w->isExposed() && !(imageRect() & rect()).isEmpty();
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
    if (!_session)
        return;
    LocalCursorInputs in;
    in.cursorOverImage = flagOf(_flags.cursorOverImage, false);
    in.cursorEmbedded = _session->canvasModel()->cursorEmbedded();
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
        const auto c = buildCursorOfCache(*_session->cursorModel(), data ? &*data : nullptr, getCursorScale());
        c ? setCursor(*c) : setCursor(Qt::ForbiddenCursor);
        break;
    }
    case LocalCursorKind::remote: {
        CursorModel *m = _session->cursorModel();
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
    if (_session && !target.isEmpty()) {
        // Drawn straight from the session image, which is held in the backing store's own
        // format (opaque RGB32): at 1:1 the blit is a plain copy of rows.
        ImageModel *model = _session->imageModel();
        const CanvasModel *c = _session->canvasModel();
        const double s = c->scale();
        const QRect part = dirty & target;
        if (ImagePainter::filterFor(s) == ImagePainter::Filter::none) {
            // 1:1: a frame kept for this paint goes from the core's buffer into the store;
            // otherwise a straight blit of the damaged part from the session image.
            const QRegion region = event->region() & part;
            _lastPaintDirect = convertPendingInto(p, *model, region, target.topLeft());
            if (!_lastPaintDirect)
                _lastPaintDirect = blitRows(p, model->image(), region, target.topLeft());
            if (!_lastPaintDirect) {
                const QImage &img = model->image();
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(part.topLeft(), img, part.translated(-target.topLeft()));
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
        } else {
            const QPointF at = pictureOffset();
            const QRectF exact = ImagePainter{at.x() / s, at.y() / s, s}.targetRect(model->imageSize());
            // The pixels the scaled picture covers only in part get black first, or the
            // picture's soft edge would blend with what was there before.
            const QRect inner(QPoint(int(std::ceil(exact.left())), int(std::ceil(exact.top()))),
                              QPoint(int(std::floor(exact.right())) - 1, int(std::floor(exact.bottom())) - 1));
            const QRegion edges = QRegion(part).subtracted(QRegion(inner));
            for (const QRect &edge : edges)
                p.fillRect(edge, Qt::black);
            // A frame kept for this paint is scaled from its rows as they are converted into
            // the session image (each read from the core's buffer once; the rows this paint
            // does not reach go in after it); otherwise the session image is.
            ScaleSource source;
            const bool pending = model->pendingRowsReady();
            if (pending) {
                const QSize size = model->imageSize();
                source = ScaleSource{nullptr, model, size.width(), size.height()};
            } else if (const QImage &held = model->image(); held.format() == QImage::Format_RGB32) {
                source = ScaleSource{&held, nullptr, held.width(), held.height()};
            }
            _lastPaintDirect = scaleInto(p, source, event->region() & inner, exact);
            if (_lastPaintDirect && pending)
                model->pendingFrameShown();
            if (!_lastPaintDirect) {
                const QImage &img = model->image();
                p.setRenderHint(QPainter::SmoothPixmapTransform, true);
                p.setClipRect(part);
                // Only the source pixels under the damaged part are sampled (plus a pixel of
                // margin for the filter).
                const QRectF src =
                    QRectF((part.left() - exact.left()) / s, (part.top() - exact.top()) / s, part.width() / s, part.height() / s).adjusted(-1, -1, 1, 1) &
                    QRectF(img.rect());
                const QRectF dst(exact.left() + src.left() * s, exact.top() + src.top() * s, src.width() * s, src.height() * s);
                p.drawImage(dst, img, src);
                p.setClipping(false);
            }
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
