#include "widgets/account/two_factor_dialogs.h"

#include "foundation/observable.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "foundation/trusted_device.h"
#include "widgets/controls/circular_progress_indicator.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/dialogs/dialog_parts.h"
#include "widgets/dialogs/setting_widgets.h"
#include "widgets/dialogs/dialog_text_field.h"
#include "models/session/toolbar_menus.h"
#include "widgets/account/verification_code_field.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/optional_library.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include <qrencode.h>

namespace {

QLabel *smallSelectable(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    return label;
}

} // namespace

std::optional<QString> secretOfAuthenticatorUrl(const QString &url)
{
    static const QRegularExpression re(QStringLiteral("secret=([^&]+)"));
    const auto m = re.match(url);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QImage qrCodeImage(const QString &text)
{
    // The encoder is mapped when the first code is drawn: the program's start does without it.
    static OptionalLibrary encoder(TESSAVON_QRENCODE_LIBRARY);
    const auto encode = encoder.function<decltype(&QRcode_encodeString)>("QRcode_encodeString");
    const auto release = encoder.function<decltype(&QRcode_free)>("QRcode_free");
    if (!encode || !release) {
        debugPrint(QStringLiteral("no QR code: ") + encoder.error());
        return {};
    }
    const QByteArray utf8 = text.toUtf8();
    QRcode *code = encode(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int quiet = 4;
    const int size = code->width + 2 * quiet;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
    release(code);
    return image;
}

QString trustedDeviceRemovalJson(const QList<QByteArray> &hwids)
{
    QJsonArray all;
    for (const QByteArray &hwid : hwids) {
        QJsonArray bytes;
        for (char c : hwid)
            bytes.append(int(static_cast<unsigned char>(c)));
        all.append(bytes);
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

// ---- two-factor ----

namespace {

class QrView : public QWidget {
public:
    QrView(QImage image, QWidget *parent) : QWidget(parent), _image(std::move(image)) { setFixedSize(160, 160); }
    const QImage &image() const { return _image; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (_image.isNull())
            return;
        // Whole pixels per module keep every module the same size for a phone's camera.
        const int scale = std::max(1, std::min(width(), height()) / _image.width());
        const QSize size = _image.size() * scale;
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.drawImage(target, _image);
    }

private:
    QImage _image;
};

Task<void> verify2fa(QPointer<WindowContext> window, QString code, std::function<void()> callback, OverlayDialogManager::Close close,
                     QPointer<QLabel> error)
{
    if (!window)
        co_return;
    bool ok = false;
    try {
        ok = co_await window->coreBridge().binding().mainVerify2Fa(code);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to verify the code: ") + QString::fromUtf8(e.what()));
    }
    if (ok) {
        if (callback)
            callback();
        close(std::nullopt);
        co_return;
    }
    if (error && window) {
        error->setText(translate(*window, QStringLiteral("wrong-2fa-code")));
        error->show();
    }
}

} // namespace

Task<void> change2fa(WindowContext &windowRef, std::function<void()> callback)
{
    QPointer<WindowContext> window = &windowRef;
    TessavonImpl &impl = windowRef.coreBridge().binding();
    if (impl.mainHasValid2FaSync()) {
        co_await whileAlive(window, impl.mainSetOption(QStringLiteral("2fa"), QString()));
        co_await window->coreBridge().binding().mainClearTrustedDevices();
        if (callback)
            callback();
        co_return;
    }
    const QString url = co_await whileAlive(window, impl.mainGenerate2Fa());
    const QString secret = secretOfAuthenticatorUrl(url).value_or(QString());
    auto builder = [window, url, secret, callback](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("enable2faContent"));
        // At least 420 wide, and as wide as the dialog gives: a fixed width narrower than the
        // room around it had the description measured at the wider width, a line short, and
        // the key under the QR code was pressed onto the code's white box.
        content->setMinimumWidth(420);
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(smallSelectable(translate(ctx, QStringLiteral("enable-2fa-desc")), content));
        auto *qr = new QrView(qrCodeImage(url), content);
        qr->setObjectName(QStringLiteral("twoFactorQrCode"));
        column->addWidget(qr, 0, Qt::AlignHCenter);
        auto *secretLabel = smallSelectable(secret, content);
        secretLabel->setObjectName(QStringLiteral("twoFactorSecret"));
        secretLabel->setAlignment(Qt::AlignHCenter);
        column->addWidget(secretLabel);
        auto *error = new QLabel(content);
        error->setObjectName(QStringLiteral("twoFactorError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #E53935;"));
        error->hide();
        auto okHolder = std::make_shared<QPointer<QPushButton>>();
        auto fieldHolder = std::make_shared<QPointer<Dialog2FaField>>();
        QPointer<QLabel> errorGuard = error;
        auto verify = [window, fieldHolder, callback, close, errorGuard] {
            if (*fieldHolder && (*fieldHolder)->isReady())
                runDetached(verify2fa(window, (*fieldHolder)->text().trimmed(), callback, close, errorGuard));
        };
        Dialog2FaField::Options fo;
        fo.title = translate(ctx, QStringLiteral("Verification code"));
        fo.onChanged = [errorGuard, okHolder, fieldHolder] {
            if (errorGuard)
                errorGuard->hide();
            if (*okHolder && *fieldHolder)
                (*okHolder)->setEnabled((*fieldHolder)->isReady());
        };
        fo.readyCallback = verify;
        auto *field = new Dialog2FaField(ctx, fo, content);
        field->setObjectName(QStringLiteral("twoFactorCodeField"));
        *fieldHolder = field;
        column->addWidget(field);
        column->addWidget(error);
        auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        options.title = dialogTitle(ctx, QStringLiteral("enable-2fa-title"));
        options.onCancel = cancel;
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, verify);
        okButton->setEnabled(false);
        *okHolder = okButton;
        options.actions = {cancelButton, okButton};
        auto *dialog = new CustomAlertDialog(content, options);
        followContentSize(content);
        dialog->setObjectName(QStringLiteral("enable2faDialog"));
        return dialog;
    };
    runDetached(window->dialogManager().show(builder), QStringLiteral("the two-factor dialog"));
}

// ---- bot ----

namespace {

Task<void> verifyBot(QPointer<WindowContext> window, QString token, std::function<void()> callback, OverlayDialogManager::Close close,
                     QPointer<QLabel> error, QPointer<QWidget> okButton, QPointer<QWidget> spinner)
{
    if (!window)
        co_return;
    QString answer;
    try {
        answer = co_await window->coreBridge().binding().mainVerifyBot(token);
    } catch (const std::exception &e) {
        answer = QString::fromUtf8(e.what());
    }
    if (answer.isEmpty()) {
        if (callback)
            callback();
        close(std::nullopt);
        co_return;
    }
    if (!window)
        co_return;
    if (error) {
        error->setText(translate(*window, answer));
        error->show();
    }
    if (spinner)
        spinner->hide();
    if (okButton)
        okButton->show();
}

} // namespace

Task<void> changeBot(WindowContext &windowRef, std::function<void()> callback)
{
    QPointer<WindowContext> window = &windowRef;
    TessavonImpl &impl = windowRef.coreBridge().binding();
    if (impl.mainHasValidBotSync()) {
        co_await impl.mainSetOption(QStringLiteral("bot"), QString());
        if (callback && window)
            callback();
        co_return;
    }
    auto builder = [window, callback](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("botContent"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(smallSelectable(translate(ctx, QStringLiteral("enable-bot-desc")), content));
        DialogTextField::Options fo;
        fo.hintText = translate(ctx, QStringLiteral("Token"));
        auto *field = new DialogTextField(QString(), std::nullopt, fo, content);
        field->setObjectName(QStringLiteral("botTokenField"));
        column->addWidget(field);
        auto *error = new QLabel(content);
        error->setObjectName(QStringLiteral("botError"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #E53935;"));
        error->hide();
        column->addWidget(error);
        auto *spinner = new CircularProgressIndicator(nullptr);
        spinner->setObjectName(QStringLiteral("botProgress"));
        spinner->setFixedSize(24, 24);
        spinner->hide();
        auto okHolder = std::make_shared<QPointer<QPushButton>>();
        QPointer<QLabel> errorGuard = error;
        QPointer<QWidget> spinnerGuard = spinner;
        auto verify = [window, field, callback, close, errorGuard, okHolder, spinnerGuard] {
            const QString token = field->text().trimmed();
            if (token.isEmpty())
                return;
            if (errorGuard)
                errorGuard->hide();
            if (*okHolder)
                (*okHolder)->hide();
            if (spinnerGuard)
                spinnerGuard->show();
            runDetached(verifyBot(window, token, callback, close, errorGuard, QPointer<QWidget>(okHolder->data()), spinnerGuard));
        };
        auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        options.title = dialogTitle(ctx, QStringLiteral("Telegram bot"));
        options.onCancel = cancel;
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, verify);
        *okHolder = okButton;
        options.actions = {cancelButton, okButton, spinner};
        auto *dialog = new CustomAlertDialog(content, options);
        followContentSize(content);
        dialog->setObjectName(QStringLiteral("botDialog"));
        return dialog;
    };
    runDetached(window->dialogManager().show(builder), QStringLiteral("the bot dialog"));
}

// ---- confirmation ----

void commonConfirmDialog(OverlayDialogManager &manager, const QString &text, std::function<void()> onSubmit)
{
    QPointer<WindowContext> window = &manager.context();
    auto builder = [window, text, onSubmit](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto *label = new QLabel(text);
        label->setObjectName(QStringLiteral("confirmText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont f = label->font();
        f.setPixelSize(15);
        label->setFont(f);
        auto submit = [close, onSubmit] {
            close(std::nullopt);
            if (onSubmit)
                onSubmit();
        };
        auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        options.onSubmit = submit;
        options.onCancel = cancel;
        const auto [cancelButton, okButton] = cancelOkButtons(ctx, cancel, submit);
        options.actions = {cancelButton, okButton};
        auto *dialog = new CustomAlertDialog(label, options);
        dialog->setObjectName(QStringLiteral("commonConfirmDialog"));
        return dialog;
    };
    runDetached(manager.show(builder), QStringLiteral("a confirmation"));
}

// ---- trusted devices ----

namespace {

// Keeps a check box centred in the first section of a table header.
// The trusted-device table, as wide as its texts need (header and cells whole, in the look
// and language shown); where the dialog cannot be that wide, the table is scaled down as a
// whole (its font, its rows and its box column) to the width it has.
class FittedTableHost : public QWidget {
public:
    FittedTableHost(QTableWidget *table, QWidget *parent) : QWidget(parent), _table(table), _font(table->font())
    {
        setObjectName(QStringLiteral("trustedDevicesTableHost"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(table);
        QHeaderView *header = table->horizontalHeader();
        for (int c = 0; c < table->columnCount(); ++c)
            header->setSectionResizeMode(c, QHeaderView::Fixed);
        // Whatever width is left over goes to the last column.
        header->setStretchLastSection(true);
    }

    // The rows or the texts changed: measure again.
    void refit()
    {
        _natural = widthAt(1.0);
        updateGeometry();
        apply();
    }
    qreal scale() const { return _scale; }

    QSize sizeHint() const override { return QSize(_natural, _table->sizeHint().height()); }
    QSize minimumSizeHint() const override { return QSize(std::min(_natural, 200), _table->minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        apply();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            refit();
    }

private:
    QFont fontAt(qreal scale) const
    {
        QFont f = _font;
        if (f.pixelSize() > 0)
            f.setPixelSize(std::max(6, int(f.pixelSize() * scale)));
        else
            f.setPointSizeF(std::max(5.0, f.pointSizeF() * scale));
        return f;
    }
    static int boxColumn(qreal scale) { return std::max(24, int(36 * scale)); }
    // The width of each text column at this scale: its header or its widest cell, with the
    // padding around them.
    QList<int> columnsAt(qreal scale) const
    {
        const QFontMetrics fm(fontAt(scale));
        const int pad = std::max(8, int(24 * scale));
        QList<int> widths;
        for (int c = 1; c < _table->columnCount(); ++c) {
            int w = 0;
            if (QTableWidgetItem *h = _table->horizontalHeaderItem(c))
                w = fm.horizontalAdvance(h->text());
            for (int r = 0; r < _table->rowCount(); ++r)
                if (QTableWidgetItem *item = _table->item(r, c))
                    w = std::max(w, fm.horizontalAdvance(item->text()));
            widths << w + pad;
        }
        return widths;
    }
    int widthAt(qreal scale) const
    {
        int total = boxColumn(scale) + 2 * _table->frameWidth() + _table->verticalScrollBar()->sizeHint().width();
        for (int w : columnsAt(scale))
            total += w;
        return total;
    }
    void apply()
    {
        if (_natural <= 0 || width() <= 0)
            return;
        // Scaled down until it fits (texts do not shrink in exact proportion to the font).
        qreal scale = std::min<qreal>(1.0, qreal(width()) / _natural);
        while (scale > 0.4 && widthAt(scale) > width())
            scale -= 0.02;
        _scale = scale;
        const QFont f = fontAt(scale);
        _table->setFont(f);
        // The header paints on its viewport, which the style sheet gives a font of its own.
        _table->horizontalHeader()->setFont(f);
        _table->horizontalHeader()->viewport()->setFont(f);
        _table->setColumnWidth(0, boxColumn(scale));
        const QList<int> widths = columnsAt(scale);
        for (int c = 0; c < widths.size(); ++c)
            _table->setColumnWidth(c + 1, widths.at(c));
        _table->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + std::max(6, int(14 * scale)));
    }

    QTableWidget *_table;
    QFont _font;
    int _natural = 0;
    qreal _scale = 1.0;
};

class HeaderBoxPlacer : public QObject {
public:
    HeaderBoxPlacer(QHeaderView *header, QCheckBox *box) : QObject(header), _header(header), _box(box)
    {
        header->installEventFilter(this);
        connect(header, &QHeaderView::sectionResized, this, [this] { place(); });
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _header && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            place();
        return false;
    }

private:
    void place()
    {
        if (!_box)
            return;
        _box->resize(_box->sizeHint());
        const int section = _header->sectionSize(0);
        const int x = _header->sectionViewportPosition(0) + std::max(0, (section - _box->width()) / 2);
        _box->move(x, std::max(0, (_header->height() - _box->height()) / 2));
    }

    QHeaderView *_header;
    QPointer<QCheckBox> _box;
};

} // namespace

namespace {

struct TrustedDeviceState {
    QList<TrustedDevice> devices;
    QList<QByteArray> selected;
    std::function<void()> changed;
    void notify()
    {
        if (changed)
            changed();
    }
};

Task<void> deleteTrustedDevices(QPointer<WindowContext> window, std::shared_ptr<TrustedDeviceState> state)
{
    if (!window || state->selected.isEmpty())
        co_return;
    try {
        if (state->selected.size() == state->devices.size()) {
            co_await window->coreBridge().binding().mainClearTrustedDevices();
            state->devices.clear();
        } else {
            co_await window->coreBridge().binding().mainRemoveTrustedDevices(trustedDeviceRemovalJson(state->selected));
            QList<TrustedDevice> kept;
            for (const TrustedDevice &d : state->devices)
                if (!state->selected.contains(d.hwid))
                    kept << d;
            state->devices = kept;
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to delete trusted devices: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    state->selected.clear();
    state->notify();
}

} // namespace

Task<void> manageTrustedDeviceDialog(WindowContext &windowRef)
{
    QPointer<WindowContext> window = &windowRef;
    QList<TrustedDevice> devices = co_await whileAlive(window, TrustedDevice::get(windowRef));
    auto builder = [window, devices](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        WindowContext &ctx = *window;
        auto state = std::make_shared<TrustedDeviceState>();
        state->devices = devices;
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("trustedDevicesContent"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto *table = new QTableWidget(content);
        table->setObjectName(QStringLiteral("trustedDevicesTable"));
        table->setColumnCount(5);
        table->setHorizontalHeaderLabels({QString(), translate(ctx, QStringLiteral("Platform")), translate(ctx, QStringLiteral("ID")),
                                          translate(ctx, QStringLiteral("Username")), translate(ctx, QStringLiteral("Days remaining"))});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        // No column hides behind a sideways scroll bar: the table is scaled to the dialog.
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QHeaderView *header = table->horizontalHeader();
        header->setMinimumSectionSize(16);
        table->setMinimumHeight(200);
        auto *host = new FittedTableHost(table, content);
        // The select-all box sits in the header's first section, centred, whatever the
        // header's height in the look and language shown.
        auto *selectAll = new QCheckBox(header);
        selectAll->setObjectName(QStringLiteral("selectAllDevices"));
        new HeaderBoxPlacer(header, selectAll);
        column->addWidget(host);
        auto deleteHolder = std::make_shared<QPointer<QPushButton>>();
        QPointer<QTableWidget> tableGuard = table;
        QPointer<FittedTableHost> hostGuard = host;
        QPointer<QCheckBox> selectAllGuard = selectAll;
        auto rebuild = std::make_shared<std::function<void()>>();
        std::weak_ptr<TrustedDeviceState> weakState = state;
        *rebuild = [weakState, tableGuard, hostGuard, selectAllGuard, deleteHolder] {
            auto st = weakState.lock();
            if (!tableGuard || !st)
                return;
            tableGuard->setRowCount(int(st->devices.size()));
            for (int r = 0; r < st->devices.size(); ++r) {
                const TrustedDevice &d = st->devices.at(r);
                auto *box = new QCheckBox;
                box->setObjectName(QStringLiteral("deviceCheck"));
                box->setChecked(st->selected.contains(d.hwid));
                const QByteArray hwid = d.hwid;
                QObject::connect(box, &QCheckBox::toggled, box, [weakState, hwid](bool on) {
                    auto s = weakState.lock();
                    if (!s)
                        return;
                    s->selected.removeAll(hwid);
                    if (on)
                        s->selected << hwid;
                    s->notify();
                });
                tableGuard->setCellWidget(r, 0, box);
                const QStringList values{d.platform, d.id, d.name, d.daysRemaining()};
                for (int c = 0; c < values.size(); ++c)
                    tableGuard->setItem(r, c + 1, new QTableWidgetItem(values.at(c)));
            }
            if (hostGuard)
                hostGuard->refit();
            if (selectAllGuard) {
                const QSignalBlocker b(selectAllGuard);
                selectAllGuard->setChecked(!st->selected.isEmpty() && st->selected.size() == st->devices.size());
            }
            if (*deleteHolder)
                (*deleteHolder)->setEnabled(!st->selected.isEmpty());
        };
        std::weak_ptr<std::function<void()>> weakRebuild = rebuild;
        state->changed = [weakRebuild, tableGuard] {
            QTimer::singleShot(0, tableGuard, [weakRebuild] {
                if (auto r = weakRebuild.lock())
                    (*r)();
            });
        };
        // The table keeps the rebuild step (and with it the state) for the dialog's life.
        auto *keeper = new QObject(table);
        QObject::connect(keeper, &QObject::destroyed, [rebuild, state] {});
        QObject::connect(selectAll, &QCheckBox::toggled, selectAll, [state](bool on) {
            state->selected.clear();
            if (on)
                for (const TrustedDevice &d : state->devices)
                    state->selected << d.hwid;
            state->notify();
        });
        auto deleteAction = [window, state] {
            if (!window)
                return;
            commonConfirmDialog(window->dialogManager(), translate(*window, QStringLiteral("Confirm Delete")) + u'?',
                                [window, state] { runDetached(deleteTrustedDevices(window, state)); });
        };
        auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        options.title = dialogTitle(ctx, QStringLiteral("Manage trusted devices"));
        // As wide as the table needs, up to the window's width.
        options.contentMaxSize = QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        options.onCancel = cancel;
        auto *deleteButton = dialogButton(ctx, QStringLiteral("Delete"), deleteAction);
        deleteButton->setObjectName(QStringLiteral("deleteButton"));
        *deleteHolder = deleteButton;
        auto *closeButton = dialogButton(ctx, QStringLiteral("Close"), cancel, DialogButtonOptions::outlined());
        closeButton->setObjectName(QStringLiteral("closeButton"));
        options.actions = {deleteButton, closeButton};
        (*rebuild)();
        auto *dialog = new CustomAlertDialog(content, options);
        followContentSize(content);
        dialog->setObjectName(QStringLiteral("trustedDevicesDialog"));
        return dialog;
    };
    runDetached(window->dialogManager().show(builder), QStringLiteral("the trusted devices"));
}
