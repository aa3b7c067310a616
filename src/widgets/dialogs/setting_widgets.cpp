/*
 * Builds the rows that settings pages are made of: cards, check boxes, radios, buttons, the import
 * and export pair for the server configuration, and the image quality sliders. User actions run
 * callbacks or start detached tasks, as the slots that receive them cannot wait. OptionCheckBox
 * writes its option, reads it back and shows what is really stored. The quality sliders instead
 * collect changes and deliver the last one through timers that can outlive the control. Options
 * that isOptionFixed reports as fixed are shown but cannot be changed.
 */
#include "widgets/dialogs/setting_widgets.h"

#include "bridge_error.h"

#include "foundation/color_helpers.h"
#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/option_helpers.h"
#include "foundation/server_config.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/dialogs/server_settings_dialog.h"
#include "widgets/dialogs/set_password_dialog.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Without a colour from disabledTextColor the style sheet is emptied, so the label falls back to
// the inherited text colour.
void setLabelColor(QLabel *label, bool enabled)
{
    if (const auto c = disabledTextColor(enabled))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::css(*c)));
    else
        label->setStyleSheet(QString());
}

// A negative weight keeps the weight of the base font.
QFont sizedFont(const QFont &base, int px, int weight = -1)
{
    QFont f = base;
    f.setPixelSize(px);
    if (weight >= 0)
        f.setWeight(QFont::Weight(weight));
    return f;
}

// A row that reports a tap anywhere on it.
class TapRow : public QWidget {
public:
    // An empty callback makes the row inert: it keeps the normal cursor and ignores taps.
    explicit TapRow(std::function<void()> onTap, QWidget *parent = nullptr) : QWidget(parent), _onTap(std::move(onTap))
    {
        if (_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press makes this row the receiver of the matching release; QWidget's default
    // would pass the press on to the parent.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release must still be inside the row, so dragging off it cancels the tap.
        if (_onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            _onTap();
    }

private:
    std::function<void()> _onTap;
};

} // namespace

namespace {
// Passes layout requests of the watched content on to the scroll areas around it, so that they ask
// for their size again when the content grows or shrinks. The cast below needs the watched object
// to be a widget, which followContentSize ensures by its parameter type.
class ContentSizeFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            // The walk goes on past the first scroll area, so nested ones are told too.
            for (QWidget *w = static_cast<QWidget *>(watched)->parentWidget(); w; w = w->parentWidget()) {
                if (qobject_cast<QAbstractScrollArea *>(w)) {
                    w->updateGeometry();
                    // Posted rather than sent, so it is handled after the current event; the event
                    // queue takes ownership of the new event.
                    QCoreApplication::postEvent(w, new QEvent(QEvent::LayoutRequest));
                }
            }
        }
        return false;
    }
};
} // namespace

// The filter is a child of the content and is deleted with it.
void followContentSize(QWidget *content)
{
    content->installEventFilter(new ContentSizeFollower(content));
}

// Sets a dynamic property and nothing else; the look comes from whatever style reads it.
void styleRaisedButton(QAbstractButton *button)
{
    button->setProperty("tvButton", QStringLiteral("filled"));
}

// ---- card ----

QWidget *settingsCard(WindowContext &window, const QString &title, const QList<QWidget *> &children, QWidget *parent)
{
    // The outer widget supplies the margin around the card, which keeps stacked cards 15 pixels
    // apart while the frame inside is limited in width.
    auto *outer = new QWidget(parent);
    // Named after the untranslated title, so the name is the same in every language.
    outer->setObjectName(QStringLiteral("settingsCard:") + title);
    auto *outerRow = new QHBoxLayout(outer);
    outerRow->setContentsMargins(15, 15, 0, 0);
    outerRow->setSpacing(0);
    auto *card = new QFrame(outer);
    card->setObjectName(QStringLiteral("settingsCardFrame"));
    card->setMaximumWidth(540);
    // As high as its rows need at the width it gets: a wrapped row (a long folder in a narrow
    // window) grows it. Held to its preferred height it cut the wrapped lines off.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    card->setAutoFillBackground(false);
    // The selector names the frame, so that background and radius do not spread to the child
    // widgets.
    card->setStyleSheet(QStringLiteral("#settingsCardFrame { background-color: %1; border-radius: 10px; }").arg(MyTheme::css(MyTheme::current().card)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(15, 10, 15, 12);
    column->setSpacing(4);
    auto *titleLabel = new QLabel(translate(window, title), card);
    titleLabel->setObjectName(QStringLiteral("settingsCardTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(sizedFont(titleLabel->font(), 20));
    column->addWidget(titleLabel);
    // Null entries are skipped, so a caller can leave out a row without building a different list.
    // The others are reparented and from then on belong to the card.
    for (QWidget *child : children)
        if (child) {
            child->setParent(card);
            column->addWidget(child);
        }
    outerRow->addWidget(card, 1);
    outerRow->addStretch(0);
    return outer;
}

// ---- option check box ----

OptionCheckBox::OptionCheckBox(WindowContext &window, const QString &label, const QString &key, Options options, QWidget *parent)
    : QWidget(parent), _window(&window), _key(key), _options(std::move(options))
{
    setObjectName(QStringLiteral("optionCheckBox:") + key);
    const bool stored = read();
    _fixed = isOptionFixed(window, key);
    // With reverse the box shows the opposite of the option: a stored true appears unchecked.
    bool shown = _options.reverse ? !stored : stored;
    bool enabled = _options.enabled;
    // A fake value replaces the stored one on screen and disables the box, so it can never be
    // written back.
    if (_options.fakeValue) {
        shown = *_options.fakeValue;
        enabled = false;
    }
    _active = enabled && !_fixed;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    column->addLayout(row);
    _box = new QCheckBox(this);
    _box->setChecked(shown);
    _box->setEnabled(_active);
    row->addWidget(_box);
    _label = new QLabel(translate(window, label), this);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    _label->setFont(sizedFont(_label->font(), 14));
    // Greyed by enabled, not by _active: a fixed option has a disabled box but keeps its normal
    // label colour.
    setLabelColor(_label, enabled);
    row->addWidget(_label, 1);
    _error = new QLabel(this);
    _error->setObjectName(QStringLiteral("optionCheckBoxError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: #e53935;"));
    _error->hide();
    column->addWidget(_error);
    if (_active)
        setCursor(Qt::PointingHandCursor);
    // Uses clicked, which setChecked does not emit. With toggled, the corrections made from code
    // here and in onChanged would start further writes.
    connect(_box, &QCheckBox::clicked, this, [this](bool checked) {
        // The box shows the stored value again until the write is read back.
        _box->setChecked(!checked);
        runDetached(onChanged(checked));
    });
}

bool OptionCheckBox::shownState() const
{
    return _box->isChecked();
}

// Returns the stored value, before any reversal. A custom getter comes first; otherwise isServer
// chooses between the two option stores.
bool OptionCheckBox::read() const
{
    if (_options.optGetter)
        return _options.optGetter();
    if (!_window)
        return false;
    return _options.isServer ? mainGetBoolOptionSync(*_window, _key) : mainGetLocalBoolOptionSync(*_window, _key);
}

// Accepted so that the release, where the tap is decided, arrives here as well.
void OptionCheckBox::mousePressEvent(QMouseEvent *e)
{
    e->accept();
}

void OptionCheckBox::mouseReleaseEvent(QMouseEvent *e)
{
    // A tap beside the box asks for the opposite of what it shows, just as a click on the box
    // does.
    if (_active && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        runDetached(onChanged(!_box->isChecked()));
}

// Takes the state the user wants to see, not the value to store. It writes the option, waits, then
// brings error text and box in line with the result. Nothing happens for nullopt or an inactive
// box.
Task<void> OptionCheckBox::onChanged(std::optional<bool> shown)
{
    if (!shown || !_active)
        co_return;
    // The page can be closed during the write, so no member may be touched after the await until
    // this pointer has been checked.
    QPointer<OptionCheckBox> self(this);
    // Undoes the reversal: ticking a reversed box gives shown = true and stores false.
    const bool value = _options.reverse ? !*shown : *shown;
    QString failure;
    try {
        if (_options.optSetter)
            co_await _options.optSetter(_key, value);
        else if (_window && _options.isServer)
            co_await mainSetBoolOption(*_window, _key, value);
        else if (_window)
            co_await mainSetLocalBoolOption(*_window, _key, value);
    } catch (const BridgeError &e) {
        failure = e.message();
        debugPrint(QStringLiteral("Failed to store %1: %2").arg(_key, e.text()));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        debugPrint(QStringLiteral("Failed to store %1: %2").arg(_key, failure));
    }
    if (!self)
        co_return;
    // A write that failed (a full disk, a read-only data folder) says why right here, not
    // only by the box flipping back.
    _error->setText(failure.isEmpty() || !_window ? QString()
                                                  : translate(*_window, QStringLiteral("Failed to save the setting")) + QStringLiteral(": ") + failure);
    _error->setVisible(!_error->text().isEmpty());
    // Read again on success and on failure alike, so that after a failed write the box returns to
    // the value still in force.
    const bool back = read();
    _box->setChecked(_options.reverse ? !back : back);
    // The listener gets the stored value, which for a reversed option is the opposite of the box.
    if (_options.update)
        _options.update(back);
}

// ---- radio, button, sub rows ----

QWidget *settingsRadio(WindowContext &window, const QVariant &value, const QVariant &groupValue, const QString &label,
                       std::function<void(const QVariant &)> onChanged, bool translateLabel, QWidget *parent)
{
    // Without onChanged the row gets an empty tap handler, the mark is disabled and the label
    // greyed.
    auto *row = new TapRow(onChanged ? std::function<void()>([onChanged, value] { onChanged(value); }) : std::function<void()>(), parent);
    row->setObjectName(QStringLiteral("settingsRadio:") + value.toString());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *mark = new QRadioButton(row);
    mark->setObjectName(QStringLiteral("radioMark"));
    // Qt's own grouping is off, because the comparison with groupValue alone decides which mark is
    // set.
    mark->setAutoExclusive(false);
    mark->setChecked(value == groupValue);
    mark->setEnabled(bool(onChanged));
    QObject::connect(mark, &QRadioButton::clicked, row, [mark, value, groupValue, onChanged] {
        // Qt has already toggled the mark by now. It is put back to the group's value, so the
        // selection moves when the caller builds the row with a new groupValue.
        mark->setChecked(value == groupValue);
        if (onChanged)
            onChanged(value);
    });
    layout->addWidget(mark);
    auto *text = new QLabel(translateLabel ? translate(window, label) : label, row);
    text->setObjectName(QStringLiteral("radioLabel"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(sizedFont(text->font(), 15));
    setLabelColor(text, bool(onChanged));
    layout->addWidget(text, 1);
    return row;
}

QWidget *settingsButton(WindowContext &window, const QString &label, std::function<void()> action, const QString &tip, bool enabled,
                        const QString &style, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(15, 4, 0, 4);
    auto *button = new QPushButton(translate(window, label), row);
    button->setObjectName(QStringLiteral("settingsButton:") + label);
    row->setObjectName(QStringLiteral("settingsButtonRow:") + label);
    button->setMinimumHeight(30);
    styleRaisedButton(button);
    // The style is given as bare declarations: "color: red;" becomes "QPushButton { color: red;
    // }".
    if (!style.isEmpty())
        button->setStyleSheet(QStringLiteral("QPushButton { %1 }").arg(style));
    // A button without an action stays disabled, whatever the caller passes for enabled.
    button->setEnabled(enabled && bool(action));
    if (!tip.isEmpty())
        button->setToolTip(translate(window, tip));
    QObject::connect(button, &QPushButton::clicked, button, [action, button] {
        if (action && button->isEnabled())
            action();
    });
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

// The row takes over the child, which must not be null, and deletes it with itself. The enabled
// flag greys the label alone; the child's own state is up to the caller.
QWidget *subLabeledWidget(WindowContext &window, const QString &label, QWidget *child, bool enabled, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("subLabeled:") + label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(48, 0, 0, 0);
    layout->setSpacing(0);
    auto *text = new QLabel(translate(window, label) + QStringLiteral(": "), row);
    text->setTextFormat(Qt::PlainText);
    setLabelColor(text, enabled);
    layout->addWidget(text);
    layout->addSpacing(10);
    child->setParent(row);
    layout->addWidget(child);
    layout->addStretch(1);
    return row;
}

QWidget *subButton(WindowContext &window, bool enabled, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(48, 2, 0, 2);
    auto *button = new QPushButton(translate(window, QStringLiteral("Set permanent password")), row);
    button->setObjectName(QStringLiteral("setPermanentPasswordButton"));
    styleRaisedButton(button);
    button->setEnabled(enabled);
    // The click can come after the window is gone, so the lambda holds a guarded pointer instead
    // of the reference.
    QPointer<WindowContext> guard = &window;
    QObject::connect(button, &QPushButton::clicked, button, [guard] {
        if (guard)
            runDetached(setPasswordDialog(*guard));
    });
    layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

// ---- server configuration import and export ----

namespace {
// Grey outline icons: a clipboard (paste, import) or two overlapping sheets (copy, export).
QIcon serverConfigIcon(bool paste)
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (paste) {
        p.drawRoundedRect(QRectF(8, 7, 24, 28), 3, 3);
        // The brush is set after the sheet has been drawn, so the sheet stays an outline and only
        // the clip on top is filled.
        p.setBrush(QColor(0x9E, 0x9E, 0x9E));
        p.drawRoundedRect(QRectF(14, 4, 12, 7), 2, 2);
    } else {
        p.drawRoundedRect(QRectF(6, 12, 20, 24), 3, 3);
        // An open line, since the front sheet covers the rest of the rear one. It starts at y 8,
        // above the front sheet's top at 12, and ends at x 30, right of its edge at 26.
        p.drawPolyline(QPolygonF{QPointF(14, 8), QPointF(14, 5), QPointF(34, 5), QPointF(34, 28), QPointF(30, 28)});
    }
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(pm);
}
} // namespace

// Creates the two buttons under the given parent but leaves placing them to the caller. The arrays
// work by position: field i receives value i on import and supplies argument i of ServerConfig on
// export, so their order must match that constructor.
QList<QWidget *> serverConfigImportExportWidgets(WindowContext &window, std::array<QLineEdit *, 4> controllers,
                                                 std::array<ObservableString *, 3> errorTexts, QWidget *parent)
{
    QPointer<WindowContext> guard = &window;
    auto makeButton = [&](const QString &name, const QString &tip) {
        auto *b = new QToolButton(parent);
        b->setObjectName(name);
        b->setToolTip(translate(window, tip));
        b->setAutoRaise(true);
        b->setFixedSize(28, 28);
        return b;
    };
    auto *importButton = makeButton(QStringLiteral("importServerConfig"), QStringLiteral("Import server config"));
    importButton->setIcon(serverConfigIcon(true));
    auto *exportButton = makeButton(QStringLiteral("exportServerConfig"), QStringLiteral("Export Server Config"));
    exportButton->setIcon(serverConfigIcon(false));
    const QString plain = QStringLiteral("QToolButton { border: none; background: transparent; }");
    importButton->setStyleSheet(plain);
    exportButton->setStyleSheet(plain);
    // Guarded, as the buttons may outlive the fields. A field that is gone is skipped on import
    // and counts as empty on export.
    std::array<QPointer<QLineEdit>, 4> fields{controllers[0], controllers[1], controllers[2], controllers[3]};
    std::array<QPointer<ObservableString>, 3> errors{errorTexts[0], errorTexts[1], errorTexts[2]};
    QObject::connect(importButton, &QToolButton::clicked, importButton, [guard, fields, errors] {
        if (!guard)
            return;
        const QString text = QGuiApplication::clipboard()->text();
        ServerConfigForm form;
        for (int i = 0; i < 4; ++i)
            form.showValue[i] = [field = fields[i]](const QString &value) {
                if (field)
                    field->setText(value);
            };
        for (int i = 0; i < 3; ++i)
            form.errMsgs[i] = errors[i];
        // An empty clipboard is passed as nullopt, which tells importConfig that there was no text
        // at all.
        importConfig(*guard, form, text.isEmpty() ? std::nullopt : std::optional<QString>(text), serverConfigAccount(*guard));
    });
    QObject::connect(exportButton, &QToolButton::clicked, exportButton, [guard, fields] {
        if (!guard)
            return;
        auto fieldText = [&](int i) { return fields[i] ? fields[i]->text().trimmed() : QString(); };
        const ServerConfig config(fieldText(0), fieldText(1), fieldText(2), fieldText(3));
        const QString encoded = config.encode();
        // The text carries the key: it goes to the clipboard only, never to the log.
        debugPrint(QStringLiteral("ServerConfig export: (%1 characters)").arg(encoded.size()));
        QGuiApplication::clipboard()->setText(encoded);
        showToast(*guard, translate(*guard, QStringLiteral("Export server configuration successfully")));
    });
    return QList<QWidget *>{importButton, exportButton};
}

// ---- custom image quality ----

QString doubleText(double value)
{
    // Writes up to 15 significant digits and makes whole numbers recognisable as doubles: 50 gives
    // "50.0" and 37.5 stays "37.5". Exponents, as in "1e+20", and inf or nan get no suffix.
    QString s = QString::number(value, 'g', 15);
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(QLatin1String("inf")) && !s.contains(QLatin1String("nan")))
        s += QStringLiteral(".0");
    return s;
}

CustomImageQualityWidget::CustomImageQualityWidget(WindowContext &window, Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("customImageQualityWidget"));
    const double upper = _options.withMore ? 2000 : 100;
    // A value out of range is replaced by the default, not moved to the nearest limit: 150 without
    // the More option starts at 50, not 100.
    _quality = (_options.initialQuality < 10 || _options.initialQuality > upper) ? 50 : _options.initialQuality;
    _fps = (_options.initialFps < 5 || _options.initialFps > 120) ? 30 : _options.initialFps;
    // Not stored anywhere: whether the extended range is on follows from the starting quality, so
    // 150 opens with More ticked.
    _more = _quality > 100;
    // Starting out equal to the shown values, these two keep the control from delivering anything
    // until the user changes something.
    _qualityDelivery = _quality;
    _fpsDelivery = _fps;
    // Deliveries outlive the control: a value set just before it closes still arrives.
    _qualityTimer = new QTimer(qApp);
    // Each change starts the timer anew, so a drag across many values delivers just the last one,
    // a second after the movement stops.
    _qualityTimer->setSingleShot(true);
    _qualityTimer->setInterval(1000);
    _fpsTimer = new QTimer(qApp);
    _fpsTimer->setSingleShot(true);
    _fpsTimer->setInterval(1000);
    QPointer<QTimer> qt = _qualityTimer, ft = _fpsTimer;
    // Callbacks and values are copied out of the control, because the timeout handlers may run
    // when its members no longer exist.
    auto qualityStep = _options.qualityChanged;
    auto fpsStep = _options.fpsChanged;
    auto qualityValue = std::make_shared<double>(_quality);
    auto fpsValue = std::make_shared<double>(_fps);
    auto alive = std::make_shared<bool>(true);
    // The timer itself is the context object. With this as context, the connection would end with
    // the control and a pending value would be lost.
    connect(_qualityTimer, &QTimer::timeout, _qualityTimer, [qualityStep, qualityValue, qt, alive] {
        if (qualityStep)
            qualityStep(*qualityValue);
        if (qt && !*alive)
            qt->deleteLater();
    });
    connect(_fpsTimer, &QTimer::timeout, _fpsTimer, [fpsStep, fpsValue, ft, alive] {
        if (fpsStep)
            fpsStep(*fpsValue);
        if (ft && !*alive)
            ft->deleteLater();
    });
    // A pending delivery fires after the control is gone; idle timers go with it.
    connect(this, &QObject::destroyed, _qualityTimer, [qt, ft, alive] {
        *alive = false;
        // A running timer is left alone here; its timeout handler finds alive false and deletes it
        // after the delivery.
        if (qt && !qt->isActive())
            qt->deleteLater();
        if (ft && !ft->isActive())
            ft->deleteLater();
    });
    // setQuality and setFps write through these pointers, which is how a new value reaches the
    // timeout handlers.
    _qualityShared = qualityValue;
    _fpsShared = fpsValue;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    auto *qualityRow = new QHBoxLayout;
    _qualitySlider = new QSlider(Qt::Horizontal, this);
    _qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
    // A missing callback means that the value cannot be changed, as for a fixed option.
    _qualitySlider->setEnabled(bool(_options.qualityChanged));
    qualityRow->addWidget(_qualitySlider, 3);
    _qualityLabel = new QLabel(this);
    _qualityLabel->setObjectName(QStringLiteral("qualityValue"));
    _qualityLabel->setFont(sizedFont(_qualityLabel->font(), 15));
    qualityRow->addWidget(_qualityLabel, 1);
    auto *bitrate = new QLabel(translate(window, QStringLiteral("Bitrate")), this);
    bitrate->setFont(sizedFont(bitrate->font(), 15));
    qualityRow->addWidget(bitrate, 1);
    if (_options.withMore) {
        _moreBox = new QCheckBox(translate(window, QStringLiteral("More")), this);
        _moreBox->setObjectName(QStringLiteral("moreBox"));
        qualityRow->addWidget(_moreBox, 1);
        connect(_moreBox, &QCheckBox::toggled, this, [this](bool on) { setMore(on); });
    }
    column->addLayout(qualityRow);
    connect(_qualitySlider, &QSlider::valueChanged, this, [this](int v) {
        const int step = _more ? 10 : 5;
        // Snaps to steps counted from 10. In steps of 5, 37 gives lround(5.4) = 5 and thus 35;
        // with More on, 137 gives lround(12.7) = 13 and thus 140.
        const int snapped = 10 + int(std::lround(double(v - 10) / step)) * step;
        setQuality(double(snapped));
    });
    if (_options.withFps) {
        auto *fpsRow = new QHBoxLayout;
        _fpsSlider = new QSlider(Qt::Horizontal, this);
        _fpsSlider->setObjectName(QStringLiteral("fpsSlider"));
        _fpsSlider->setRange(5, 120);
        _fpsSlider->setSingleStep(5);
        _fpsSlider->setPageStep(5);
        _fpsSlider->setEnabled(bool(_options.fpsChanged));
        fpsRow->addWidget(_fpsSlider, 3);
        _fpsLabel = new QLabel(this);
        _fpsLabel->setObjectName(QStringLiteral("fpsValue"));
        _fpsLabel->setFont(sizedFont(_fpsLabel->font(), 15));
        fpsRow->addWidget(_fpsLabel, 1);
        auto *fpsText = new QLabel(translate(window, QStringLiteral("FPS")), this);
        fpsText->setFont(sizedFont(fpsText->font(), 15));
        fpsRow->addWidget(fpsText, 2);
        column->addLayout(fpsRow);
        // The same snapping in integers, counted from 5: 7 gives 4 / 5 = 0 and stays at 5, while 8
        // gives 5 / 5 = 1 and becomes 10.
        connect(_fpsSlider, &QSlider::valueChanged, this, [this](int v) { setFps(double(5 + ((v - 5 + 2) / 5) * 5)); });
    }
    // Needs the quality slider and both of its labels to exist, so it comes last.
    refresh();
}

// Copies the state members into the widgets and never the other way round; the setters change the
// members first and then call it.
void CustomImageQualityWidget::refresh()
{
    // Changing the range or the value would otherwise emit valueChanged and lead back through
    // setQuality into this method.
    const QSignalBlocker b1(_qualitySlider);
    // The range goes before the value, because a slider clamps to its current range: 1500 set
    // under a maximum of 100 would end up as 100.
    _qualitySlider->setRange(10, _more ? 2000 : 100);
    _qualitySlider->setSingleStep(_more ? 10 : 5);
    _qualitySlider->setPageStep(_more ? 10 : 5);
    _qualitySlider->setValue(int(std::lround(_quality)));
    _qualityLabel->setText(QString::number(std::lround(_quality)) + u'%');
    if (_moreBox) {
        const QSignalBlocker b2(_moreBox);
        _moreBox->setChecked(_more);
    }
    // Slider and label are created together, so one check covers both when the control has no FPS
    // row.
    if (_fpsSlider) {
        const QSignalBlocker b3(_fpsSlider);
        _fpsSlider->setValue(int(std::lround(_fps)));
        _fpsLabel->setText(QString::number(std::lround(_fps)));
    }
}

void CustomImageQualityWidget::setQuality(double value)
{
    _quality = value;
    // Refreshed even if the value is unchanged, since the handle may rest between two steps:
    // dragged to 37, it has to jump back to 35.
    refresh();
    // Compares with the value last queued, not last delivered. Going from 50 to 60 and back within
    // a second therefore still queues 50, and the timer does not send the outdated 60.
    if (value == _qualityDelivery)
        return;
    _qualityDelivery = value;
    *_qualityShared = value;
    if (_qualityTimer)
        _qualityTimer->start();
}

// Works like setQuality but with its own timer, so a change of one value does not delay the other.
void CustomImageQualityWidget::setFps(double value)
{
    _fps = value;
    refresh();
    if (value == _fpsDelivery)
        return;
    _fpsDelivery = value;
    *_fpsShared = value;
    if (_fpsTimer)
        _fpsTimer->start();
}

void CustomImageQualityWidget::setMore(std::optional<bool> on)
{
    if (!on)
        return;
    _more = *on;
    // Leaving the extended range cuts the quality to the normal maximum: 1500 becomes 100 and is
    // queued for delivery below. Ticking the box changes only the slider's range, so nothing is
    // queued.
    if (!_more && _quality > 100)
        _quality = 100;
    refresh();
    const double q = _quality;
    if (q != _qualityDelivery) {
        _qualityDelivery = q;
        *_qualityShared = q;
        if (_qualityTimer)
            _qualityTimer->start();
    }
}

QWidget *customImageQualitySetting(WindowContext &window, QWidget *parent)
{
    TessavonImpl &impl = window.coreBridge().binding();
    // Turns false when the stored text is empty or not a number, and the default is used. Numbers
    // outside the allowed range are dealt with by the control's constructor.
    bool ok = false;
    double quality = impl.mainGetUserDefaultOption(QStringLiteral("custom_image_quality")).toDouble(&ok);
    if (!ok)
        quality = 50;
    double fps = impl.mainGetUserDefaultOption(QStringLiteral("custom-fps")).toDouble(&ok);
    if (!ok)
        fps = 30;
    QPointer<WindowContext> guard = &window;
    CustomImageQualityWidget::Options o;
    // For a fixed option the callback stays empty, which disables the slider and leaves nothing to
    // deliver.
    if (!isOptionFixed(window, QStringLiteral("custom_image_quality")))
        o.qualityChanged = [guard](double v) {
            // The delivery timer can fire after the window has closed, so the pointer is checked
            // at that moment.
            if (guard)
                runDetached(guard->coreBridge().binding().mainSetUserDefaultOption(QStringLiteral("custom_image_quality"), doubleText(v)));
        };
    if (!isOptionFixed(window, QStringLiteral("custom-fps")))
        o.fpsChanged = [guard](double v) {
            if (guard)
                runDetached(guard->coreBridge().binding().mainSetUserDefaultOption(QStringLiteral("custom-fps"), doubleText(v)));
        };
    o.withFps = true;
    o.withMore = true;
    o.initialQuality = quality;
    o.initialFps = fps;
    return new CustomImageQualityWidget(window, o, parent);
}

QList<QPair<QString, QString>> otherDefaultSettings()
{
    // Each pair holds the display text first and the option name second. The names mix dashes and
    // underscores, as in zoom-cursor and view_only, and must be kept exactly as written to reach
    // the same stored option.
    return {
        {QStringLiteral("View Mode"), QStringLiteral("view_only")},
        {QStringLiteral("show_monitors_tip"), QStringLiteral("show_monitors_toolbar")},
        {QStringLiteral("Collapse toolbar"), QStringLiteral("collapse_toolbar")},
        {QStringLiteral("Show remote cursor"), QStringLiteral("show_remote_cursor")},
        {QStringLiteral("Follow remote cursor"), QStringLiteral("follow_remote_cursor")},
        {QStringLiteral("Follow remote window focus"), QStringLiteral("follow_remote_window")},
        {QStringLiteral("Zoom cursor"), QStringLiteral("zoom-cursor")},
        {QStringLiteral("Show quality monitor"), QStringLiteral("show_quality_monitor")},
        {QStringLiteral("Mute"), QStringLiteral("disable_audio")},
        {QStringLiteral("Enable file copy and paste"), QStringLiteral("enable-file-copy-paste")},
        {QStringLiteral("Disable clipboard"), QStringLiteral("disable_clipboard")},
        {QStringLiteral("Lock after session end"), QStringLiteral("lock_after_session_end")},
        {QStringLiteral("Privacy mode"), QStringLiteral("privacy_mode")},
        {QStringLiteral("True color (4:4:4)"), QStringLiteral("i444")},
        {QStringLiteral("Reverse mouse wheel"), QStringLiteral("reverse_mouse_wheel")},
        {QStringLiteral("swap-left-right-mouse"), QStringLiteral("swap-left-right-mouse")},
        {QStringLiteral("Show displays as individual windows"), QStringLiteral("displays_as_individual_windows")},
        {QStringLiteral("Use all my displays for the remote session"), QStringLiteral("use_all_my_displays_for_the_remote_session")},
    };
}
