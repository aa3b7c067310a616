#include "foundation/home_tab.h"

#include "foundation/desktop_tab_controller.h"
#include "foundation/window_context.h"

bool isInHomePage(WindowContext &context)
{
    // The main window's tabs: the home page is the first.
    const DesktopTabController *tabs = context.desktopTabController();
    return tabs && tabs->tabType() == DesktopTabType::main && tabs->length() > 0 && tabs->state().selected == 0;
}
