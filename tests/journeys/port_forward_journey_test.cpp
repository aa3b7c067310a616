// The port-forwarding journeys: "TCP tunneling" to a peer opens the port-forwarding window,
// a forward added in its table really carries an HTTP request to a local web server, a port
// that is taken gives a clear error, a second request raises the window without a new tab,
// and a forward is removed again.
#include "support/local_ports.h"
#include "support/windows_fixture.h"
#include "support/file_scenario.h"

#include "app/app_startup.h"
#include "app/main_window_calls.h"
#include "widgets/session/open_session.h"
#include "pages/port_forward_page.h"
#include "pages/port_forward_tab_page.h"
#include "pages/screen/desktop_port_forward_screen.h"
#include "foundation/desktop_tab_controller.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>

namespace {

PortForwardTabPage *tabsOf(MultiWindowFacility *facility, int id)
{
    HostWindow *w = HostWindow::of(facility->window(id));
    auto *screen = w ? qobject_cast<DesktopPortForwardScreen *>(w->content()) : nullptr;
    return screen ? screen->tabPage() : nullptr;
}

class WebServer : public QTcpServer {
public:
    WebServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nthe peer's web page");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
};

// The answer to a request sent to 127.0.0.1:port, as curl would see it.
struct Request {
    explicit Request(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::connected, &socket, [this] { socket.write("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n"); });
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { finished = true; });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [this] { finished = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket socket;
    QByteArray answer;
    bool finished = false;
};

// Whether something listens on 127.0.0.1:port (the event loop runs meanwhile).
bool listening(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool up = socket.waitForConnected(scaledTimeout(3000));
    socket.abort();
    return up;
}

// A shown widget of this name and type below root.
template <class T = QWidget>
T *shownChild(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

void shot(QWidget *w, const QString &name)
{
    saveShot(w->window(), name);
}

} // namespace

class PortForwardJourneyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowsFixture> f;

    void tunnel(const QString &peer)
    {
        ConnectOptions o;
        o.isTcpTunneling = true;
        QCoro::waitFor(openSession(f->main, QPointer<QWidget>(), peer, o));
    }
    void add(PortForwardPage *page, const QString &local, const QString &host, const QString &remote)
    {
        QTest::keyClicks(page->localPortEdit(), local);
        QTest::keyClicks(page->remoteHostEdit(), host);
        QTest::keyClicks(page->remotePortEdit(), remote);
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<WindowsFixture>();
        MultiWindowFacility *facility = f->facility.get();
        facility->setLauncher([facility](const QStringList &args) { startWindowInstance(args, facility, testServices(TestToolbar::installed)); });
        installMainWindowCalls(*f->main);
        f->mainHost->show();
        QCoro::waitFor(f->manager().registerActiveWindow(0));
    }

    void aForwardCarriesHttpAndIsRemoved()
    {
        WebServer web;
        const QString peer = FileScenario::kLinuxPeer;
        tunnel(peer);
        QTRY_VERIFY_WITH_TIMEOUT(tabsOf(f->facility.get(), 1) && tabsOf(f->facility.get(), 1)->pageOf(peer), 8000);
        PortForwardPage *page = tabsOf(f->facility.get(), 1)->pageOf(peer);
        QVERIFY(page->banner()->isHidden());

        // The port cells take only port numbers.
        QTest::keyClicks(page->localPortEdit(), QStringLiteral("65536"));
        QVERIFY(page->localPortEdit()->text().isEmpty());
        QTest::keyClicks(page->localPortEdit(), QStringLiteral("0"));
        QTest::keyClicks(page->localPortEdit(), QStringLiteral("1"));
        QVERIFY(page->localPortEdit()->text().isEmpty());

        const quint16 local = unusedLocalPort();
        add(page, QString::number(local), QStringLiteral("127.0.0.1"), QString::number(web.serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(page->pfs().size(), 1, 5000);
        QCOMPARE(page->pfs().at(0), (PortForwardEntry{local, QStringLiteral("127.0.0.1"), web.serverPort()}));
        QVERIFY(page->localPortEdit()->text().isEmpty());
        QVERIFY(!page->banner()->isHidden());
        shot(page, QStringLiteral("pf-01-listening"));

        Request r(local);
        QTRY_VERIFY_WITH_TIMEOUT(r.finished, 5000);
        QVERIFY2(r.answer.endsWith("the peer's web page"), r.answer.constData());

        // An empty host means this peer's own "localhost".
        const quint16 second = unusedLocalPort();
        add(page, QString::number(second), QString(), QString::number(web.serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(page->pfs().size(), 2, 5000);
        QCOMPARE(page->pfs().at(1).remoteHost, QStringLiteral("localhost"));

        QWidget *row = page->findChild<QWidget *>(QStringLiteral("tunnel-%1").arg(local));
        QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("removeTunnel")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->pfs().size(), 1, 5000);
        Request gone(local);
        QTRY_VERIFY_WITH_TIMEOUT(gone.finished, 5000);
        QVERIFY(gone.answer.isEmpty());
        row = page->findChild<QWidget *>(QStringLiteral("tunnel-%1").arg(second));
        QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("removeTunnel")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->banner()->isHidden(), 5000);
    }

    void aPortInUseIsReportedAndAddsNoRow()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        PortForwardPage *page = tabsOf(f->facility.get(), 1)->pageOf(FileScenario::kLinuxPeer);
        const int before = int(page->pfs().size());
        add(page, QString::number(taken.serverPort()), QStringLiteral("localhost"), QStringLiteral("80"));
        QTRY_VERIFY_WITH_TIMEOUT(page->errorLabel()->isVisible(), 5000);
        QVERIFY2(page->errorLabel()->text().contains(QStringLiteral("already in use")), qPrintable(page->errorLabel()->text()));
        shot(page, QStringLiteral("pf-02-port-in-use"));
        QCOMPARE(page->pfs().size(), before);
        // The typed values stay for the user to correct.
        QCOMPARE(page->localPortEdit()->text(), QString::number(taken.serverPort()));
        page->localPortEdit()->clear();
        page->remoteHostEdit()->clear();
        page->remotePortEdit()->clear();
    }

    // An RDP request shows the single RDP row; its button asks the core for the connection.
    void anRdpPageOpensRdp()
    {
        ConnectOptions o;
        o.isRDP = true;
        QCoro::waitFor(openSession(f->main, QPointer<QWidget>(), FileScenario::kOldPeer, o));
        PortForwardTabPage *tabs = tabsOf(f->facility.get(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(tabs->pageOf(FileScenario::kOldPeer), 8000);
        PortForwardPage *page = tabs->pageOf(FileScenario::kOldPeer);
        QVERIFY(!page->addButton());
        QVERIFY(!page->banner()->isHidden());
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("newRdp")), Qt::LeftButton);
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_new_rdp")).size(), 1);
    }

    void aSecondRequestRaisesTheWindowAndASecondPeerGetsATab()
    {
        PortForwardTabPage *tabs = tabsOf(f->facility.get(), 1);
        const int before = tabs->controller()->length();
        tunnel(FileScenario::kLinuxPeer);
        QCOMPARE(tabs->controller()->length(), before);
        tunnel(FileScenario::kWindowsPeer);
        QTRY_COMPARE_WITH_TIMEOUT(tabs->controller()->length(), before + 1, 5000);
        QVERIFY(tabs->pageOf(FileScenario::kWindowsPeer));
    }

    // Two peers' tabs never share a local port: the second peer's add is refused, and a saved
    // forward whose port another peer's forward holds stays saved once its tab has connected,
    // its row saying why it does not listen at this start; once the port is free, adding it
    // again listens.
    void twoPeersNeverShareALocalPort()
    {
        WebServer web;
        PortForwardTabPage *tabs = tabsOf(f->facility.get(), 1);
        const QString linux = FileScenario::kLinuxPeer, locked = FileScenario::kLockedPeer;
        const quint16 port = unusedLocalPort();
        auto login = [tabs, locked] {
            PortForwardPage *page = tabs->pageOf(locked);
            QTRY_VERIFY_WITH_TIMEOUT(shownChild(page, QStringLiteral("loginDialog")), 8000);
            auto *field = shownChild<QLineEdit>(page, QStringLiteral("password"));
            QVERIFY(field);
            QTest::keyClicks(field, QLatin1String(FileScenario::kLockedPassword));
            QTest::mouseClick(shownChild<QAbstractButton>(shownChild(page, QStringLiteral("loginDialog")), QStringLiteral("okButton")), Qt::LeftButton);
            // The user types into the page once the question has gone.
            QTRY_VERIFY_WITH_TIMEOUT(!shownChild(page, QStringLiteral("loginDialog")), 8000);
        };
        // The locked peer saves a forward on the port; then its tab is closed.
        tunnel(locked);
        QTRY_VERIFY_WITH_TIMEOUT(tabs->pageOf(locked), 8000);
        login();
        add(tabs->pageOf(locked), QString::number(port), QStringLiteral("127.0.0.1"), QString::number(web.serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(tabs->pageOf(locked)->pfs().size(), 1, 5000);
        tabs->controller()->closeBy(locked);
        QTRY_VERIFY_WITH_TIMEOUT(!listening(port), 5000);
        // The Linux peer takes the port.
        tunnel(linux);
        QTRY_VERIFY_WITH_TIMEOUT(tabs->pageOf(linux), 8000);
        PortForwardPage *lin = tabs->pageOf(linux);
        add(lin, QString::number(port), QStringLiteral("127.0.0.1"), QString::number(web.serverPort()));
        QTRY_COMPARE_WITH_TIMEOUT(lin->pfs().size(), 1, 5000);
        // The locked peer's tab again: its saved row stays once the connection is made and says
        // that its port is in use.
        tunnel(locked);
        QTRY_VERIFY_WITH_TIMEOUT(tabs->pageOf(locked), 8000);
        PortForwardPage *again = tabs->pageOf(locked);
        QCOMPARE(again->pfs().size(), 1);
        login();
        QTRY_VERIFY_WITH_TIMEOUT(shownChild<QLabel>(again, QStringLiteral("tunnelFailure")), 8000);
        QVERIFY2(shownChild<QLabel>(again, QStringLiteral("tunnelFailure"))->text().contains(QStringLiteral("already in use")),
                 qPrintable(shownChild<QLabel>(again, QStringLiteral("tunnelFailure"))->text()));
        QCOMPARE(again->pfs().size(), 1);
        shot(again, QStringLiteral("pf-03-saved-forward-busy"));
        add(again, QString::number(port), QStringLiteral("localhost"), QStringLiteral("80"));
        QTRY_VERIFY_WITH_TIMEOUT(again->errorLabel()->isVisible(), 5000);
        QVERIFY2(again->errorLabel()->text().contains(QStringLiteral("already in use")), qPrintable(again->errorLabel()->text()));
        // The Linux peer's forward carries on.
        Request r(port);
        QTRY_VERIFY_WITH_TIMEOUT(r.finished, 5000);
        QVERIFY2(r.answer.endsWith("the peer's web page"), r.answer.constData());
        QWidget *row = lin->findChild<QWidget *>(QStringLiteral("tunnel-%1").arg(port));
        QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("removeTunnel")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lin->pfs().isEmpty(), 5000);
        // The port is free: the locked peer's saved forward, added again, listens (the cells
        // kept the refused add's text).
        for (QLineEdit *cell : {again->localPortEdit(), again->remoteHostEdit(), again->remotePortEdit()})
            cell->clear();
        add(again, QString::number(port), QStringLiteral("127.0.0.1"), QString::number(web.serverPort()));
        QTRY_VERIFY_WITH_TIMEOUT(!shownChild<QLabel>(again, QStringLiteral("tunnelFailure")), 5000);
        QCOMPARE(again->pfs().size(), 1);
        Request through(port);
        QTRY_VERIFY_WITH_TIMEOUT(through.finished, 5000);
        QVERIFY2(through.answer.endsWith("the peer's web page"), through.answer.constData());
    }
};

TESSAVON_FILE_TEST_MAIN(PortForwardJourneyTest)
#include "port_forward_journey_test.moc"
