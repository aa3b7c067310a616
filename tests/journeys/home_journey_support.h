#pragma once

// The home page of the fixture's main window, shown as the program shows it: what the peer-list
// and account journeys walk.

#include "support/windows_fixture.h"

#include "foundation/root_overlay.h"
#include "pages/home_page.h"

#include <QApplication>

inline DesktopHomePage *openHomePage(WindowsFixture &fx)
{
    auto *home = new DesktopHomePage(*fx.main);
    home->resize(1280, 760);
    fx.mainHost->setContent(home);
    fx.mainHost->resize(1280, 760);
    fx.mainHost->show();
    QApplication::setActiveWindow(fx.mainHost);
    fx.main->rootOverlay().setOverlay(home);
    return home;
}
