/*
 * Implements the boxes that float over a session and the panel of connection figures. A drag does
 * not move a box directly: it updates a DraggableKeyPosition, whose signal makes the box place
 * itself and whose timer later writes the offset to a local option. DraggablePositions holds one
 * set of these positions per window, and load has to run before they reflect what was stored.
 * QualityMonitor works apart from this, refilling its labels and refitting their font whenever its
 * model reports a change.
 */
#include "widgets/session/overlay.h"

#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <cmath>

// ---- DraggableKeyPosition ----

DraggableKeyPosition::DraggableKeyPosition(WindowContext &window, QString key, QObject *parent)
    : QObject(parent), _window(window), _key(std::move(key))
{
    _debouncer.setSingleShot(true);
    _debouncer.setInterval(kStoreDelayMs);
    // Starting a running timer again restarts its wait, so a run of changes ends in one write:
    // updates at 0, 100 and 200 ms are stored once, at 700 ms.
    connect(&_debouncer, &QTimer::timeout, this, &DraggableKeyPosition::store);
}

QString DraggableKeyPosition::storedForm(QPointF offset)
{
    // The shortest form drops the fraction of a whole number, so it is put back: 12 becomes
    // "12.0", while 12.5 stays as it is. Text with an exponent, infinity and NaN get no suffix.
    auto num = [](double v) {
        QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
        if (std::isfinite(v) && !s.contains(u'.') && !s.contains(u'e'))
            s += QStringLiteral(".0");
        return s;
    };
    return num(offset.x()) + u',' + num(offset.y());
}

QPointF DraggableKeyPosition::parse(const QString &text)
{
    const QPointF unset(kUnset, kUnset);
    if (text.isEmpty())
        return unset;
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return unset;
    bool okX = false, okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    // Two parts that are not numbers count as malformed, like any other bad value.
    if (!okX || !okY)
        return unset;
    return {x, y};
}

void DraggableKeyPosition::load()
{
    QString text;
    // A failed read leaves the text empty, which parse turns into the unset marker, so loading
    // still completes.
    try {
        text = _window.coreBridge().binding().getLocalUiOption(_key);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to load %1: %2").arg(_key, QString::fromUtf8(e.what())));
    }
    // Assigned without a signal, so a box that already exists is not moved by loading.
    _offset = parse(text);
    _loaded = true;
}

void DraggableKeyPosition::update(QPointF offset)
{
    // The offset must be set before the signal goes out, because Draggable::place reads it from
    // here and not from the signal's argument.
    _offset = offset;
    _debouncer.start();
    emit offsetChanged(offset);
}

void DraggableKeyPosition::tryAdjust(double W, double H, double w, double h, double scale)
{
    double x = _offset.x(), y = _offset.y();
    // The right and bottom limits come before the zero limits, so a box larger than the window
    // ends at 0 and keeps its top left corner visible. With W 300, w 200 and scale 1, an x of 150
    // becomes 100; with H 600 and h 45, y is at most 527.
    if (x + w * scale > W)
        x = W - w * scale;
    if (y + h * scale > H - 28)
        y = H - 28 - h * scale;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    // A position that already fits causes neither a signal nor a write.
    if (x == _offset.x() && y == _offset.y())
        return;
    update({x, y});
}

void DraggableKeyPosition::store()
{
    runDetached(_window.coreBridge().binding().setLocalUiOption(_key, storedForm(_offset)));
}

// ---- DraggablePositions ----

DraggablePositions::DraggablePositions(WindowContext &window, QObject *parent)
    : QObject(parent), chatWindow(window, QStringLiteral("draggablePositionChat"), this),
      mobileActions(window, QStringLiteral("draggablePositionMobile"), this), iosActions(window, QStringLiteral("draggablePositionIOS"), this)
{
}

DraggablePositions &DraggablePositions::of(WindowContext &window)
{
    if (auto found = window.registry().tryFind<DraggablePositions>())
        return *found;
    // Made without a QObject parent, because the shared pointer owns it and a parent would delete
    // it a second time.
    auto made = std::make_shared<DraggablePositions>(window);
    window.registry().put(made);
    return *made;
}

void DraggablePositions::load()
{
    chatWindow.load();
    mobileActions.load();
    iosActions.load();
}

// ---- Draggable ----

Draggable::Draggable(DraggableKeyPosition *position, QSize size, QWidget *content, QWidget *parent) : QWidget(parent), _position(position)
{
    setFixedSize(size);
    if (content) {
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(content);
    }
    if (position)
        connect(position, &DraggableKeyPosition::offsetChanged, this, &Draggable::place);
    // The signal reports only later changes, so an offset that is already known is applied here.
    place();
}

QPointF Draggable::position() const
{
    return _position ? _position->offset() : QPointF();
}

void Draggable::place()
{
    // An unset position leaves the box where its creator put it.
    if (_position && !_position->isInvalid())
        move(_position->offset().toPoint());
}

void Draggable::onPanUpdate(QPointF delta)
{
    if (!_position || !parentWidget())
        return;
    const double W = parentWidget()->width(), H = parentWidget()->height();
    // The step is added to the kept offset, not to the widget's rounded position, so fractions of
    // a pixel add up over a drag. In a parent 800 wide, a box 200 wide at 590 moved by 20 would
    // end at 810, so x becomes 600.
    double x = _position->offset().x() + delta.x();
    if (x + width() > W)
        x = W - width();
    else if (x < 0)
        x = 0;
    double y = _position->offset().y() + delta.y();
    if (y + height() > H)
        y = H - height();
    else if (y < 0)
        y = 0;
    // This moves the box through offsetChanged, so onMoved below runs with the box already in its
    // new place.
    _position->update({x, y});
    if (onMoved)
        onMoved({x, y});
}

void Draggable::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button during a drag ends it, since only the left button sets the flag.
    _dragging = event->button() == Qt::LeftButton;
    // Global coordinates are needed because the box moves under the pointer, which would shift
    // local ones with each step.
    _lastDragPos = event->globalPosition();
    event->accept();
}

void Draggable::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging)
        return;
    const QPointF now = event->globalPosition();
    onPanUpdate(now - _lastDragPos);
    _lastDragPos = now;
    event->accept();
}

void Draggable::mouseReleaseEvent(QMouseEvent *event)
{
    _dragging = false;
    event->accept();
}

// ---- DraggableMobileActions ----

namespace {
class MobileBar : public QWidget {
public:
    MobileBar(double scale, const DraggableMobileActions::Callbacks &cb) : _scale(scale)
    {
        setObjectName(QStringLiteral("mobileActionsBar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // The helper may capture by reference since it runs only inside this constructor. The
        // click handler outlives it and therefore copies the action.
        auto button = [&](const char *name, QString glyph, std::function<void()> action) {
            auto *b = new QToolButton;
            b->setObjectName(QString::fromLatin1(name));
            b->setText(glyph);
            b->setAutoRaise(true);
            // The glyph size is cut to whole pixels: 19 at scale 1 and 28 at scale 1.5.
            b->setStyleSheet(QStringLiteral("QToolButton{color:white;border:none;font-size:%1px;}").arg(int(24 * _scale * 0.8)));
            QObject::connect(b, &QToolButton::clicked, b, [action] {
                if (action)
                    action();
            });
            row->addWidget(b, 1, Qt::AlignCenter);
        };
        button("mobileBack", QStringLiteral("\u2190"), cb.onBackPressed);
        button("mobileHome", QStringLiteral("\u2302"), cb.onHomePressed);
        button("mobileRecent", QStringLiteral("\u22EF"), cb.onRecentPressed);
        auto *divider = new QWidget;
        divider->setFixedSize(1, int(24 * _scale));
        divider->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.6);"));
        row->addWidget(divider, 0, Qt::AlignCenter);
        button("mobileHide", QStringLiteral("\u2304"), cb.onHidePressed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The fill is about 69 % opaque, so the picture behind the bar stays visible.
        p.setBrush(QColor(0x00, 0x71, 0xFF, 0xB0));
        p.drawRoundedRect(rect(), 15 * _scale, 15 * _scale);
    }

private:
    double _scale;
};
} // namespace

// The scaled size is cut to whole pixels, so a scale of 1.5 gives 300 x 67.
DraggableMobileActions::DraggableMobileActions(DraggableKeyPosition *position, double scale, Callbacks callbacks, QWidget *parent)
    : Draggable(position, QSize(int(kWidth * scale), int(kHeight * scale)), new MobileBar(scale, callbacks), parent)
{
    setObjectName(QStringLiteral("draggableMobileActions"));
}

// ---- QualityMonitor ----

QualityMonitor::QualityMonitor(QualityMonitorModel *model, QWidget *parent) : QWidget(parent), _model(model), _grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("qualityMonitor"));
    setMaximumWidth(kMaxWidth);
    _grid->setContentsMargins(8, 6, 8, 6);
    _grid->setHorizontalSpacing(8);
    _grid->setVerticalSpacing(0);
    // One label pair for each of the six entries that rows() returns; a new entry there needs a
    // higher count here, or rebuild leaves it out.
    for (int i = 0; i < 6; ++i) {
        auto *label = new QLabel;
        auto *value = new QLabel;
        for (QLabel *l : {label, value}) {
            // Figures come from the peer: plain text only.
            l->setTextFormat(Qt::PlainText);
            QFont f = l->font();
            f.setPixelSize(kFontPixels);
            l->setFont(f);
        }
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setStyleSheet(QStringLiteral("color:#d0d0d0;"));
        value->setObjectName(QStringLiteral("qualityValue%1").arg(i));
        _grid->addWidget(label, i, 0);
        _grid->addWidget(value, i, 1);
        _labels.append(qMakePair(label, value));
    }
    _grid->setColumnStretch(0, 1);
    _grid->setColumnStretch(1, 1);
    if (model)
        connect(model, &QualityMonitorModel::changed, this, &QualityMonitor::rebuild);
    rebuild();
}

QList<QualityMonitor::Row> QualityMonitor::rows() const
{
    QList<Row> out;
    if (!_model)
        return out;
    const QualityMonitorData &d = _model->data;
    auto orDash = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("-"); };
    QString delay;
    if (!d.delay) {
        delay = QStringLiteral("-");
    } else {
        QString fps = d.fps.value_or(QString());
        // With spaces and zeros removed, "0" or "0 0" leaves nothing and the delay is shown as 0,
        // while "30 0" leaves "3" and the real delay is shown. An absent frame rate also counts as
        // nothing.
        fps.remove(u' ').remove(u'0');
        delay = fps.isEmpty() ? QStringLiteral("0") : *d.delay;
    }
    // Units are added even to a missing figure, which then reads "-ms" or "-kb".
    out << Row{QStringLiteral("Speed"), orDash(d.speed)} << Row{QStringLiteral("FPS"), orDash(d.fps)}
        << Row{QStringLiteral("Delay"), delay + QStringLiteral("ms"), true}
        << Row{QStringLiteral("Target Bitrate"), orDash(d.targetBitrate) + QStringLiteral("kb")}
        << Row{QStringLiteral("Codec"), orDash(d.codecFormat)} << Row{QStringLiteral("Chroma"), orDash(d.chroma)};
    return out;
}

void QualityMonitor::rebuild()
{
    // While hidden, the labels keep their old text; the next change that shows the panel refills
    // them.
    const bool shown = _model && _model->show;
    setVisible(shown);
    if (!shown)
        return;
    const QList<Row> r = rows();
    // The labels are shown as they stand, in every language.
    for (int i = 0; i < r.size() && i < _labels.size(); ++i) {
        _labels[i].first->setText(r[i].label);
        _labels[i].second->setText(r[i].value);
        _labels[i].second->setStyleSheet(r[i].green ? QStringLiteral("color:#4caf50;") : QStringLiteral("color:white;"));
    }
    // The font is fitted to the new texts first, and only then can the panel take its final size.
    fitFont();
    adjustSize();
}

int QualityMonitor::fittedPixelSize(const QStringList &texts, const QFont &base, int columnWidth)
{
    // Label and value share the row equally and stay on one line: the font shrinks until the
    // widest text fits its half (a long figure was cut off before).
    for (int px = kFontPixels; px > kMinFontPixels; --px) {
        QFont f = base;
        f.setPixelSize(px);
        const QFontMetrics m(f);
        int widest = 0;
        for (const QString &t : texts)
            widest = std::max(widest, m.horizontalAdvance(t));
        if (widest <= columnWidth)
            return px;
    }
    // Reached when no size from 12 down to 9 fits. The minimum is returned without being measured,
    // so a very long text can still exceed the column.
    return kMinFontPixels;
}

void QualityMonitor::fitFont()
{
    QStringList texts;
    for (const auto &[label, value] : std::as_const(_labels))
        texts << label->text() << value->text();
    const QMargins m = _grid->contentsMargins();
    // With the margins and spacing set in the constructor this is (200 - 8 - 8 - 8) / 2 = 88 px.
    const int column = (kMaxWidth - m.left() - m.right() - _grid->horizontalSpacing()) / 2;
    // The first label's font can stand for all of them, as they start from the same settings and
    // get the same size here.
    const int px = fittedPixelSize(texts, _labels.first().first->font(), column);
    for (const auto &[label, value] : std::as_const(_labels)) {
        for (QLabel *l : {label, value}) {
            QFont f = l->font();
            // Setting a font makes the layout work again, so labels that already have the size are
            // skipped.
            if (f.pixelSize() != px) {
                f.setPixelSize(px);
                l->setFont(f);
            }
        }
    }
}

void QualityMonitor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Black at 60 % opacity keeps the light text readable over a bright picture.
    p.fillRect(rect(), QColor(0, 0, 0, 0x99));
}
