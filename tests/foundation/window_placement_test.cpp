#include "support/test_support.h"

#include "support/windows_fixture.h"
#include "support/printable.h"
#include "foundation/multi_window_manager.h"

#include <QGuiApplication>
#include <QScreen>

// Where new session windows open on a screen smaller than their usual size (this test runs
// on a 1024 x 700 screen): inside the screen's free area, whole.
class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        // Tabs off: each session opens a window of its own.
        CoreTestApi::instance().override(QStringLiteral("main_get_local_option"), QStringLiteral("[\"N\", true]"), -1);
    }

    // Covers every session window being made 1280 + 20 * id pixels wide whatever the screen:
    // on a small screen it stuck out past the right and bottom edges.
    void newSessionWindowsStayInsideASmallScreen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("remote desktop") << int(WindowType::RemoteDesktop);
        QTest::newRow("file transfer") << int(WindowType::FileTransfer);
        QTest::newRow("port forward") << int(WindowType::PortForward);
    }
    void newSessionWindowsStayInsideASmallScreen()
    {
        QFETCH(int, kind);
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->availableGeometry();
        QCOMPARE(area.size(), QSize(1024, 700));
        WindowsFixture f;
        const QStringList peers{QStringLiteral("123456781"), QStringLiteral("123456782")};
        for (const QString &peer : peers) {
            const auto type = WindowType(kind);
            if (type == WindowType::RemoteDesktop)
                QCoro::waitFor(f.manager().newRemoteDesktop(peer));
            else if (type == WindowType::FileTransfer)
                QCoro::waitFor(f.manager().newFileTransfer(peer));
            else
                QCoro::waitFor(f.manager().newPortForward(peer, false));
        }
        WindowsFixture::settle();
        // Remote desktops open a window each; the other kinds share theirs as tabs.
        const QList<int> ids = f.facility->subWindowIds();
        QCOMPARE(ids.size(), WindowType(kind) == WindowType::RemoteDesktop ? 2 : 1);
        for (int id : ids) {
            HostWindow *w = HostWindow::of(f.facility->window(id));
            QVERIFY(w);
            QVERIFY2(area.contains(w->frameGeometry()), qPrintable(QStringLiteral("window %1 at %2,%3 %4x%5")
                                                                       .arg(id)
                                                                       .arg(w->frameGeometry().x())
                                                                       .arg(w->frameGeometry().y())
                                                                       .arg(w->frameGeometry().width())
                                                                       .arg(w->frameGeometry().height())));
        }
    }
};

TESSAVON_TEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
