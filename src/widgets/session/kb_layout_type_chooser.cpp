/*
 * Asks the user whether the local keyboard is ISO or not and stores the answer in the core. One
 * observable text per window, from kbLayoutType, ties the parts together: pictures and radio
 * buttons redraw when it changes, and it is set from what the core reports.
 * showKBLayoutTypeChooserIfNeeded fills it before opening the dialog, a click goes through
 * onChanged to chooseKBLayoutType, and the mark moves once the core has kept the type.
 */
#include "widgets/session/kb_layout_type_chooser.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/platform_image.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Declared outside the unnamed namespace because Q_INIT_RESOURCE has to be used in a function at
// global scope.
void initRemoteAssets();
namespace {
// These texts are the values stored in the core as well as the radio labels, so changing one would
// make answers already stored count as missing.
const QString kIso = QStringLiteral("ISO");
const QString kNotIso = QStringLiteral("Not ISO");
constexpr int kImageWidth = 176;

void initResources()
{
    initRemoteAssets();
}

// The registry is searched by type, so this wrapper gives the layout text an entry of its own.
struct KbTypeHolder {
    ObservableString value;
};

// The option's picture in a rounded box whose border marks the chosen option.
class KbImage : public QPushButton {
public:
    KbImage(QString type, ObservableString &chosen) : _type(std::move(type)), _chosen(chosen)
    {
        // Must run before svgSize, which reads the picture from those resources.
        initResources();
        setObjectName(QStringLiteral("kbImage_") + QString(_type).remove(u' '));
        setFlat(true);
        // The picture is 140 wide. One drawn at 2:1 becomes 70 high and the button 176 x 98; one
        // without a usable size gets a height of 50.
        const int pictureWidth = kImageWidth - 20 - 8 - 8;
        const QSizeF def = svgSize(KBLayoutTypeChooser::assetOf(_type));
        const int pictureHeight = def.width() > 0 ? int(pictureWidth * def.height() / def.width()) : 50;
        setFixedSize(kImageWidth, pictureHeight + 12 + 8 + 8);
        connect(&chosen, &ObservableString::changed, this, qOverload<>(&QWidget::update));
    }
    bool marked() const { return _chosen.value() == _type; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The insets mirror the sizes from the constructor: 176 less 24 leaves a box of 152, and
        // 12 less again gives the picture its 140. Changing one side alone would stretch the
        // picture. The extra 2 is half of the 4-wide border, which Qt centres on the outline.
        const QRectF box = QRectF(rect()).adjusted(10 + 2, 6 + 2, -10 - 2, -6 - 2);
        p.setPen(marked() ? QPen(palette().highlight().color(), 4) : Qt::NoPen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 6, 6);
        const QRectF target = box.adjusted(2 + 4, 2 + 4, -2 - 4, -2 - 4);
        // Drawn once per size at the screen's pixels, then only copied.
        const QSize pixels = (target.size() * devicePixelRatioF()).toSize();
        // At a pixel ratio of 2 a 140 x 70 target needs a 280 x 140 image, so moving to a screen
        // with another ratio renders it anew.
        if (_picture.size() != pixels)
            _picture = readSvg(KBLayoutTypeChooser::assetOf(_type), pixels);
        p.drawImage(target, _picture);
    }

private:
    QString _type;
    ObservableString &_chosen;
    QImage _picture;
};
} // namespace

// The pictures of this window kind live in the library's own resource file.
void initRemoteAssets()
{
    Q_INIT_RESOURCE(remote_assets);
}

// Creates the text, empty at first, on first use. The reference is to the holder kept by the
// registry, so callers may hold on to it while that entry stays.
ObservableString &kbLayoutType(WindowContext &window)
{
    auto found = window.registry().tryFind<KbTypeHolder>();
    if (!found) {
        found = std::make_shared<KbTypeHolder>();
        window.registry().put(found);
    }
    return found->value;
}

// An empty platform name means the question does not apply. Otherwise the shared text is set
// first, so the dialog opens with the marks matching the core.
void showKBLayoutTypeChooserIfNeeded(WindowContext &window, const QString &peerPlatform, OverlayDialogManager &dialogManager)
{
    const QString local = getLocalPlatformForKBLayoutType(peerPlatform);
    if (local.isEmpty())
        return;
    const QString stored = window.coreBridge().binding().getLocalKbLayoutType();
    kbLayoutType(window).setValue(stored);
    if (stored != kIso && stored != kNotIso)
        showKBLayoutTypeChooser(window, local, dialogManager);
}

// Reads the type back after writing. If the core kept another one, the shared text takes that
// value and the answer is false, so the marks show what is really stored.
Task<bool> chooseKBLayoutType(WindowContext *window, QString type)
{
    QPointer<WindowContext> guard(window);
    co_await whileAlive(guard, window->coreBridge().binding().setLocalKbLayoutType(type));
    const QString now = window->coreBridge().binding().getLocalKbLayoutType();
    kbLayoutType(*window).setValue(now);
    co_return type == now;
}

void showKBLayoutTypeChooser(WindowContext &window, const QString &localPlatform, OverlayDialogManager &dialogManager)
{
    WindowContext *w = &window;
    runDetached(dialogManager.show(
        [w, localPlatform](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
            auto *title = new QLabel(translate(*w, QStringLiteral("Select local keyboard type")) + QStringLiteral(" (") + localPlatform + u')');
            // Plain text keeps Qt from reading markup into the title.
            title->setTextFormat(Qt::PlainText);
            auto *content = new KBLayoutTypeChooser(kbLayoutType(*w), [w](QString type) { return chooseKBLayoutType(w, type); });
            CustomAlertDialog::Options o;
            o.title = title;
            // Close and cancel store nothing, so a missing answer is asked for again next time.
            // Picking an option does not close the dialog.
            auto closeNow = [close] { close(std::nullopt); };
            o.actions << dialogButton(*w, QStringLiteral("Close"), closeNow);
            o.onCancel = closeNow;
            o.contentMaxSize = QSize(500, QWIDGETSIZE_MAX);
            return new CustomAlertDialog(content, o);
        },
        OverlayDialogManager::ShowOptions{QStringLiteral("kbLayoutTypeChooser")}));
}

QString KBLayoutTypeChooser::assetOf(const QString &type)
{
    return QStringLiteral(":/assets/") + (type == kIso ? QStringLiteral("kb_layout_iso") : QStringLiteral("kb_layout_not_iso")) +
           QStringLiteral(".svg");
}

KBLayoutTypeChooser::KBLayoutTypeChooser(ObservableString &chosen, Choose choose, QWidget *parent)
    : QWidget(parent), _chosen(chosen), _choose(std::move(choose))
{
    setObjectName(QStringLiteral("kbLayoutTypeChooser"));
    setFixedSize(360, 200);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch();
    bool first = true;
    for (const QString &type : {kIso, kNotIso}) {
        if (!first) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::VLine);
            divider->setFixedWidth(8);
            row->addWidget(divider);
        }
        first = false;
        auto *col = new QVBoxLayout;
        auto *image = new KbImage(type, chosen);
        connect(image, &QPushButton::clicked, this, [this, type] { runDetached(onChanged(type)); });
        col->addWidget(image);
        auto *radio = new QRadioButton(type);
        radio->setObjectName(QStringLiteral("kbRadio_") + QString(type).remove(u' '));
        // Qt refuses to uncheck the checked button of an exclusive group, which would defeat the
        // setChecked(false) calls below.
        radio->setAutoExclusive(false);
        radio->setChecked(chosen.value() == type);
        connect(&chosen, &ObservableString::changed, radio, [radio, type, &chosen] { radio->setChecked(chosen.value() == type); });
        // Qt has already checked the button when this runs. With ISO stored, a click on "Not ISO"
        // is undone first, and the button turns on again once the core has kept the type.
        connect(radio, &QRadioButton::clicked, this, [this, radio, type] {
            // The mark follows the stored value, not the click.
            radio->setChecked(_chosen.value() == type);
            runDetached(onChanged(type));
        });
        col->addWidget(radio, 0, Qt::AlignHCenter);
        row->addLayout(col);
    }
    row->addStretch();
}

// The dialog may be closed during the wait, so the members are touched afterwards only if the
// widget still exists.
Task<void> KBLayoutTypeChooser::onChanged(QString type)
{
    QPointer<KBLayoutTypeChooser> self(this);
    const bool kept = co_await _choose(type);
    if (self && kept)
        _chosen.setValue(type);
}
