#include "pages/desktop_tab_page.h"

#include "widgets/window/host_window.h"
#include "foundation/my_theme.h"
#include "foundation/shared_state.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/translate.h"
#include "widgets/controls/refresh_wrapper.h"
#include "foundation/root_overlay.h"
#include "foundation/window_context.h"
#include "pages/home_page.h"
#include "pages/main_window_keyboard.h"
#include "widgets/controls/action_icon.h"
#include "widgets/controls/tabbar_widget.h"
#include "widgets/window/window_action_panel.h"
#include "widgets/window/window_resize_edges.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QString kHome = QStringLiteral("Home");
const QString kSettings = QStringLiteral("Settings");

} // namespace

DesktopTabPage::DesktopTabPage(WindowContext &window, QWidget *parent) : QWidget(parent), _window(window), _windowGuard(&window)
{
    setObjectName(QStringLiteral("desktopTabPage"));
    setAutoFillBackground(true);
    _controller = new DesktopTabController(DesktopTabType::main, &window, this);
    window.sharedValues().remoteCount.setValue(1);
    window.setDesktopTabController(_controller);

    TessavonImpl *core = window.coreBridge().hasBinding() ? &window.coreBridge().binding() : nullptr;
    const bool incomingOnly = core && core->isIncomingOnly();

    DesktopTabOptions options;
    const bool showSettings = !incomingOnly && !(core && core->isDisableSettings());
    if (showSettings) {
        auto *settings = new ActionIcon({translate(window, kSettings), TabbarGlyph::settings, [this] { onAddSetting(_window); }, {}, false, 12, 27});
        settings->setObjectName(QStringLiteral("settingsButton"));
        options.tail = settings;
    }
    _tab = new DesktopTab(_controller, &window, options, this);

    // The home page is built inside the view that shows it (moved in afterwards, its whole
    // tree would be styled again).
    TabInfo home;
    home.key = kHome;
    home.label = kHome;
    home.selectedIcon = mainTabIcon(MainTabGlyph::home, true);
    home.unselectedIcon = mainTabIcon(MainTabGlyph::home, false);
    home.closable = false;
    home.page = new DesktopHomePage(window, _tab->pageParent());
    _controller->add(home);

    if (incomingOnly) {
        QPointer<HostWindow> host = HostWindow::of(window.hostWindow());
        _controller->onSelected = [host](const QString &key) {
            if (!host)
                return;
            // The home page of an incoming-only build keeps the size of its content.
            if (key == kHome) {
                host->setMinimumSize(0, 0);
                host->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                host->resize(getIncomingOnlyHomeSize());
                host->setFixedSize(host->size());
            } else {
                host->setMinimumSize(0, 0);
                host->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                host->resize(getIncomingOnlySettingsSize());
            }
        };
    }

    attachWindowActionPanel(window, _tab);

    // The keyboard of the main window has one place that decides it; a tab switch may have
    // hidden where it was (the view shows the page first: it connected first).
    if (HostWindow *host = HostWindow::of(window.hostWindow())) {
        QPointer<MainWindowKeyboard> keyboard = MainWindowKeyboard::of(host);
        connect(_controller->state().pageController, &TabPageController::pageChanged, this, [keyboard] {
            if (keyboard)
                keyboard->reconsider();
        });
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_tab);

    new WindowResizeEdges(window, this);
}

DesktopTabPage::~DesktopTabPage()
{
    // The window's context can go first when the whole window is torn down.
    if (!_windowGuard)
        return;
    if (_window.desktopTabController() == _controller)
        _window.setDesktopTabController(nullptr);
}

RefreshWrapper *buildMainWindowRoot(WindowContext &window, QWidget *parent)
{
    // The wrapper can build the whole window anew (language change, other windows' rebuild calls).
    return new RefreshWrapper(
        &window, [context = &window](QWidget *inside) -> QWidget * { return new DesktopTabPage(*context, inside); }, parent);
}
