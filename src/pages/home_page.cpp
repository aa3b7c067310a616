/*
 * Builds the home page: a left pane with this computer's ID, its one-time password and at most one
 * help card, and next to it the connection page unless the client is incoming-only. When the
 * window has a session, ID and password come from its server model through signals; otherwise poll
 * asks the core and keeps the answers in the page's own members. In both cases poll reads the
 * service error. Changes end in refreshPassword or buildHelpCards, which work out what to show
 * from the current state. The constructor reads the server model and the mode flags before it
 * builds the panes, because the panes are laid out by them.
 */
#include "pages/home_page.h"

#include "models/session/session.h"
#include "models/cm/server_model.h"

#include "widgets/window/host_window.h"
#include "foundation/my_theme.h"
#include "foundation/option_helpers.h"
#include "foundation/platform_image.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/toast.h"
#include "widgets/controls/common_controls.h"
#include "base/periodic_immediate.h"
#include "foundation/language_switch.h"
#include "widgets/controls/language_follow.h"
#include "foundation/translate.h"
#include "widgets/controls/connection_page_title.h"
#include "foundation/window_context.h"
#include "pages/connection_page.h"
#include "pages/desktop_setting_page.h"
#include "pages/desktop_tab_page.h"
#include "widgets/plugin/plugin_items.h"
#include "pages/online_status_widget.h"
#include "base/detached_task.h"
#include "widgets/controls/button.h"
#include "foundation/remote_block.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "foundation/multi_window_manager.h"
#include "widgets/controls/wrapped_text_label.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <optional>

// Picks the one card to show; the first match wins, so the order of the tests is the order of
// importance. With a service error on a computer where the program is not installed, the error
// card is shown and the install card waits until the error is gone.
HomeHelpCard chooseHomeHelpCard(const HomeHelpCardInputs &in)
{
    if (!in.customClient && !in.updateUrl.isEmpty() && !in.updateCardClosed && in.uriPrefix.contains(QLatin1String("tessavon")))
        return HomeHelpCard::update;
    if (!in.serviceError.isEmpty())
        return HomeHelpCard::error;
    // Where installation is disabled both the install and the upgrade card are skipped, and an
    // incoming-only client goes on to its quit card.
    if (!in.disableInstallation) {
        if (!in.installed)
            return HomeHelpCard::install;
        if (in.installedLowerVersion)
            return HomeHelpCard::upgrade;
    }
    if (in.incomingOnly)
        return HomeHelpCard::quit;
    return HomeHelpCard::none;
}

// The temporary password is out of use when connections are approved by click alone or only the
// permanent password is accepted. Any other value, also one not read yet, counts as in use.
bool temporaryPasswordInUse(const QString &approveMode, const QString &verificationMethod)
{
    return approveMode != QLatin1String("click") && verificationMethod != QLatin1String("use-permanent-password");
}

// Used when the page has no server model. A "-" stands in the field while the service is stopped
// or no temporary password is accepted, so a password that would not work is not shown.
QString shownPassword(bool serviceStopped, const QString &approveMode, const QString &verificationMethod, const QString &temporaryPassword)
{
    if (serviceStopped || !temporaryPasswordInUse(approveMode, verificationMethod))
        return QStringLiteral("-");
    return temporaryPassword;
}

namespace {

const QString kDownloadUrl = QStringLiteral("https://tessavon.example/download");

enum class SmallGlyph { refresh, edit, more };

// A small icon button: light grey, in the text colour while the pointer is over it. The
// refresh glyph turns once per press.
class SmallIconButton : public QWidget {
public:
    SmallIconButton(SmallGlyph glyph, const QString &tip, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _glyph(glyph), _onTap(std::move(onTap))
    {
        setFixedSize(22, 22);
        setToolTip(tip);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent picks its
        // colours by underMouse() and would otherwise keep the old ones.
        setAttribute(Qt::WA_Hover);
        _turn.setDuration(500);
        _turn.setStartValue(0.0);
        _turn.setEndValue(360.0);
        _turn.setEasingCurve(QEasingCurve::InOutCubic);
        // The animation only changes a number; this repaint for each new value is what makes the
        // glyph turn.
        QObject::connect(&_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // A plain widget ignores a press and passes it to its parent; accepting it makes sure the
    // release arrives here too.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Letting go outside the button cancels the press, as with ordinary buttons.
        if (!rect().contains(e->position().toPoint()))
            return;
        if (_glyph == SmallGlyph::refresh) {
            // start() does nothing on a running animation, so it is stopped first; a second press
            // during the half second turns the glyph from the beginning again.
            _turn.stop();
            _turn.start();
        }
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = underMouse() ? palette().color(QPalette::WindowText) : QColor(0xA0, 0xA0, 0xA0);
        if (_glyph == SmallGlyph::more) {
            // A "more" badge: three dots in a small circle.
            QColor bg = palette().color(QPalette::WindowText);
            bg.setAlpha(underMouse() ? 40 : 22);
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
            p.setBrush(palette().color(QPalette::WindowText));
            // The dots sit 4 pixels apart around the middle: in the 22 pixel wide button at x = 7,
            // 11 and 15.
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(width() / 2.0 + i * 4.0, height() / 2.0), 1.3, 1.3);
            return;
        }
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        const QPointF center = QRectF(rect()).center();
        if (_glyph == SmallGlyph::refresh) {
            // Drawn upside down, as the platform's refresh icon turned half a turn.
            p.translate(center);
            // The turn ends at 360 degrees, which looks the same as the 0 it started from, so the
            // glyph does not jump when the animation is over.
            p.rotate(180 + _turn.currentValue().toDouble());
            const QRectF r(-6, -6, 12, 12);
            // Qt counts arc angles in sixteenths of a degree: the arc starts at 30 degrees and
            // runs for 300, leaving a gap of 60 degrees on the right.
            p.drawArc(r, 30 * 16, 300 * 16);
            // The start of the arc at 30 degrees on a radius of 6: 6 * cos 30 = 5.2 to the right
            // and 6 * sin 30 = 3 up, negative because y grows downwards. The two short lines from
            // here make the arrow head.
            const QPointF tip(6 * 0.866, -6 * 0.5);
            p.drawLine(tip, tip + QPointF(-3.2, -0.6));
            p.drawLine(tip, tip + QPointF(0.4, -3.2));
        } else {
            p.translate(center);
            // The pencil is drawn upright, with its point at (0, 7.5), and this rotation leans it
            // so that the point is at the lower right.
            p.rotate(-45);
            p.drawRoundedRect(QRectF(-2, -7, 4, 11), 1, 1);
            p.drawLine(QPointF(-2, 4), QPointF(0, 7.5));
            p.drawLine(QPointF(2, 4), QPointF(0, 7.5));
        }
    }

private:
    SmallGlyph _glyph;
    std::function<void()> _onTap;
    QVariantAnimation _turn;
};

// Makes the field for the ID and for the password. Its users put the page's event filter on it,
// which turns a double click into a copy.
QLabel *readOnlyField(int pixelSize, const QString &objectName, QWidget *parent)
{
    // Text that can be selected and copied but not edited.
    auto *field = new QLabel(parent);
    field->setObjectName(objectName);
    field->setTextFormat(Qt::PlainText);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A label with selectable text would bring up a context menu of its own; this leaves that
    // event to the parent.
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setCursor(Qt::IBeamCursor);
    QFont f = field->font();
    f.setPixelSize(pixelSize);
    field->setFont(f);
    return field;
}

} // namespace

// The mode flags and the server model are read first, then the panes are built, then the signals
// are connected, so that a slot finds its widgets in place. applyColors comes after both panes
// because it works on the labels and panes they leave in the members.
DesktopHomePage::DesktopHomePage(WindowContext &window, QWidget *parent, PollClock *clock) : QWidget(parent), _window(window), _windowGuard(&window)
{
    setObjectName(QStringLiteral("desktopHomePage"));
    registerCommonAssets();
    // Without a session the server model stays unset, and the page falls back to its own ID,
    // password and option members, which poll fills.
    if (Session *session = windowSession(window))
        _server = session->serverModel();
    if (_window.coreBridge().hasBinding()) {
        _outgoingOnly = _window.coreBridge().binding().isOutgoingOnly();
        _incomingOnly = _window.coreBridge().binding().isIncomingOnly();
    }

    // The whole page is kept from the user's own input while a remote controller's click
    // was seen (the block flag is re-checked when the pointer enters).
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *pageRow = new QWidget;
    pageRow->setObjectName(QStringLiteral("homePageRow"));
    outer->addWidget(buildRemoteBlock(
        window, &_block, pageRow, true, [this]() -> Task<bool> { return canBeBlocked(_window); }, this));
    auto *row = new QHBoxLayout(pageRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildLeftPane(pageRow));
    // An incoming-only client has no connection page; the member stays unset, which is why
    // applyColors tests it.
    if (!_incomingOnly) {
        auto *divider = new QFrame(pageRow);
        divider->setObjectName(QStringLiteral("homeDivider"));
        divider->setFrameShape(QFrame::VLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setFixedWidth(1);
        divider->setForegroundRole(QPalette::Mid);
        row->addWidget(divider);
        _connectionPage = new ConnectionPage(window, pageRow);
        // Without this the background colour that applyColors puts into the palette would not be
        // painted.
        _connectionPage->setAutoFillBackground(true);
        row->addWidget(_connectionPage, 1);
    }

    // With no server model, the password field turns to "-" or back as soon as the service flag
    // changes, without waiting for a poll.
    connect(&_window.sharedValues().serviceStopped, &ObservableBool::changed, this, &DesktopHomePage::refreshPassword);
    if (_server) {
        // The ID and the password board show what the window's server model reads: it polls
        // while this page shows.
        _server->watchWhileShown(this, isVisible());
        connect(_server, &ServerModel::changed, this, &DesktopHomePage::refreshPassword);
        connect(&_server->passwordController, &ObservableString::changed, this, &DesktopHomePage::refreshPassword);
        // The options the server model reads twice a second hold the service flag: taken as
        // they come, and not asked again by this page's poll while the model polls.
        connect(_server, &ServerModel::serviceStoppedRead, this, &DesktopHomePage::setServiceStopped);
    }
    // Back in the foreground: check again whether a remote controller is at work.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            runDetached(shouldBeBlocked(_window, &_block, [this]() -> Task<bool> { return canBeBlocked(_window); }),
                        QStringLiteral("shouldBeBlocked"));
    });
    // The update address may arrive after the page was built, so the choice of card is made again
    // when it changes.
    connect(&_window.windowState().updateUrl, &ObservableString::changed, this, &DesktopHomePage::buildHelpCards);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &DesktopHomePage::applyColors);
    applyColors();

    // While the window shows (whichever of its pages: the General settings read the service
    // flag kept here), the first poll right away (next turn of the loop), then once a second;
    // a slow answer does not hold the next poll back. The polls die with the page.
    _poll = new WindowShownPoll(
        this, std::chrono::milliseconds(kPollIntervalMs), [this] { return poll(); }, clock);
    // Put off to the next turn of the event loop, when the constructor is done and the pane's size
    // hint can be taken from the finished layout.
    if (_incomingOnly)
        QTimer::singleShot(0, this, &DesktopHomePage::updateWindowSize);
}

// The poll is stopped here because, as a child object, it would be deleted only in the base class
// destructor, after this class's members are gone; a poll started in between would use them.
DesktopHomePage::~DesktopHomePage()
{
    if (_poll)
        _poll->stop();
}

// The flag lives in the window's shared values, not in the page, so others with access to the
// window see the same one.
const ObservableBool &DesktopHomePage::serviceStopped() const
{
    return _window.sharedValues().serviceStopped;
}

// Called from the server model's signal and from the page's own poll. It does nothing once the
// window is gone, as the flag goes with it.
void DesktopHomePage::setServiceStopped(bool stopped)
{
    if (_windowGuard)
        _windowGuard->sharedValues().serviceStopped.setValue(stopped);
}

QWidget *DesktopHomePage::buildLeftPane(QWidget *parent)
{
    // Built in its row: moved there once full, its whole tree would be styled again.
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("homeLeftPane"));
    // Wider when incoming-only, since the pane is then the whole page.
    scroll->setFixedWidth(_incomingOnly ? 280 : 200);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("homeLeftPaneContent"));
    scroll->setWidget(content);
    // Must be set before the build methods below are called: they take it as the parent of their
    // widgets.
    _leftPane = content;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 12, 12);
    column->setSpacing(0);

    if (!_outgoingOnly)
        column->addWidget(buildPresetPasswordWarning(_window, content));
    const QPixmap logo = logoPixmap(140, devicePixelRatioF());
    // The logo and the gap below it are left out together when there is no picture.
    if (!logo.isNull()) {
        auto *logoView = new QLabel(content);
        logoView->setObjectName(QStringLiteral("homeLogo"));
        logoView->setPixmap(logo);
        column->addWidget(logoView);
        column->addSpacing(14);
    }
    column->addWidget(buildTip());
    // An outgoing-only client is not controlled by others, so it has no ID and password boards.
    // _passwordField then stays unset, and refreshPassword returns early on that.
    if (!_outgoingOnly) {
        column->addSpacing(14);
        column->addWidget(buildIDBoard());
        column->addSpacing(12);
        column->addWidget(buildPasswordBoard());
    }
    column->addSpacing(16);
    // Has to exist before buildHelpCards runs, which returns without doing anything while there is
    // no area to fill.
    _helpCardArea = new QVBoxLayout;
    _helpCardArea->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_helpCardArea);
    buildHelpCards();
    // The entry rows plugins registered; hidden while there is none.
    column->addWidget(buildPluginEntryRows(_window, content));
    column->addStretch(1);
    if (_incomingOnly) {
        auto *divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(QPalette::Mid);
        column->addWidget(divider);
        column->addWidget(new OnlineStatusWidget(
            _window, [this] { scheduleWindowSizeUpdate(); }, content));
    }
    return scroll;
}

QWidget *DesktopHomePage::buildTip()
{
    auto *box = new QWidget(_leftPane);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (!_outgoingOnly) {
        auto *heading = translatedText(new QLabel(box), _window, QStringLiteral("Your Desktop"));
        heading->setObjectName(QStringLiteral("yourDesktopHeading"));
        heading->setTextFormat(Qt::PlainText);
        QFont f = heading->font();
        f.setPixelSize(19);
        f.setWeight(QFont::DemiBold);
        heading->setFont(f);
        col->addWidget(heading);
    }
    auto *tip =
        translatedText(new WrappedTextLabel(box), _window, _outgoingOnly ? QStringLiteral("outgoing_only_desk_tip") : QStringLiteral("desk_tip"));
    tip->setObjectName(QStringLiteral("deskTip"));
    tip->setTextFormat(Qt::PlainText);
    tip->setWordWrap(true);
    QFont f = tip->font();
    f.setPixelSize(12);
    tip->setFont(f);
    // Labels in this list get their colour from applyColors, now and on each theme change, so no
    // colour is set here.
    _mutedLabels << tip;
    col->addWidget(tip);
    return box;
}

QWidget *DesktopHomePage::buildIDBoard()
{
    auto *board = new QWidget(_leftPane);
    board->setObjectName(QStringLiteral("idBoard"));
    auto *col = new QVBoxLayout(board);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    auto *label = translatedText(new QLabel(board), _window, QStringLiteral("ID"));
    QFont lf = label->font();
    lf.setPixelSize(14);
    label->setFont(lf);
    _mutedLabels << label;
    header->addWidget(label);
    header->addStretch(1);
    auto *settings = new SmallIconButton(
        SmallGlyph::more, QString(), [this] { DesktopTabPage::onAddSetting(_window); }, board);
    translatedToolTip(settings, _window, QStringLiteral("Settings"));
    settings->setObjectName(QStringLiteral("idBoardSettingsButton"));
    header->addWidget(settings);
    col->addLayout(header);
    _idField = readOnlyField(22, QStringLiteral("myIdField"), board);
    _idField->installEventFilter(this);
    col->addWidget(_idField);
    // The ID comes from the server model's controller if there is one, else from the page's own,
    // which poll fills. Either way the field just follows the controller's signal.
    IDTextEditingController *id = _server ? &_server->serverId : &_serverId;
    // The server model may already hold an ID, and its signal would not come again for it. The
    // page's own controller is filled by poll later, so there is nothing to take over yet.
    if (_server)
        _idField->setText(id->text());
    connect(id, &IDTextEditingController::textChanged, _idField, [this](const QString &text) { _idField->setText(text); });
    return board;
}

QWidget *DesktopHomePage::buildPasswordBoard()
{
    auto *board = new QWidget(_leftPane);
    board->setObjectName(QStringLiteral("passwordBoard"));
    auto *col = new QVBoxLayout(board);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto *label = new AutoShrinkLabel(QString(), 14, 12, board);
    // followLanguage keeps the function for later language changes, so the window is held by a
    // guarded pointer and tested before it is used.
    QPointer<WindowContext> guard(&_window);
    followLanguage(label, [label, guard] {
        if (guard)
            label->setFullText(translate(*guard, QStringLiteral("One-time Password")));
    });
    _mutedLabels << label;
    col->addWidget(label);
    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    _passwordField = readOnlyField(15, QStringLiteral("oneTimePasswordField"), board);
    _passwordField->installEventFilter(this);
    row->addWidget(_passwordField, 1);
    auto *refresh = new SmallIconButton(
        SmallGlyph::refresh, QString(),
        [this] {
            // A password that could not be stored is not silently kept: the user is told why.
            auto refreshTask = [](QPointer<DesktopHomePage> page) -> Task<void> {
                try {
                    co_await page->_window.coreBridge().binding().mainUpdateTemporaryPassword();
                } catch (const BridgeError &e) {
                    // The page may have been closed while the core was answering; then there is no
                    // window to show the message in.
                    if (page)
                        showToast(page->_window,
                                  translate(page->_window, QStringLiteral("Failed to refresh the password")) + QStringLiteral(": ") + e.message());
                }
            };
            // The task gets the page as a parameter, which is copied into the coroutine's frame. A
            // captured value would live in the lambda object, which is gone when this handler
            // returns, while the task may still be waiting.
            runDetached(refreshTask(QPointer<DesktopHomePage>(this)));
        },
        board);
    refresh->setObjectName(QStringLiteral("refreshPasswordButton"));
    translatedToolTip(refresh, _window, QStringLiteral("Refresh Password"));
    _refreshButton = refresh;
    row->addWidget(refresh);
    // Where settings are disabled the edit button is not made, because it leads to the settings
    // page.
    const bool disableSettings = _window.coreBridge().hasBinding() && _window.coreBridge().binding().isDisableSettings();
    if (!disableSettings) {
        auto *edit = new SmallIconButton(
            SmallGlyph::edit, QString(), [this] { DesktopSettingPage::switch2page(_window, SettingsTabKey::safety); }, board);
        translatedToolTip(edit, _window, QStringLiteral("Change Password"));
        edit->setObjectName(QStringLiteral("changePasswordButton"));
        row->addWidget(edit);
    }
    col->addLayout(row);
    // Called last: it uses both _passwordField and _refreshButton, but tests only the first, so
    // the button must be set by now.
    refreshPassword();
    return board;
}

// Brings the field and the refresh button in line with the current state. It can be called at any
// time, also on an outgoing-only page, which has no field.
void DesktopHomePage::refreshPassword()
{
    if (!_passwordField)
        return;
    // The server model's text is shown as it is. Without the model the text is worked out from
    // what the last poll stored, and a vanished window counts as a service that is not stopped.
    const QString shown = _server ? _server->passwordController.value()
                                  : shownPassword(_windowGuard && _windowGuard->sharedValues().serviceStopped.value(), _approveMode,
                                                  _verificationMethod, _temporaryPassword);
    if (_passwordField->text() != shown)
        _passwordField->setText(shown);
    // Depends on the mode alone: while the service is stopped the button stays, even if the field
    // shows "-".
    _refreshButton->setVisible(passwordInUse());
}

// Asks the server model if there is one, else the values of the last poll, so both sources go
// through the same rule.
bool DesktopHomePage::passwordInUse() const
{
    if (_server)
        return temporaryPasswordInUse(_server->approveMode, _server->verificationMethod());
    return temporaryPasswordInUse(_approveMode, _verificationMethod);
}

// Gathers the facts afresh, chooses a card and replaces the one shown. It deletes the old card at
// once, so a button on a card must not call it directly from its own click.
void DesktopHomePage::buildHelpCards()
{
    if (!_helpCardArea)
        return;
    // takeAt gives null when the layout is empty, which ends the loop. A layout item does not own
    // its widget, so both are deleted.
    while (QLayoutItem *item = _helpCardArea->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    HomeHelpCardInputs in;
    in.serviceError = _lastServiceError;
    in.updateUrl = _window.windowState().updateUrl.value();
    in.updateCardClosed = _updateCardClosed;
    in.incomingOnly = _incomingOnly;
    if (_window.coreBridge().hasBinding()) {
        TessavonImpl &core = _window.coreBridge().binding();
        in.customClient = isCustomClient(_window);
        in.uriPrefix = core.mainUriPrefixSync();
        in.disableInstallation = core.isDisableInstallation();
        in.installed = core.mainIsInstalled();
        // The version question is asked only when the program is installed; otherwise the answer
        // is false without a call to the core.
        in.installedLowerVersion = in.installed && core.mainIsInstalledLowerVersion();
    }
    _shownCard = chooseHomeHelpCard(in);
    QWidget *card = nullptr;
    switch (_shownCard) {
    case HomeHelpCard::update: {
        TessavonImpl &core = _window.coreBridge().binding();
        // The program's name is part of the translation key, so the text is translated here,
        // before the version is added. A program "Foo" at version 2.0 looks up
        // "new-version-of-{Foo}-tip" and appends " (2.0).".
        const QString content = translate(_window, QStringLiteral("new-version-of-{%1}-tip").arg(core.mainGetAppNameSync())) +
                                QStringLiteral(" (%1).").arg(core.mainGetNewVersion());
        card = buildInstallCard(
            QStringLiteral("Status"), content, QStringLiteral("Click to download"), [] { QDesktopServices::openUrl(QUrl(kDownloadUrl)); }, true);
        break;
    }
    case HomeHelpCard::error:
        // Title, button and action are empty, so the card consists of the error text alone.
        card = buildInstallCard(QString(), _lastServiceError, QString(), {}, false);
        break;
    case HomeHelpCard::install:
        card = buildInstallCard(
            QString(), _outgoingOnly ? QString() : QStringLiteral("install_tip"), QStringLiteral("Install"),
            [this] {
                // Runs on its own because closing the other windows takes time. The lambda
                // captures nothing and gets the window as a parameter, since the lambda object
                // itself is gone after this statement.
                runDetached([](WindowContext *window) -> Task<void> {
                    QPointer<WindowContext> guard(window);
                    co_await window->multiWindowManager().closeAllSubWindows();
                    // Closing the sub-windows is awaited, and the window may be destroyed
                    // meanwhile; the installer is started only if it is still there.
                    if (guard)
                        window->coreBridge().binding().mainGotoInstall();
                }(&_window));
            },
            false);
        break;
    case HomeHelpCard::upgrade:
        card = buildInstallCard(
            QStringLiteral("Status"), QStringLiteral("Your installation is lower version."), QStringLiteral("Click to upgrade"),
            [this] {
                runDetached([](WindowContext *window) -> Task<void> {
                    // Same order as for installing: the sub-windows are closed first, and the
                    // upgrade starts only if this window has outlived the wait.
                    QPointer<WindowContext> guard(window);
                    co_await window->multiWindowManager().closeAllSubWindows();
                    if (guard)
                        window->coreBridge().binding().mainUpdateMe();
                }(&_window));
            },
            false);
        break;
    case HomeHelpCard::quit: {
        auto *quit = new QPushButton(translate(_window, QStringLiteral("Quit")));
        quit->setObjectName(QStringLiteral("quitButton"));
        connect(quit, &QPushButton::clicked, qApp, [] { QCoreApplication::exit(0); });
        auto *holder = new QWidget;
        auto *h = new QHBoxLayout(holder);
        h->setContentsMargins(14, 14, 14, 14);
        h->addStretch(1);
        h->addWidget(quit);
        card = holder;
        break;
    }
    case HomeHelpCard::none:
        break;
    }
    // buildInstallCard may return null when help cards are switched off. The area then stays
    // empty, although _shownCard still names the card that was chosen.
    if (card)
        _helpCardArea->addWidget(card);
    // A card that came or went changes the height of the content, and an incoming-only window has
    // to follow it.
    scheduleWindowSizeUpdate();
}

// Waits 300 milliseconds so that the layout has settled before it is measured. Does nothing if the
// window is not incoming-only or shows another page at the time of the call.
void DesktopHomePage::scheduleWindowSizeUpdate()
{
    if (_incomingOnly && isInHomePage(_window))
        QTimer::singleShot(300, this, &DesktopHomePage::updateWindowSize);
}

void DesktopHomePage::updateWindowSize()
{
    // An incoming-only window is as large as its home page's content.
    if (!_incomingOnly || !_leftPane)
        return;
    const QSize size = _leftPane->sizeHint();
    // The last size is kept outside the page, in the value this function returns by reference.
    // Stopping here when it is unchanged avoids resizing the window for nothing.
    if (size == imcomingOnlyHomeSize())
        return;
    imcomingOnlyHomeSize() = size;
    if (HostWindow *host = HostWindow::of(_window.hostWindow())) {
        // The window was fixed to its former size, with minimum and maximum the same, and resize()
        // would be held to those limits. So they are lifted, the new size is set, and the window
        // is fixed again.
        host->setMinimumSize(0, 0);
        host->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        host->resize(getIncomingOnlyHomeSize());
        host->setFixedSize(host->size());
    }
}

// Makes a help card from the parts that are not empty: title, content and button. The card has no
// parent until the caller adds it to a layout. The result is null when the "hide-help-cards"
// option is "Y", except for the content "install_daemon_tip", so callers must test it.
QWidget *DesktopHomePage::buildInstallCard(const QString &title, const QString &content, const QString &button, std::function<void()> onPressed,
                                           bool closeButton)
{
    if (_window.coreBridge().hasBinding() &&
        _window.coreBridge().binding().mainGetBuildinOption(QStringLiteral("hide-help-cards")) == QLatin1String("Y") &&
        content != QLatin1String("install_daemon_tip"))
        return nullptr;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("helpCard"));
    card->setStyleSheet(QStringLiteral("#helpCard { border-radius: 10px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                       "stop:0 #1E88E5, stop:1 #6A5AE0); } #helpCard QLabel { color: white; background: transparent; }"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(10, 12, 10, 14);
    col->setSpacing(8);
    if (closeButton) {
        auto *closeRow = new QHBoxLayout;
        closeRow->addStretch(1);
        auto *close = new QPushButton(QStringLiteral("\u2715"), card);
        close->setObjectName(QStringLiteral("helpCardClose"));
        close->setFlat(true);
        close->setFixedSize(18, 18);
        close->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: transparent; }"));
        connect(close, &QPushButton::clicked, this, [this] {
            _updateCardClosed = true;
            // The rebuild deletes this card together with the button that is being clicked, so it
            // has to wait until the click has been handled.
            QTimer::singleShot(0, this, &DesktopHomePage::buildHelpCards);
        });
        closeRow->addWidget(close);
        col->addLayout(closeRow);
    }
    if (!title.isEmpty()) {
        auto *t = new QLabel(translate(_window, title), card);
        t->setTextFormat(Qt::PlainText);
        t->setAlignment(Qt::AlignCenter);
        QFont f = t->font();
        f.setPixelSize(15);
        f.setBold(true);
        t->setFont(f);
        col->addWidget(t);
    }
    if (!content.isEmpty()) {
        // Core texts are shown as plain text, never as markup.
        auto *c = new WrappedTextLabel(translate(_window, content), card);
        c->setObjectName(QStringLiteral("helpCardContent"));
        c->setTextFormat(Qt::PlainText);
        c->setWordWrap(true);
        QFont f = c->font();
        f.setPixelSize(13);
        c->setFont(f);
        col->addWidget(c);
    }
    if (!button.isEmpty()) {
        auto *b = new FixedWidthButton(
            button,
            [onPressed] {
                // Calling an empty std::function throws, so a card without an action has a button
                // that does nothing.
                if (onPressed)
                    onPressed();
            },
            &_window, card);
        b->setObjectName(QStringLiteral("helpCardButton"));
        col->addWidget(b, 0, Qt::AlignHCenter);
    }
    return card;
}

// One round of reading: ID, service error, service flag, and without a server model the password
// state too. The page can be destroyed at each co_await, so members are used only after the page
// is known to be alive.
Task<void> DesktopHomePage::poll()
{
    QPointer<DesktopHomePage> self(this);
    WindowContext *window = &_window;
    TessavonImpl &core = window->coreBridge().binding();

    // The three reads go out together and are taken in their order: their answers come back
    // in one turn of the event loop instead of one turn each, every second. A read whose turn
    // does not come (an earlier step failed, the page went) ends on its own.
    std::optional<Task<void>> idFetch;
    std::optional<Task<QString>> idRead;
    if (_server)
        idFetch.emplace(_server->fetchID());
    else
        idRead.emplace(core.mainGetMyId());
    auto errorRead = core.mainGetError();
    std::optional<Task<bool>> stoppedRead;
    // While the server model polls, it delivers the flag through serviceStoppedRead, so it is not
    // read a second time here.
    if (!(_server && _server->polling()))
        stoppedRead.emplace(mainGetBoolOption(*window, QStringLiteral("stop-service")));

    if (idFetch) {
        co_await std::move(*idFetch);
    } else {
        const QString id = co_await whileAlive(self, std::move(*idRead));
        // The field holds the formatted ID and the core gives the bare one, so the two are
        // compared without formatting. An empty answer leaves the ID already shown in place.
        if (!id.isEmpty() && trimID(_serverId.text()) != id)
            _serverId.setText(formatID(id));
    }
    // fetchID is awaited without whileAlive, so the page is tested by hand before its members are
    // touched again.
    if (!self)
        co_return;

    const QString error = co_await whileAlive(self, std::move(errorRead));
    // The cards are rebuilt only when the error text has changed. Doing it on each poll would
    // delete the card once a second, perhaps while the user is pressing its button.
    if (error != _lastServiceError) {
        _lastServiceError = error;
        buildHelpCards();
    }
    window->windowState().serviceError.setValue(error);

    if (stoppedRead) {
        const bool stopped = co_await whileAlive(self, std::move(*stoppedRead));
        setServiceStopped(stopped);
    }

    // The password board's state: the server model's own poll keeps it, else this one.
    if (_server)
        co_return;
    // These reads go one after the other, and the results are stored together at the end, so
    // refreshPassword does not see a new password with an old mode.
    const QString password = co_await whileAlive(self, core.mainGetTemporaryPassword());
    const QString approveMode = co_await whileAlive(self, core.mainGetOption(QStringLiteral("approve-mode")));
    QString method = co_await whileAlive(self, core.mainGetOption(QStringLiteral("verification-method")));
    // Only the two single-password values are kept; anything else, an unset option included, means
    // that both kinds are accepted.
    if (method != QLatin1String("use-temporary-password") && method != QLatin1String("use-permanent-password"))
        method = QStringLiteral("use-both-passwords");
    _temporaryPassword = password;
    _approveMode = approveMode;
    _verificationMethod = method;
    refreshPassword();
}

void DesktopHomePage::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    showToast(_window, translate(_window, QStringLiteral("Copied")));
}

bool DesktopHomePage::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is installed on the ID and the password field. Returning true ends the double
    // click here, so the label does not go on to select a word with it.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == _idField) {
            copyText(_idField->text());
            return true;
        }
        if (watched == _passwordField) {
            // A "-" standing in for an unused password is not worth copying, so nothing is copied
            // in that mode, but the double click is still taken.
            if (passwordInUse())
                copyText(_passwordField->text());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sets the colours that do not follow from the theme's style sheet by themselves. Runs at the end
// of the constructor, on a theme change and after a palette change of the page.
void DesktopHomePage::applyColors()
{
    const ThemeData &t = MyTheme::current();
    QColor muted = t.text;
    // The muted colour is the text colour at 62 per cent opacity. It is written with HexArgb below
    // because the plain name() would drop the alpha part.
    muted.setAlphaF(0.62);
    // The theme's style sheet colours labels, so the muted ones say so in theirs.
    for (QLabel *label : std::as_const(_mutedLabels))
        label->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
    if (_leftPane) {
        // Only the child's palette is changed. The page itself gets no PaletteChange from that, so
        // changeEvent does not call this method again in a circle.
        QPalette p = _leftPane->palette();
        p.setColor(QPalette::Window, t.background);
        _leftPane->setPalette(p);
        _leftPane->setAutoFillBackground(true);
    }
    if (_connectionPage) {
        QPalette p = _connectionPage->palette();
        // On a dark theme the right side is the background made 8 per cent lighter, on a light one
        // the card colour, so that it stands apart from the left pane.
        p.setColor(QPalette::Window, t.dark ? t.background.lighter(108) : t.card);
        _connectionPage->setPalette(p);
    }
}

void DesktopHomePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Both reactions wait for the next turn of the event loop, so styles are not set and cards not
    // deleted while Qt is still delivering the event to the widgets.
    if (event->type() == QEvent::PaletteChange)
        QTimer::singleShot(0, this, &DesktopHomePage::applyColors);
    // The help card is made from translated texts: a new language makes it anew.
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, &DesktopHomePage::buildHelpCards);
}
