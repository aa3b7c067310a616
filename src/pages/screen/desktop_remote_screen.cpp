/*
 * Builds the remote-desktop window's root in a fixed order: input source, stored box positions,
 * then the tab page, whose constructor may open the launch session straight away and so comes
 * last.
 */
#include "pages/screen/desktop_remote_screen.h"

#include "widgets/session/overlay.h"
#include "pages/connection_tab_page.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QVBoxLayout>

DesktopRemoteScreen::DesktopRemoteScreen(WindowContext &window, const QJsonObject &params, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desktopRemoteScreen"));
    try {
        window.coreBridge().binding().mainInitInputSource();
        window.windowState().getInputSource(true);
    } catch (const std::exception &e) {
        // A failure is only logged, so the window still gets its tab page.
        debugPrint(QStringLiteral("input source: %1").arg(QString::fromUtf8(e.what())));
    }
    // Where the floating boxes were left in earlier sessions.
    DraggablePositions::of(window).load();
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    _tabPage = new ConnectionTabPage(window, params, this);
    l->addWidget(_tabPage);
}
