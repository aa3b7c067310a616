#pragma once

#include "foundation/window_context.h"
#include "widgets/controls/tabbar_widget.h"
#include "widgets/window/window_action_panel.h"
#include "foundation/multi_window_manager.h"
#include "base/task.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

class DesktopTabController;

// Fills the page of a window with one tab per peer (file transfer, port forwarding): the tab
// view of `controller` with the window's own buttons (and "New Connection"), the close button asking
// `page->handleWindowCloseButton()` and the other windows' calls answered by the page (a
// SessionWindowCalls). Once the page is gone the window closes and calls fail.
template <class Page>
DesktopTab *fillWithPeerTabs(Page *page, WindowContext &window, DesktopTabController *controller)
{
    QPointer<Page> self(page);
    DesktopTabOptions options;
    options.onWindowCloseButton = [self]() -> Task<bool> {
        if (!self)
            co_return true;
        co_return co_await self->handleWindowCloseButton();
    };
    options.labelGetter = DesktopTab::tablabelGetterFor(&window);
    // "New Connection" in the caption, as in the remote-desktop window: back to the main window.
    options.tail = newConnectionButton(window);
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FFu);
    auto *tabView = new DesktopTab(controller, &window, options, page);
    attachWindowActionPanel(window, tabView);
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(tabView);
    // Made whole: the other windows' calls reach it from now on.
    window.multiWindowManager().answerCalls(page, page);
    return tabView;
}
