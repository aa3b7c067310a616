/*
 * Ties a tab controller to the window that hosts it: the title follows the selected tab, and the
 * window goes when its tabs are gone. The controller reports through two hooks and a signal set up
 * in the constructor. Closing starts either from the removal of the last tab, which runs
 * loopCloseWindow, or from handleWindowCloseButton, which may ask first and then clears the tabs
 * itself.
 */
#include "pages/peer_tabs_page.h"

#include "foundation/option_rule.h"
#include "foundation/core_bridge.h"
#include "foundation/window_helpers.h"
#include "widgets/window/window_action_panel.h"
#include "foundation/native/multi_window_facility.h"
#include "tessavon_impl.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QPointer>
#include <chrono>

PeerTabsPage::PeerTabsPage(WindowContext &window, const QJsonObject &params, DesktopTabType tabType, QWidget *parent)
    : QWidget(parent), _window(window), _params(params), _controller(new DesktopTabController(tabType, &window, this))
{
    window.registry().putUnowned<DesktopTabController>(_controller);
    window.setDesktopTabController(_controller);
    QPointer<PeerTabsPage> self(this);
    _controller->onSelected = [self](const QString &key) {
        if (self)
            self->tabSelected(key);
    };
    _controller->onRemoved = [self](int, const QString &key) {
        if (self)
            self->onRemoveId(key);
    };
    // The title names the tab that shows, however it came to be selected (a tab added or
    // brought forward by another window's request selects it without the selection hook).
    connect(_controller, &DesktopTabController::stateChanged, this, [self] {
        if (!self)
            return;
        // The selected index may fit no tab, as with an empty list, so it is checked before use.
        const auto &state = self->_controller->state();
        if (state.selected >= 0 && state.selected < state.tabs.size())
            self->nameWindowAfter(state.tabs.at(state.selected).key, false);
    });
}

PeerTabsPage::~PeerTabsPage()
{
    // The controller is a child and outlives this part of the page, so its hooks are cut before it
    // can call into a half-destroyed object.
    _controller->onRemoved = nullptr;
    _controller->onSelected = nullptr;
}

int PeerTabsPage::windowId() const
{
    // A number in the parameters wins; anything else falls back to the window's own id, then to 0.
    const QJsonValue v = _params.value(QStringLiteral("windowId"));
    return v.isDouble() ? v.toInt() : _window.windowId().value_or(0);
}

void PeerTabsPage::tabSelected(const QString &key)
{
    nameWindowAfter(key, true);
}

// With again false, a repeated state change for the same key leaves the title alone; a selection
// passes true and sets it anew. Without a facility the key is not remembered, so a later call can
// still set the title.
void PeerTabsPage::nameWindowAfter(const QString &key, bool again)
{
    MultiWindowFacility *f = _window.facility();
    if (!f || (key == _titledAfter && !again))
        return;
    _titledAfter = key;
    f->setTitle(windowId(), getWindowNameWithId(_window, key));
}

void PeerTabsPage::tabRemoved(const QString &) {}

void PeerTabsPage::onRemoveId(const QString &key)
{
    if (_controller->length() == 0)
        runDetached(loopCloseWindow());
    tabRemoved(key);
}

// Asks up to 20 times, 100 ms apart, so for about two seconds. It gives up once the page is gone,
// a tab has been added again or the host is hidden. beforeWindowCloses runs before each attempt
// and must bear repetition.
Task<void> PeerTabsPage::loopCloseWindow()
{
    QPointer<PeerTabsPage> self(this);
    _closeAttempts = 0;
    co_await untilTabsClosed();
    for (int i = 0; i < 20; ++i) {
        if (!self || self->_controller->length() > 0)
            co_return;
        MultiWindowFacility *f = self->_window.facility();
        QWidget *host = self->window();
        if (!f || (host && host->isHidden()))
            co_return;
        ++self->_closeAttempts;
        self->beforeWindowCloses();
        f->close(self->windowId());
        co_await pauseFor(std::chrono::milliseconds(100));
    }
}

// Returns false only when the user declines, with the tabs untouched. A single tab is never asked
// about.
Task<bool> PeerTabsPage::handleWindowCloseButton()
{
    QPointer<PeerTabsPage> self(this);
    bool close = true;
    if (_controller->length() > 1 && asksBeforeClosingTabs() &&
        option2bool(QStringLiteral("enable-confirm-closing-tabs"),
                    _window.coreBridge().binding().mainGetLocalOption(QStringLiteral("enable-confirm-closing-tabs")))) {
        close = co_await whileAlive(self, closeConfirmDialog(&_window));
    }
    if (close) {
        _controller->clear();
        beforeWindowCloses();
        co_await whileAlive(self, untilTabsClosed());
    }
    co_return close;
}

void PeerTabsPage::rebuildWindow()
{
    reloadCurrentWindow(_window);
}
