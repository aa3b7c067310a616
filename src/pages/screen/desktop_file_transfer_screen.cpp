#include "pages/screen/desktop_file_transfer_screen.h"

#include "foundation/my_theme.h"
#include "widgets/window/window_resize_edges.h"
#include "pages/file_manager_tab_page.h"

#include <QVBoxLayout>

DesktopFileTransferScreen::DesktopFileTransferScreen(WindowContext &window, const QJsonObject &params, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("desktopFileTransferScreen"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#desktopFileTransferScreen { border: 1px solid %1; }").arg(MyTheme::color(this).windowBorder.name()));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(1, 1, 1, 1);
    _tabPage = new FileManagerTabPage(window, params, this);
    l->addWidget(_tabPage);
    // The window draws its own frame: its edges resize it, from the outermost pixel (the border's)
    // inwards.
    new WindowResizeEdges(window, this);
}
