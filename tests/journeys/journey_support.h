#pragma once

// What the journeys share: the real main window's answers to calls and facility, remote-desktop
// windows started by it as a user's Connect does, and lookups of what the user sees.

#include "support/windows_fixture.h"

#include "app/app_startup.h"
#include "app/main_window_calls.h"
#include "pages/remote_page.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/desktop_remote_screen.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/session.h"
#include "foundation/overlay_dialog_manager.h"
#include "tessavon_impl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

class JourneyWindows : public WindowsFixture {
public:
    JourneyWindows()
    {
        MultiWindowFacility *f = facility.get();
        facility->setLauncher([f](const QStringList &args) { startWindowInstance(args, f, testServices(TestToolbar::installed)); });
        installMainWindowCalls(*main);
        mainHost->show();
        QCoro::waitFor(manager().registerActiveWindow(0));
    }

    // Connect from the main window, as its Connect button does.
    void connect(const QString &peerId) { QCoro::waitFor(manager().newRemoteDesktop(peerId)); }

    HostWindow *host(int id) const { return HostWindow::of(facility->window(id)); }
    ConnectionTabPage *tabs(int id) const
    {
        HostWindow *w = HostWindow::of(facility->window(id));
        auto *screen = w ? qobject_cast<DesktopRemoteScreen *>(w->content()) : nullptr;
        return screen ? screen->tabPage() : nullptr;
    }
    static QStringList keys(ConnectionTabPage *tabs)
    {
        QStringList out;
        if (tabs)
            for (const TabInfo &t : tabs->controller()->state().tabs)
                out << t.key;
        return out;
    }
};

// Whether a window is on the screen (a closed one is hidden for reuse, or gone).
inline bool onScreen(const QPointer<HostWindow> &w)
{
    return w && w->isVisible();
}

inline bool showsFrames(RemotePage *page)
{
    return page && page->phase() == RemotePage::showingFrames && page->session()->imageModel()->hasImage();
}

// The visible label with exactly this text under `root` (or any top-level widget), if any.
inline QLabel *visibleLabel(const QString &text, QWidget *root = nullptr)
{
    const QList<QWidget *> roots = root ? QList<QWidget *>{root} : QApplication::topLevelWidgets();
    for (QWidget *r : roots)
        for (QLabel *l : r->findChildren<QLabel *>())
            if (l->text() == text && l->isVisible())
                return l;
    return nullptr;
}

template <class T = QWidget>
T *ancestorNamed(QWidget *w, const QString &name)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (p->objectName() == name)
            if (auto *t = qobject_cast<T *>(p))
                return t;
    return nullptr;
}
