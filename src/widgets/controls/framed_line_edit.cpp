/*
 * Draws a line edit's panel itself, so that small repaints can be a plain fill. A hidden plain
 * line edit receives the style rules; its panel supplies both the padding for this field and the
 * drawing. The panel is rendered once into an image to find the area of one solid colour, and that
 * result is cached. A paint wholly inside the area fills it, any other draws the full panel, and
 * QLineEdit then adds the text on top.
 */
#include "widgets/controls/framed_line_edit.h"

#include <QDynamicPropertyChangeEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <cmath>

FramedLineEdit::FramedLineEdit(QWidget *parent) : QLineEdit(parent), _rules(std::make_unique<QLineEdit>(this))
{
    // Never shown: it only answers for the rules a plain line edit gets. The field's own
    // sheet selects its class, which the plain one does not have.
    _rules->setObjectName(QStringLiteral("framedLineEditRules"));
    _rules->setAttribute(Qt::WA_DontShowOnScreen);
    _rules->setFocusPolicy(Qt::NoFocus);
    _rules->hide();
    followSheet();
}

// The hidden line edit is both a member and a child. The member goes first and takes itself off
// the child list, so it is not deleted twice.
FramedLineEdit::~FramedLineEdit() = default;

void FramedLineEdit::followSheet()
{
    // setStyleSheet below sends a StyleChange back to this widget, which would call this method
    // again before it is done.
    if (_following)
        return;
    _following = true;
    // A new sheet can change the panel's colours while size, ratio, state and palette stay equal,
    // so the cache key alone would not notice.
    _solid = SolidInside{};
    // Where the panel's border and padding put the text, as insets of any panel.
    QStyleOptionFrame panel;
    panel.initFrom(_rules.get());
    panel.rect = QRect(0, 0, 200, 100);
    panel.lineWidth = _rules->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, _rules.get());
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    panel.features = QStyleOptionFrame::None;
    const QRect contents = _rules->style()->subElementRect(QStyle::SE_LineEditContents, &panel, _rules.get());
    // The insets go in style sheet order: top, right, bottom, left. For contents at (8, 5) sized
    // 184 x 90 in the 200 x 100 sample they are 5, 199 - 191 = 8, 99 - 94 = 5 and 8.
    const QString sheet = QStringLiteral("FramedLineEdit { border: none; border-radius: 0px; background-color: transparent; "
                                         "padding: %1px %2px %3px %4px; }")
                              .arg(contents.top())
                              .arg(panel.rect.right() - contents.right())
                              .arg(panel.rect.bottom() - contents.bottom())
                              .arg(contents.left());
    // Setting a sheet restyles the widget, so it is done only when the padding really changed.
    if (sheet != _ownSheet) {
        _ownSheet = sheet;
        setStyleSheet(sheet);
    }
    _following = false;
}

void FramedLineEdit::drawPanel(QPainter *painter, const QStyleOptionFrame &panel) const
{
    _rules->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, painter, _rules.get());
}

const FramedLineEdit::SolidInside &FramedLineEdit::solidInside(const QStyleOptionFrame &panel)
{
    const qreal ratio = devicePixelRatioF();
    const qint64 paletteKey = panel.palette.cacheKey();
    if (_solid.ratio == ratio && _solid.size == panel.rect.size() && _solid.state == panel.state && _solid.palette == paletteKey)
        return _solid;
    // The key is stored before the early returns, with an invalid colour. A panel without a solid
    // middle is thus remembered too and not rendered again at each paint.
    _solid = SolidInside{panel.rect.size(), ratio, panel.state, paletteKey, QColor(), QRegion()};
    const QSize pixels = (QSizeF(panel.rect.size()) * ratio).toSize();
    if (pixels.isEmpty())
        return _solid;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QStyleOptionFrame atOrigin = panel;
        atOrigin.rect.moveTo(0, 0);
        drawPanel(&painter, atOrigin);
    }
    const int cx = pixels.width() / 2;
    const QRgb solid = image.pixel(cx, pixels.height() / 2);
    // A fill can stand in for the panel only if the middle is fully opaque.
    if (qAlpha(solid) != 255)
        return _solid;
    // Each row's run of the solid colour through the middle, in device pixels.
    std::vector<std::pair<int, int>> runs(size_t(pixels.height()), {0, -1});
    // A row whose middle pixel differs keeps the empty run {0, -1}, which later drops every widget
    // row touching it.
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (row[cx] != solid)
            continue;
        int left = cx, right = cx;
        while (left > 0 && row[left - 1] == solid)
            --left;
        while (right + 1 < pixels.width() && row[right + 1] == solid)
            ++right;
        runs[size_t(y)] = {left, right};
    }
    // A point of the widget counts when every device pixel it touches is solid.
    QRegion region;
    const int height = panel.rect.height();
    for (int y = 0; y < height; ++y) {
        // At ratio 1.5 widget row 1 covers device rows 1 and 2; the run used is the overlap of
        // both.
        const int top = int(std::floor(y * ratio));
        const int bottom = std::min(pixels.height() - 1, int(std::ceil((y + 1) * ratio)) - 1);
        int left = 0, right = pixels.width() - 1;
        for (int d = top; d <= bottom; ++d) {
            left = std::max(left, runs[size_t(d)].first);
            right = std::min(right, runs[size_t(d)].second);
        }
        // Rounds inwards, so partly covered columns stay out: a run from 3 to 296 at ratio 1.5
        // gives columns 2 to 197.
        const int x0 = int(std::ceil(left / ratio));
        const int x1 = int(std::floor((right + 1) / ratio)) - 1;
        if (x1 >= x0)
            region += QRect(x0, y, x1 - x0 + 1, 1);
    }
    _solid.colour = QColor::fromRgba(solid);
    // The image was drawn with the panel at the origin, so the region is moved back to the panel's
    // place.
    _solid.region = region.translated(panel.rect.topLeft());
    return _solid;
}

void FramedLineEdit::paintEvent(QPaintEvent *event)
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    {
        // This painter has to end with the block, since QLineEdit::paintEvent opens its own on the
        // same widget.
        QPainter painter(this);
        const SolidInside &solid = solidInside(panel);
        // One pixel of the update outside the solid area, such as on the border, is enough to need
        // the full panel.
        if (solid.colour.isValid() && (event->region() - solid.region).isEmpty()) {
            painter.fillRect(event->rect(), solid.colour);
            ++_fillOnlyPaints;
        } else {
            drawPanel(&painter, panel);
            ++_panelDraws;
        }
    }
    // The text, the selection and the caret; the field's own panel is empty.
    QLineEdit::paintEvent(event);
}

bool FramedLineEdit::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
        followSheet();
        break;
    case QEvent::DynamicPropertyChange: {
        // A rule may select a property (an error state): the rules' line edit has it too.
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName();
        _rules->setProperty(name.constData(), property(name.constData()));
        // Selectors on a property are not evaluated again when it changes; unpolish and polish
        // make the style do so.
        _rules->style()->unpolish(_rules.get());
        _rules->style()->polish(_rules.get());
        // The cache key does not include properties, so the old colour would otherwise survive the
        // change.
        _solid = SolidInside{};
        break;
    }
    default:
        break;
    }
    return QLineEdit::event(event);
}
