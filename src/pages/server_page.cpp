#include "pages/server_page.h"

#include "widgets/window/host_window.h"
#include "foundation/color_theme_extension.h"
#include "foundation/my_theme.h"
#include "foundation/window_context.h"
#include "pages/connection_manager.h"
#include "widgets/cm/connection_card.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"
#include "base/all_of.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

DesktopServerPage::DesktopServerPage(WindowContext &window, QWidget *parent) : QWidget(parent), _window(window)
{
    setObjectName(QStringLiteral("desktopServerPage"));
    Session *session = windowSession(window);
    ServerModel *server = session->serverModel();
    session->eventDecoder()->updateEventListener(session->sessionId, QString());
    window.setDesktopTabController(server->tabController);
    server->cardBuilder = [&window](const Client &client, TabInfo &tab) { tab.page = buildConnectionCard(window, client); };
    QPointer<DesktopServerPage> self(this);
    server->tabController->onRemoved = [self](int, const QString &) {
        if (self)
            self->onRemoveId();
    };
    if (HostWindow *host = HostWindow::of(window.hostWindow())) {
        host->setPreventClose(true);
        QPointer<HostWindow> hostWindow(host);
        connect(host, &HostWindow::closeRequested, this, [self, hostWindow] {
            if (!self)
                return;
            if (self->_closing || !hostWindow || !hostWindow->closeFromWindowSystem()) {
                runDetached(self->onWindowClose());
                return;
            }
            // The user's close from outside the window (the window manager, Alt+F4, a task bar)
            // asks as the caption's button does; outside the close event, which a close of the
            // window made from inside it would not reach. The program's own closes (the caption
            // after its question, the last connection gone) do not ask.
            QTimer::singleShot(0, self, [self] {
                if (self && !self->_closing)
                    runDetached(self->_cm->handleWindowCloseButton());
            });
        });
    }
    setAttribute(Qt::WA_StyledBackground, true);
    // Follows the theme: the pages below take their background from this one.
    auto applyTheme = [this] {
        setStyleSheet(QStringLiteral("#desktopServerPage { background: %1; border: 1px solid %2; }")
                          .arg(MyTheme::current().background.name(), MyTheme::color(this).windowBorder.name()));
    };
    applyTheme();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, applyTheme);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(1, 1, 1, 1);
    _cm = new ConnectionManager(window, this);
    col->addWidget(_cm);
}

void DesktopServerPage::rebuildWindow()
{
    QList<QPointer<QWidget>> widgets;
    for (QWidget *w : findChildren<QWidget *>())
        widgets << w;
    for (const QPointer<QWidget> &w : widgets) {
        if (!w)
            continue;
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(w, &change);
    }
}

void DesktopServerPage::onRemoveId()
{
    Session *session = windowSession(_window);
    if (session && session->serverModel()->tabController->length() == 0)
        if (HostWindow *host = HostWindow::of(_window.hostWindow()))
            host->close();
}

Task<void> DesktopServerPage::onWindowClose()
{
    if (_closing)
        co_return;
    _closing = true;
    QPointer<DesktopServerPage> self(this);
    QPointer<WindowContext> window(&_window);
    Session *session = windowSession(_window);
    if (session) {
        // The session ends quietly when its object goes meanwhile: both are awaited together.
        auto closing = allOf(session->serverModel()->closeAll(), session->close());
        try {
            co_await std::move(closing);
        } catch (const std::exception &) {
        }
    }
    if (!window)
        co_return;
    if (HostWindow *host = HostWindow::of(window->hostWindow())) {
        host->setPreventClose(false);
        host->close();
    }
}
