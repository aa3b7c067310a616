/*
 * Draws a soft shadow behind a set of sibling widgets from cached, blurred pixmaps. The
 * constructor installs an event filter on the parent and the casters; eventFilter keeps this
 * widget as large as the parent and asks for a repaint when a caster changes. paintEvent then gets
 * a pixmap for each visible caster from shadowFor, which draws a rounded box and blurs it on a
 * cache miss. Painting and rendering both use margin(), so the blit lands where the box was drawn.
 */
#include "widgets/session/toolbar_shadow.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>

namespace {

// One horizontal or vertical box-blur pass over premultiplied ARGB words.
void boxBlur(QImage &img, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    const int window = 2 * radius + 1;
    // Sums are read from this copy, because the pass overwrites the image in place while later
    // windows still need the old values.
    std::vector<uint32_t> line(static_cast<size_t>(len));
    auto at = [&](int l, int i) -> uint32_t & {
        return horizontal ? reinterpret_cast<uint32_t *>(img.scanLine(l))[i] : reinterpret_cast<uint32_t *>(img.scanLine(i))[l];
    };
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < len; ++i)
            line[size_t(i)] = at(l, i);
        int sum[4] = {0, 0, 0, 0};
        // Pixels beyond the ends add nothing, yet the sum is still divided by the whole window, so
        // the edges fade towards transparent.
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= len)
                return;
            const uint32_t v = line[size_t(i)];
            for (int c = 0; c < 4; ++c)
                sum[c] += sign * int((v >> (8 * c)) & 0xff);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < len; ++i) {
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
                out |= uint32_t(sum[c] / window) << (8 * c);
            at(l, i) = out;
            // Slides the window from i to i + 1, so the cost per pixel doesn't grow with the
            // radius.
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

QPainterPath roundedBox(QRectF r, qreal top, qreal bottom)
{
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + top));
    path.lineTo(r.right(), r.bottom() - bottom);
    path.quadTo(r.bottomRight(), QPointF(r.right() - bottom, r.bottom()));
    path.lineTo(r.left() + bottom, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - bottom));
    path.lineTo(r.left(), r.top() + top);
    path.quadTo(r.topLeft(), QPointF(r.left() + top, r.top()));
    path.closeSubpath();
    return path;
}

} // namespace

ToolbarShadow::ToolbarShadow(QWidget *parent, QList<Caster> casters, QColor color, qreal blurRadius, QPointF offset)
    : QWidget(parent), _casters(std::move(casters)), _color(color), _blurRadius(blurRadius), _offset(offset)
{
    setObjectName(QStringLiteral("toolbarShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    for (const Caster &c : std::as_const(_casters))
        if (c.widget)
            c.widget->installEventFilter(this);
    lower();
}

int ToolbarShadow::margin() const
{
    // Room for blur and offset: a blur radius of 10 with offset (0, 4) gives 14 on every side.
    return int(std::ceil(_blurRadius)) + int(std::ceil(std::max(std::abs(_offset.x()), std::abs(_offset.y()))));
}

bool ToolbarShadow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == parentWidget())
            setGeometry(parentWidget()->rect());
        // A parent resize falls through too, but the check below skips it; only casters ask for
        // update() here.
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched != parentWidget())
            update();
        break;
    default:
        break;
    }
    return false;
}

QPixmap ToolbarShadow::shadowFor(const Caster &caster, QSize size, qreal dpr)
{
    // Colour, blur radius and offset are left out of the key because they are set once, in the
    // constructor.
    const QString key = QStringLiteral("%1x%2@%3/%4/%5").arg(size.width()).arg(size.height()).arg(dpr).arg(caster.topRadius).arg(caster.bottomRadius);
    if (auto it = _cache.constFind(key); it != _cache.constEnd())
        return *it;
    const int m = margin();
    const QSize full(size.width() + 2 * m, size.height() + 2 * m);
    QImage img(full * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        // The scope ends the painter before boxBlur writes to the pixels directly.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawPath(roundedBox(QRectF(QPointF(m, m) + _offset, QSizeF(size)), caster.topRadius, caster.bottomRadius));
    }
    // Three box passes each way approximate a gaussian of the blur radius.
    const int box = std::max(1, int(std::lround(_blurRadius * dpr / 3)));
    // A blur radius of 12 at a pixel ratio of 2 gives a box radius of 8 device pixels.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(img, box, true);
        boxBlur(img, box, false);
    }
    QPixmap pm = QPixmap::fromImage(img);
    ++_renders;
    _cache.insert(key, pm);
    return pm;
}

void ToolbarShadow::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const int m = margin();
    for (const Caster &c : std::as_const(_casters)) {
        if (!c.widget || !c.widget->isVisible() || c.widget->size().isEmpty())
            continue;
        // geometry() is relative to the caster's parent, so casters must be direct children of
        // this widget's parent for the coordinates to match.
        const QRect at = c.widget->geometry().adjusted(-m, -m, m, m);
        if (!at.intersects(event->rect()))
            continue;
        p.drawPixmap(at.topLeft(), shadowFor(c, c.widget->size(), devicePixelRatioF()));
    }
}
