#pragma once

// The real program's windows in one test process, started through the same entry as the
// command line, against the stand-in core with a scenario of the journey's own: the main
// window with its home page, the session windows the multi-window facility creates, and
// helpers that act as a user does (type, click) and read what a user sees.

#include "support/test_support.h"

#include "app/app_startup.h"
#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_context.h"
#include "pages/remote_page.h"
#include "pages/connection_tab_page.h"
#include "pages/screen/desktop_remote_screen.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "foundation/multi_window_manager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

namespace journey {

// Two simulated computers: one with a password, one with two displays and none.
inline const char *const kScenario = R"({
  "app_name": "Tessavon",
  "uri_prefix": "tessavon://",
  "version": "1.3.0",
  "my_id": "987654321",
  "remote_peers": [
    {"id": "123456789", "password": "right-one", "platform": "Linux", "version": "1.3.9",
     "username": "demo", "hostname": "demo-linux",
     "displays": [{"x": 0, "y": 0, "width": 800, "height": 600}],
     "permissions": {"keyboard": true, "clipboard": true}},
    {"id": "222333444", "password": "", "platform": "Windows", "version": "1.3.9",
     "username": "alice", "hostname": "alice-pc",
     "displays": [{"x": 0, "y": 0, "width": 800, "height": 600}, {"x": 800, "y": 0, "width": 640, "height": 480}],
     "permissions": {"keyboard": true}}
  ]
})";

// Writes the journey scenario (or another) into a folder of its own and points the core at
// it; call before the core loads (first thing in main).
inline void prepareJourneyEnvironment(const QByteArray &scenario = kScenario)
{
    static QTemporaryDir *dir = new QTemporaryDir; // lives with the process
    const QString path = dir->filePath(QStringLiteral("journey-scenario.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(scenario);
    file.close();
    prepareTestEnvironment(path);
}

inline QWidget *visibleChild(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (QWidget *w : root->findChildren<QWidget *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

template <class T>
T *visibleChildOf(QWidget *root, const QString &name)
{
    return qobject_cast<T *>(visibleChild(root, name));
}

// A button that shows a text, as a user finds it.
inline QAbstractButton *buttonWithText(QWidget *root, const QString &text)
{
    if (!root)
        return nullptr;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

inline bool showsText(QWidget *root, const QString &text)
{
    if (!root)
        return false;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisible() && l->text().contains(text))
            return true;
    return false;
}

class App {
public:
    explicit App(const QStringList &args = {})
    {
        facility = std::make_unique<MultiWindowFacility>(MultiWindowFacility::Launcher{}, hostWindowFactory());
        MultiWindowFacility *f = facility.get();
        f->setLauncher([f](const QStringList &a) { startWindowInstance(a, f, testServices(TestToolbar::installed)); });
        startWindowInstance(args, f, testServices(TestToolbar::installed));
    }
    ~App()
    {
        // Sub-windows first (the facility deletes them), then the main window.
        QPointer<HostWindow> main = mainWindow();
        facility.reset();
        delete main.data();
    }

    HostWindow *mainWindow() const { return facility ? HostWindow::of(facility->window(0)) : nullptr; }
    WindowContext *mainContext() const
    {
        HostWindow *host = mainWindow();
        return host ? host->findChild<WindowContext *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }
    TessavonMultiWindowManager &manager() const { return mainContext()->multiWindowManager(); }

    // The home page is up: the ID field can take a peer's ID.
    bool mainReady() const
    {
        return mainWindow() && mainWindow()->isVisible() && visibleChild(mainWindow(), QStringLiteral("remoteIdField")) && mainContext() &&
               manager().activeWindowIds().contains(0);
    }

    // Types the peer's ID into the ID field and clicks Connect.
    void connectTo(const QString &peerId) const
    {
        auto *field = visibleChildOf<QLineEdit>(mainWindow(), QStringLiteral("remoteIdField"));
        QVERIFY(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, peerId);
        auto *connect = visibleChildOf<QAbstractButton>(mainWindow(), QStringLiteral("connectButton"));
        QVERIFY(connect);
        QTest::mouseClick(connect, Qt::LeftButton);
    }

    HostWindow *window(int id) const { return HostWindow::of(facility->window(id)); }
    DesktopRemoteScreen *remoteScreen(int id) const
    {
        HostWindow *host = window(id);
        return host ? qobject_cast<DesktopRemoteScreen *>(host->content()) : nullptr;
    }
    DesktopTabController *tabs(int id) const
    {
        DesktopRemoteScreen *screen = remoteScreen(id);
        return screen && screen->tabPage() ? screen->tabPage()->controller() : nullptr;
    }
    QStringList tabKeys(int id) const
    {
        QStringList keys;
        if (DesktopTabController *t = tabs(id))
            for (const TabInfo &tab : t->state().tabs)
                keys << tab.key;
        return keys;
    }
    RemotePage *page(int id, const QString &peerId) const
    {
        DesktopTabController *t = tabs(id);
        if (!t)
            return nullptr;
        for (const TabInfo &tab : t->state().tabs)
            if (tab.key == peerId)
                return qobject_cast<RemotePage *>(tab.page.data());
        return nullptr;
    }
    // The peer's picture is on screen: its first frame arrived and nothing covers it.
    bool showsPicture(int id, const QString &peerId) const
    {
        RemotePage *p = page(id, peerId);
        return p && window(id)->isVisible() && p->isVisible() && p->session() && !p->session()->sessionState()->waitForFirstImage() &&
               !visibleChild(p, QStringLiteral("loadingContent"));
    }
    // Shown session windows.
    QList<int> shownWindows() const
    {
        QList<int> ids;
        for (int id : facility->subWindowIds())
            if (window(id) && window(id)->isVisible())
                ids << id;
        return ids;
    }

    std::unique_ptr<MultiWindowFacility> facility;
};

} // namespace journey

#define TESSAVON_JOURNEY_MAIN(TestClass) TESSAVON_JOURNEY_MAIN_WITH(TestClass, journey::kScenario)

// The same with a scenario of the test's own.
#define TESSAVON_JOURNEY_MAIN_WITH(TestClass, scenario)                                                                                              \
    TESSAVON_TEST_ENTRY(TestClass)                                                                                                                   \
    {                                                                                                                                                \
        journey::prepareJourneyEnvironment(scenario);                                                                                                \
        QApplication app(argc, argv);                                                                                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                                                     \
        TestClass tc;                                                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                                                                        \
    }
