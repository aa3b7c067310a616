/*
 * Builds the Settings page of the main window, a column of entries beside a stack of pages, and
 * the card that unlocks protected settings. The tab list is worked out once per window and kept in
 * its registry, so entries, pages and keys share one index. A click goes through selectEntry to
 * the page controller, whose signal updates the selected key, which in turn repaints the entries;
 * switch2page reaches the same controller through the registry. A one-second timer asks whether
 * the page may be blocked, and that answer together with the video connection count turns the full
 * block on or off.
 */
#include "pages/desktop_setting_page.h"

#include "foundation/my_theme.h"
#include "foundation/remote_block.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/translate.h"
#include "widgets/controls/common_controls.h"
#include "widgets/account/identity_dialogs.h"
#include "widgets/dialogs/setting_widgets.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "pages/settings_tabs.h"
#include "widgets/controls/tabbar_widget.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace {

// The key and the label of the main window's Settings tab.
const QString kSettingsTab = QStringLiteral("Settings");

// The icon of a tab entry, drawn as a small outline (not selected) or filled glyph.
void drawTabGlyph(QPainter &p, SettingsTabKey key, const QRectF &r, const QColor &color, bool filled)
{
    // Sizes follow the width of r, so the rectangle is expected to be square. The save and the
    // final restore keep pen, brush and rotation from leaking into the caller's painting.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
    const QPointF c = r.center();
    const double s = r.width();
    switch (key) {
    case SettingsTabKey::general: {
        // Eight teeth, 45 degrees apart, go round the centre. At a width of 20 a tooth reaches
        // from 9.6 to 5.6 away from the centre and the circle's radius is 6, so the circle drawn
        // afterwards overlaps the teeth's roots.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(c);
            p.rotate(i * 45);
            p.drawRect(QRectF(-1.6, -s * 0.48, 3.2, 4));
            p.restore();
        }
        p.drawEllipse(c, s * 0.3, s * 0.3);
        p.setBrush(filled ? QBrush(Qt::white) : Qt::NoBrush);
        p.drawEllipse(c, s * 0.11, s * 0.11);
        break;
    }
    case SettingsTabKey::safety:
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: 180 * 16 is a half turn, and starting
        // from 0 it runs over the top, giving the shackle of the lock.
        p.drawArc(QRectF(c.x() - s * 0.22, r.top() + 1, s * 0.44, s * 0.5), 0, 180 * 16);
        p.setBrush(filled ? QBrush(color) : Qt::NoBrush);
        p.drawRoundedRect(QRectF(r.left() + s * 0.18, c.y() - 1, s * 0.64, s * 0.45), 2, 2);
        break;
    case SettingsTabKey::network:
        p.setBrush(Qt::NoBrush);
        p.save();
        p.translate(c);
        // The painter is turned, so both links can be laid out as plain horizontal shapes. They
        // span -0.45 to 0.05 and -0.05 to 0.45 of the width, an overlap of 2 pixels at a width of
        // 20.
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-s * 0.45, -s * 0.14, s * 0.5, s * 0.28), s * 0.14, s * 0.14);
        p.drawRoundedRect(QRectF(-s * 0.05, -s * 0.14, s * 0.5, s * 0.28), s * 0.14, s * 0.14);
        p.restore();
        break;
    case SettingsTabKey::display:
        p.drawRoundedRect(QRectF(r.left() + 1, r.top() + 2, s - 2, s * 0.6), 2, 2);
        p.drawLine(QPointF(c.x(), r.top() + 2 + s * 0.6), QPointF(c.x(), r.bottom() - 2));
        p.drawLine(QPointF(c.x() - s * 0.2, r.bottom() - 2), QPointF(c.x() + s * 0.2, r.bottom() - 2));
        break;
    case SettingsTabKey::plugin: {
        QPainterPath piece;
        piece.addRoundedRect(QRectF(r.left() + 2, r.top() + s * 0.3, s * 0.6, s * 0.6), 2, 2);
        piece.addEllipse(QPointF(r.left() + 2 + s * 0.3, r.top() + s * 0.22), s * 0.12, s * 0.12);
        piece.addEllipse(QPointF(r.left() + 2 + s * 0.68, r.top() + s * 0.6), s * 0.12, s * 0.12);
        // simplified() merges the square and the two knobs into one outline. Without it their
        // inner edges would show, and the overlaps would stay empty when filled, because a path
        // fills by the odd-even rule.
        p.drawPath(piece.simplified());
        break;
    }
    case SettingsTabKey::account:
        p.drawEllipse(QPointF(c.x(), r.top() + s * 0.3), s * 0.2, s * 0.2);
        // The ellipse's box reaches below the icon, but the half turn draws just its upper part:
        // at a width of 20 the box covers 11 to 27 and the shoulders 11 to 19.
        p.drawChord(QRectF(r.left() + 2, r.top() + s * 0.55, s - 4, s * 0.8), 0, 180 * 16);
        break;
    case SettingsTabKey::about:
        p.drawEllipse(c, s * 0.45, s * 0.45);
        // In the filled form the letter has to be white, or it would vanish in the disc of the
        // same colour.
        p.setPen(QPen(filled ? Qt::white : color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x(), c.y() - 1), QPointF(c.x(), c.y() + s * 0.22));
        p.drawPoint(QPointF(c.x(), c.y() - s * 0.2));
        break;
    }
    p.restore();
}

// One row of the tab column. It does not select itself: a click just calls onTap, and the page
// sets the selected state of its rows from the selected key, so rows and page cannot drift apart.
class TabEntry : public QWidget {
public:
    TabEntry(WindowContext &window, SettingsTabKey key, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _window(&window), _key(key), _label(translate(window, settingsTabLabel(key))), _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("settingsTabEntry:") + settingsTabKeyName(key));
        setFixedSize(200, 42);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(_label);
    }
    void setSelected(bool selected)
    {
        _selected = selected;
        update();
    }
    bool selected() const { return _selected; }
    QString label() const { return _label; }

protected:
    void changeEvent(QEvent *e) override
    {
        QWidget::changeEvent(e);
        // The translated label is stored for painting, so a language change has to fetch it anew,
        // for the accessible name too.
        if (e->type() == QEvent::LanguageChange && _window) {
            _label = translate(*_window, settingsTabLabel(_key));
            setAccessibleName(_label);
            update();
        }
    }

protected:
    // Accepting the press makes this widget receive the release; QWidget's default ignores the
    // press, and it would go on to the parent.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Acts on the release and within the row, so dragging off before letting go cancels the
        // click.
        if (rect().contains(e->position().toPoint()) && _onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor accent = QColor::fromRgba(kSettingsAccent);
        const QColor color = _selected ? accent : palette().color(QPalette::WindowText);
        if (_selected)
            p.fillRect(QRect(0, 0, 4, height()), accent);
        // The 20-pixel glyph is centred in height: (42 - 20) / 2 puts it at y = 11. It ends at x =
        // 40, and the text starts at 52.
        drawTabGlyph(p, _key, QRectF(20, (height() - 20) / 2.0, 20, 20), color, _selected);
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRect(52, 0, width() - 56, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    }

private:
    QPointer<WindowContext> _window;
    SettingsTabKey _key;
    QString _label;
    std::function<void()> _onTap;
    bool _selected = false;
};

// Keeps every pointer and key press away from the page while it is fully blocked.
class InputShield : public QObject {
public:
    // Keeps the address of the flag, not its value, so the owner's changes count from the next
    // event on without telling the filter. The flag must stay valid as long as events are
    // filtered.
    explicit InputShield(const bool *on, QObject *parent) : QObject(parent), _on(on) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!*_on)
            return false;
        // True ends the event here; painting, resizing and pointer moves still pass.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            return false;
        }
    }

private:
    const bool *_on;
};

} // namespace

// Gives stable, untranslated names, used for example in the entries' object names
// ("settingsTabEntry:SettingsTabKey.general"). The switch has no default, which lets a compiler
// warn about a key left out; the empty return is for values outside the enum.
QString settingsTabKeyName(SettingsTabKey key)
{
    switch (key) {
    case SettingsTabKey::general:
        return QStringLiteral("SettingsTabKey.general");
    case SettingsTabKey::safety:
        return QStringLiteral("SettingsTabKey.safety");
    case SettingsTabKey::network:
        return QStringLiteral("SettingsTabKey.network");
    case SettingsTabKey::display:
        return QStringLiteral("SettingsTabKey.display");
    case SettingsTabKey::plugin:
        return QStringLiteral("SettingsTabKey.plugin");
    case SettingsTabKey::account:
        return QStringLiteral("SettingsTabKey.account");
    case SettingsTabKey::about:
        return QStringLiteral("SettingsTabKey.about");
    }
    return {};
}

// Returns the text to be translated, not the translation; TabEntry passes it to translate. The
// words can differ from the key: safety is labelled "Security".
QString settingsTabLabel(SettingsTabKey key)
{
    switch (key) {
    case SettingsTabKey::general:
        return QStringLiteral("General");
    case SettingsTabKey::safety:
        return QStringLiteral("Security");
    case SettingsTabKey::network:
        return QStringLiteral("Network");
    case SettingsTabKey::display:
        return QStringLiteral("Display");
    case SettingsTabKey::plugin:
        return QStringLiteral("Plugin");
    case SettingsTabKey::account:
        return QStringLiteral("Account");
    case SettingsTabKey::about:
        return QStringLiteral("About");
    }
    return {};
}

// The order here is the order on screen. General and About do not depend on a flag, so the list is
// never empty. With just incomingOnly set it is general, safety, network, account, about; with
// just disableSettings it is general, display, account, about.
QList<SettingsTabKey> settingsTabKeys(const SettingsTabFlags &f)
{
    QList<SettingsTabKey> keys{SettingsTabKey::general};
    if (!f.outgoingOnly && !f.disableSettings && !f.hideSecuritySettings)
        keys << SettingsTabKey::safety;
    if (!f.disableSettings && !f.hideNetworkSettings)
        keys << SettingsTabKey::network;
    if (!f.incomingOnly)
        keys << SettingsTabKey::display;
    if (!f.incomingOnly && f.pluginFeature)
        keys << SettingsTabKey::plugin;
    if (!f.disableAccount)
        keys << SettingsTabKey::account;
    keys << SettingsTabKey::about;
    return keys;
}

SettingsPageController::SettingsPageController(QStackedWidget *pages, QObject *parent) : QObject(parent), _pages(pages) {}

int SettingsPageController::page() const
{
    // The stack is held weakly; once it is gone, 0 is reported.
    return _pages ? _pages->currentIndex() : 0;
}

void SettingsPageController::jumpToPage(int index)
{
    // Ignores an index out of range and the page already shown, so pageChanged stands for a real
    // change. Changing the stack directly would bypass the signal and leave the selected entry
    // behind.
    if (!_pages || index < 0 || index >= _pages->count() || index == _pages->currentIndex())
        return;
    _pages->setCurrentIndex(index);
    emit pageChanged(index);
}

QList<SettingsTabKey> DesktopSettingPage::tabKeys(WindowContext &window)
{
    // The first result is kept for the window. Page and switch2page both turn keys into indexes
    // with this list, so a list that changed in between would lead to the wrong page.
    if (auto kept = window.registry().tryFind<QList<SettingsTabKey>>())
        return *kept;
    SettingsTabFlags f;
    if (window.coreBridge().hasBinding()) {
        TessavonImpl &impl = window.coreBridge().binding();
        f.outgoingOnly = impl.isOutgoingOnly();
        f.incomingOnly = impl.isIncomingOnly();
        f.disableSettings = impl.isDisableSettings();
        f.disableAccount = impl.isDisableAccount();
        // Only the exact value "Y" hides the tab; any other answer leaves it visible.
        f.hideSecuritySettings = impl.mainGetBuildinOption(QStringLiteral("hide-security-settings")) == QLatin1String("Y");
        f.hideNetworkSettings = impl.mainGetBuildinOption(QStringLiteral("hide-network-settings")) == QLatin1String("Y");
        f.pluginFeature = impl.pluginFeatureIsEnabled();
    }
    auto keys = std::make_shared<QList<SettingsTabKey>>(settingsTabKeys(f));
    window.registry().put<QList<SettingsTabKey>>(keys);
    return *keys;
}

void DesktopSettingPage::openSettingsTab(WindowContext &window, SettingsTabKey initialPage)
{
    // The tab can go only into the main window's controller; a missing one or one of another type
    // is logged and nothing is opened. For a tab already open, initialPage has no effect, which is
    // why switch2page jumps separately.
    DesktopTabController *controller = window.desktopTabController();
    if (!controller || controller->tabType() != DesktopTabType::main) {
        debugPrint(QStringLiteral("Failed to add the Settings tab: no main tab controller is registered"));
        return;
    }
    TabInfo settings;
    settings.key = kSettingsTab;
    settings.label = kSettingsTab;
    settings.selectedIcon = mainTabIcon(MainTabGlyph::settings, true);
    settings.unselectedIcon = mainTabIcon(MainTabGlyph::settings, false);
    settings.closable = true;
    // An open Settings tab is selected as it is; a page is made only for a new tab.
    if (controller->indexOfKey(kSettingsTab) < 0)
        settings.page = new DesktopSettingPage(window, initialPage);
    controller->add(settings);
    debugPrint(QStringLiteral("Settings tab shown"));
}

void DesktopSettingPage::switch2page(WindowContext &window, SettingsTabKey key)
{
    try {
        const QList<SettingsTabKey> keys = tabKeys(window);
        const int index = int(keys.indexOf(key));
        // A key this window does not offer ends the call before a Settings tab is opened.
        if (index < 0)
            return;
        // Looked up before the tab is opened, so it is set only if a page existed already. A page
        // newly made below starts on the key by itself and needs no jump.
        auto controller = window.registry().tryFind<SettingsPageController>();
        openSettingsTab(window, key);
        if (controller) {
            if (auto selected = window.registry().tryFind<SettingsTabKeyObservable>())
                selected->setValue(key);
            controller->jumpToPage(index);
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("switch2page failed: ") + QString::fromUtf8(e.what()));
    }
}

DesktopSettingPage::DesktopSettingPage(WindowContext &window, SettingsTabKey initialPage, QWidget *parent)
    : QWidget(parent), _window(window), _windowGuard(&window), _initialPage(initialPage)
{
    setObjectName(QStringLiteral("desktopSettingPage"));
    _keys = tabKeys(window);
    // An initial key that is not offered gives -1, which max turns into 0, the General page:
    // asking for plugin where that tab is left out opens General.
    const int initialIndex = std::max(0, int(_keys.indexOf(initialPage)));
    _selectedTab = new SettingsTabKeyObservable(_keys.value(initialIndex, SettingsTabKey::general), this);
    // The registry gets a pointer without ownership; the page remains the owner, so the destructor
    // has to withdraw it.
    window.registry().putUnowned<SettingsTabKeyObservable>(_selectedTab);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget(this);
    _content->setObjectName(QStringLiteral("settingsPageContent"));
    // The pointer block of a remote controller: no dimming, input held back while it is on.
    outer->addWidget(buildRemoteBlock(
        window, &_block, _content, false, [this]() -> Task<bool> { return canBeBlocked(_window); }, this));
    auto *row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(_content);
    left->setObjectName(QStringLiteral("settingsTabList"));
    left->setFixedWidth(200);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    auto *title = new QLabel(translate(window, QStringLiteral("Settings")), left);
    _title = title;
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont tf = title->font();
    tf.setPixelSize(20);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: %1; padding: 20px 0 10px 20px;").arg(MyTheme::css(QColor::fromRgba(kSettingsAccent))));
    leftColumn->addWidget(title);
    // The rows are made in the order of _keys, since updateEntries pairs row and key by index.
    for (SettingsTabKey key : _keys) {
        auto *entry = new TabEntry(
            window, key, [this, key] { selectEntry(key); }, left);
        _entries << entry;
        leftColumn->addWidget(entry);
    }
    leftColumn->addStretch(1);
    row->addWidget(left);
    auto *divider = new QFrame(_content);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedWidth(1);
    divider->setForegroundRole(QPalette::Mid);
    row->addWidget(divider);

    _pages = new QStackedWidget(_content);
    _pages->setObjectName(QStringLiteral("settingsPages"));
    // Same order again: the position in the stack is the index that jumpToPage and pageOf use. A
    // new key needs a case here, otherwise tab stays null.
    for (SettingsTabKey key : _keys) {
        SettingsTab *tab = nullptr;
        switch (key) {
        case SettingsTabKey::general:
            tab = createGeneralTab(window, _pages);
            break;
        case SettingsTabKey::safety:
            tab = createSafetyTab(window, _pages);
            break;
        case SettingsTabKey::network:
            tab = createNetworkTab(window, _pages);
            break;
        case SettingsTabKey::display:
            tab = createDisplayTab(window, _pages);
            break;
        case SettingsTabKey::plugin:
            tab = createPluginTab(window, _pages);
            break;
        case SettingsTabKey::account:
            tab = createAccountTab(window, _pages);
            break;
        case SettingsTabKey::about:
            tab = createAboutTab(window, _pages);
            break;
        }
        _pages->addWidget(tab);
    }
    // Set directly on the stack because _selectedTab already has the matching key and the
    // controller does not exist yet.
    _pages->setCurrentIndex(initialIndex);
    row->addWidget(_pages, 1);
    _controller = new SettingsPageController(_pages, this);
    window.registry().putUnowned<SettingsPageController>(_controller);
    // Covers jumps that do not come from a click, so that the row is marked for these too.
    connect(_controller, &SettingsPageController::pageChanged, this, [this](int index) {
        if (index >= 0 && index < _keys.size())
            _selectedTab->setValue(_keys.at(index));
    });
    connect(_selectedTab, &SettingsTabKeyObservable::changed, this, &DesktopSettingPage::updateEntries);
    // The initial key was set before the connection above, so the first marking has to be done by
    // hand.
    updateEntries();

    // The full block: a dark layer over everything while a remote user drives this computer
    // and the settings may not be changed remotely.
    _mask = new QWidget(this);
    _mask->setObjectName(QStringLiteral("settingsBlockMask"));
    _mask->setAttribute(Qt::WA_NoSystemBackground);
    _mask->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128);"));
    _mask->hide();
    // The mask is a child of the page and not of _content, so it stays enabled when the content is
    // disabled. The filter then swallows the clicks on it, which would otherwise pass on to the
    // page below.
    auto *shield = new InputShield(&_fullBlock, this);
    _mask->installEventFilter(shield);
    // The full block depends on two values that change independently, so either change works it
    // out again.
    connect(&_canBeBlocked, &ObservableBool::changed, this, &DesktopSettingPage::applyFullBlock);
    connect(&window.windowState().videoConnCount, &ObservableInt::changed, this, &DesktopSettingPage::applyFullBlock);
    // Coming back to the application checks the pointer block at once.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && _windowGuard)
            runDetached(shouldBeBlocked(_window, &_block, [this]() -> Task<bool> { return canBeBlocked(_window); }));
    });
    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &DesktopSettingPage::refreshBlock);
    _timer->start();
    // Asks for the first time as soon as the event loop runs, instead of a full second later.
    QTimer::singleShot(0, this, &DesktopSettingPage::refreshBlock);
}

DesktopSettingPage::~DesktopSettingPage()
{
    _timer->stop();
    // _window is a plain reference, so the guard has to be tested before it is touched: the window
    // may be gone first.
    if (!_windowGuard)
        return;
    // Withdraws just its own objects: a newer Settings page may have registered its controller in
    // the meantime, and that one must stay.
    if (_window.registry().tryFind<SettingsPageController>().get() == _controller)
        _window.registry().remove<SettingsPageController>();
    if (_window.registry().tryFind<SettingsTabKeyObservable>().get() == _selectedTab)
        _window.registry().remove<SettingsTabKeyObservable>();
}

QWidget *DesktopSettingPage::pageOf(SettingsTabKey key) const
{
    const int index = int(_keys.indexOf(key));
    return index < 0 ? nullptr : _pages->widget(index);
}

void DesktopSettingPage::selectEntry(SettingsTabKey key)
{
    // Clicking the selected row skips the jump. Otherwise the jump already sets the key through
    // pageChanged; the assignment at the end also covers a stack that stands on the wanted page,
    // where no signal comes.
    if (key != _selectedTab->value()) {
        const int index = int(_keys.indexOf(key));
        if (index < 0)
            return;
        _controller->jumpToPage(index);
    }
    _selectedTab->setValue(key);
}

void DesktopSettingPage::updateEntries()
{
    // The cast holds because the constructor puts nothing but TabEntry objects into _entries.
    // Every row is set, so the old mark disappears with the same pass.
    for (int i = 0; i < _entries.size(); ++i)
        static_cast<TabEntry *>(_entries[i])->setSelected(_keys.at(i) == _selectedTab->value());
}

void DesktopSettingPage::refreshBlock()
{
    // The question is answered asynchronously and the page can be closed meanwhile, so it is
    // tested again after the wait. The guards are passed as parameters because these are copied
    // into the coroutine and outlive this call.
    QPointer<DesktopSettingPage> self(this);
    runDetached([](QPointer<DesktopSettingPage> page, QPointer<WindowContext> window) -> Task<void> {
        if (!page || !window || !window->coreBridge().hasBinding())
            co_return;
        const bool can = co_await canBeBlocked(*window);
        if (page)
            page->_canBeBlocked.setValue(can);
    }(self, _windowGuard));
}

void DesktopSettingPage::applyFullBlock()
{
    if (!_windowGuard)
        return;
    // Both conditions are needed: with blocking allowed and one video connection the page is
    // blocked, and when the count drops to 0 it is free again. The shield reads this flag, so it
    // is set before the mask is shown.
    _fullBlock = _canBeBlocked.value() && _window.windowState().videoConnCount.value() > 0;
    // The mask covers the pointer, but key presses go to the focused control; disabling the
    // content stops those as well.
    _content->setEnabled(!_fullBlock);
    _mask->setGeometry(rect());
    _mask->setVisible(_fullBlock);
    if (_fullBlock)
        _mask->raise();
}

void DesktopSettingPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Just the title is renewed here, as the rows translate themselves in their own changeEvent.
    if (event->type() == QEvent::LanguageChange && _title && _windowGuard)
        _title->setText(translate(_window, QStringLiteral("Settings")));
}

void DesktopSettingPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The mask is in no layout, so it has to follow the page's size by hand or a strip would stay
    // uncovered after growing.
    _mask->setGeometry(rect());
}

// ---- unlock card ----

namespace {
QIcon shieldIcon()
{
    // Drawn at 40 pixels and shown at 20 on the button, which leaves detail for dense screens. The
    // two curves mirror each other around x = 20: 35 and 5, 29 and 11.
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(20, 3);
    shield.lineTo(35, 9);
    shield.cubicTo(35, 24, 29, 32, 20, 37);
    shield.cubicTo(11, 32, 5, 24, 5, 9);
    shield.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(shield);
    p.setPen(QPen(QColor::fromRgba(kSettingsAccent), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(13, 20), QPointF(18, 25), QPointF(27, 15)});
    // Painting is finished before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}
} // namespace

QWidget *settingsLockCard(WindowContext &window, bool locked, const QString &label, std::function<void()> unlock, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("settingsLockCard"));
    // An unlocked page still gets a widget, hidden and without height, so callers can put the
    // result into their layout in both cases.
    if (!locked) {
        box->setFixedHeight(0);
        box->hide();
        return box;
    }
    auto *outer = new QHBoxLayout(box);
    outer->setContentsMargins(15, 15, 0, 0);
    auto *card = new QFrame(box);
    card->setObjectName(QStringLiteral("settingsLockFrame"));
    // At most 540 wide; narrower with a narrow window rather than cut off at its edge.
    card->setMaximumWidth(540);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    card->setStyleSheet(QStringLiteral("#settingsLockFrame { background-color: %1; border-radius: 10px; }").arg(MyTheme::css(MyTheme::current().card)));
    auto *inner = new QHBoxLayout(card);
    inner->setContentsMargins(12, 12, 12, 12);
    auto *button = new QPushButton(translate(window, label), card);
    button->setObjectName(QStringLiteral("unlockButton"));
    button->setIcon(shieldIcon());
    button->setIconSize(QSize(20, 20));
    styleRaisedButton(button);
    button->setMinimumHeight(32);
    QPointer<WindowContext> guard = &window;
    QObject::connect(button, &QPushButton::clicked, button, [guard, unlock] {
        if (!guard)
            return;
        // Read at the click, so a PIN set or removed after the card was built counts. With a PIN,
        // the dialog takes over the unlock callback; with an empty one, the system's superuser
        // permission is asked for instead.
        const QString pin = guard->coreBridge().binding().mainGetUnlockPin();
        if (!pin.isEmpty()) {
            checkUnlockPinDialog(*guard, pin, unlock);
            return;
        }
        runDetached([](QPointer<WindowContext> w, std::function<void()> onUnlock) -> Task<void> {
            if (!w)
                co_return;
            const bool ok = co_await callMainCheckSuperUserPermission(*w);
            // The window may have closed during the wait and the callback may be empty, so both
            // are tested along with the answer. A refusal leaves the card as it is.
            if (ok && w && onUnlock)
                onUnlock();
        }(guard, unlock));
    });
    // Equal stretches on both sides keep the button in the middle of the card.
    inner->addStretch(1);
    inner->addWidget(button);
    inner->addStretch(1);
    // The card takes the width up to its most; what is left stays empty on its right.
    outer->addWidget(card, 1);
    outer->addStretch(0);
    return box;
}
