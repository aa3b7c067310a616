// The connection-manager window with forty clients, as its own process on a real X server
// under a window manager, clicked with real X input: a click on a tab selects that tab and
// leaves the strip where it is, so clicking the same spot again keeps the same tab.
#include "support/journey_app.h"
#include "support/program_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

constexpr int kClients = 40;

QString peerOf(int i)
{
    return QString::number(700000000 + i);
}

// Forty access requests (requests keep the window up: an accepted connection minimises it).
QByteArray fortyClients()
{
    QJsonArray clients;
    for (int i = 0; i < kClients; ++i)
        clients.append(QJsonObject{{"id", 101 + i},
                                   {"peer_id", peerOf(i)},
                                   {"name", QStringLiteral("C%1").arg(i + 1)},
                                   {"kind", "remote"},
                                   {"arrive_ms", 300 + 40 * i},
                                   {"authorized", false}});
    QJsonObject scenario = QJsonDocument::fromJson(journey::kScenario).object();
    scenario.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", clients}});
    return QJsonDocument(scenario).toJson();
}

} // namespace

class CmTabStripJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // Each click rebuilt the whole strip, which ran back to its start and then scrolled the
    // chosen tab to the far edge: the next click on the same spot hit the next tab, and
    // clicking one spot walked through the clients.
    void clickingOneSpotKeepsTheSameTab()
    {
        XServer x;
        if (!x.usable())
            QSKIP("Xvfb and xdotool are needed (scripts/install-deps.sh installs them)");
        WindowManagerProcess wm(x.display());
        QVERIFY(wm.running());
        ProgramHome home(fortyClients());
        Program program(home, {QStringLiteral("--cm")}, x.display());
        // The window's title names the selected client's peer: the last arrival at first.
        QString window;
        QTRY_VERIFY2_WITH_TIMEOUT(!(window = x.waitForWindow(peerOf(kClients - 1))).isEmpty(), qPrintable(program.log().right(900)), 60000);
        auto selectedPeer = [&] {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("(7\\d{8})")).match(x.xdotool({QStringLiteral("getwindowname"), window}));
            return m.hasMatch() ? m.captured(1) : QString();
        };
        // The strip settles on the last tab (its scroll runs 300 ms after the selection).
        QTest::qWait(800);
        QCOMPARE(selectedPeer(), peerOf(kClients - 1));
        // The spot: the first whole tab at the strip's left end (after the icon), which is
        // not the selected one.
        const QRect frame = x.geometry(window);
        const QPoint spot(frame.left() + 36 + 12, frame.top() + 14);
        x.click(spot);
        QString first;
        QTRY_VERIFY2_WITH_TIMEOUT(!(first = selectedPeer()).isEmpty() && first != peerOf(kClients - 1), qPrintable(first), 10000);
        for (int click = 0; click < 3; ++click) {
            // Settled: any scroll the click started has run its course.
            QTest::qWait(800);
            // The pointer stays where it is (a move to the same place would wait for a motion
            // that never comes).
            x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
            QTest::qWait(400);
            QCOMPARE(selectedPeer(), first);
        }
    }
};

TESSAVON_TEST_MAIN(CmTabStripJourneyTest)
#include "cm_tab_strip_journey_test.moc"
