// The toolbar's row: which buttons exist for which session state, decided without a widget.
#include "widgets/session/remote_toolbar_row.h"

#include "models/session/toolbar_menus.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

// Lets QTest carry the struct in a data column. The macro has to stand at global scope, ahead of
// the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(ToolbarRowInputs)

namespace {
// Writes the row as one line of words in button order, so a single comparison covers which buttons
// are there and how they are ordered. A button without a case adds no word, so a new one needs a
// case here before the tests can see it.
QString names(const QList<ToolbarRowItem> &row)
{
    QStringList out;
    for (const ToolbarRowItem &i : row) {
        switch (i.button) {
        case ToolbarButton::pin:
            out << "pin";
            break;
        case ToolbarButton::mobileActions:
            out << "mobile";
            break;
        case ToolbarButton::monitor:
            // The display's index from zero is part of the word, so two displays in the bar read
            // "monitor0 monitor1".
            out << QStringLiteral("monitor%1").arg(i.display);
            break;
        case ToolbarButton::monitorAll:
            out << "all";
            break;
        case ToolbarButton::monitorMenu:
            out << "monitorMenu";
            break;
        case ToolbarButton::control:
            out << "control";
            break;
        case ToolbarButton::display:
            out << "display";
            break;
        case ToolbarButton::keyboard:
            out << "keyboard";
            break;
        case ToolbarButton::chat:
            out << "chat";
            break;
        case ToolbarButton::voiceCallWaiting:
            out << "callWaiting";
            break;
        case ToolbarButton::voiceCall:
            out << "call";
            break;
        case ToolbarButton::record:
            out << "record";
            break;
        case ToolbarButton::close:
            out << "close";
            break;
        }
    }
    return out.join(u' ');
}
} // namespace

class RemoteToolbarRowTest : public QObject {
    Q_OBJECT

private slots:
    void rowFollowsTheSession_data()
    {
        QTest::addColumn<ToolbarRowInputs>("in");
        QTest::addColumn<QString>("row");
        // The defaults describe a session with one display, keyboard and recording permitted and
        // no call. The cases below start from a copy and change only what they are about.
        const ToolbarRowInputs plain;
        QTest::newRow("one display") << plain << "pin control display keyboard chat record close";

        ToolbarRowInputs android = plain;
        android.platform = QStringLiteral("Android");
        QTest::newRow("android peer") << android << "pin mobile control display keyboard chat record close";

        ToolbarRowInputs two = plain;
        two.displaysCount = two.displays = 2;
        QTest::newRow("two displays, chooser menu") << two << "pin monitorMenu control display keyboard chat record close";

        ToolbarRowInputs inBar = two;
        inBar.showMonitorsToolbar = true;
        QTest::newRow("displays in the bar, single session peer") << inBar << "pin monitor0 monitor1 control display keyboard chat record close";
        // The row added above keeps its own copy of the inputs, so the variable can be changed and
        // used again.
        inBar.supportMultiUiSession = true;
        QTest::newRow("displays in the bar with all") << inBar << "pin monitor0 monitor1 all control display keyboard chat record close";

        // Copied after the change above, so it asks for the displays and the "all" button in the
        // bar. Privacy mode takes away the three of them, not just the chooser menu.
        ToolbarRowInputs privacy = inBar;
        privacy.privacyModeActive = true;
        QTest::newRow("privacy mode hides the chooser") << privacy << "pin control display keyboard chat record close";

        ToolbarRowInputs noKeys = plain;
        noKeys.keyboard = false;
        noKeys.recordingPermitted = false;
        QTest::newRow("no keyboard, no recording") << noKeys << "pin control display chat close";

        // Still has recordingPermitted off from noKeys. A recording that runs must keep its
        // button, or it couldn't be stopped from the bar.
        ToolbarRowInputs recording = noKeys;
        recording.recording = true;
        QTest::newRow("recording runs without the permission") << recording << "pin control display chat record close";

        ToolbarRowInputs waiting = plain;
        waiting.voiceCall = VoiceCallStatus::waitingForResponse;
        QTest::newRow("call waiting") << waiting << "pin control display keyboard chat callWaiting record close";
        ToolbarRowInputs call = plain;
        call.voiceCall = VoiceCallStatus::connected;
        QTest::newRow("call connected") << call << "pin control display keyboard chat call record close";
        // An incoming call has no button in this row; the bar looks the same as without a call.
        call.voiceCall = VoiceCallStatus::incoming;
        QTest::newRow("call incoming") << call << "pin control display keyboard chat record close";
    }
    void rowFollowsTheSession()
    {
        QFETCH(ToolbarRowInputs, in);
        QFETCH(QString, row);
        QCOMPARE(names(toolbarRowItems(in)), row);
    }

    void theMiniatureNumbersEveryDisplay()
    {
        // The all-displays miniature once came without numbers in the monitor menu: every look
        // draws them now.
        const QList<RemoteDisplay> displays{RemoteDisplay{0, 0, 1920, 1080}, RemoteDisplay{1920, 0, 1920, 1080}};
        const MonitorMiniature mini = monitorMiniature(displays);
        for (MiniatureLook look : {MiniatureLook::onBlue, MiniatureLook::dimmed}) {
            // Leaves 4 pixels free on each side of the 32 pixel high target.
            QImage plain(int(mini.size.width()) + 8, 40, QImage::Format_ARGB32);
            plain.fill(Qt::transparent);
            QPainter p(&plain);
            // Display 0 is the chosen one, which makes the second box the unchosen one examined
            // below.
            paintMonitorMiniature(p, QRectF(4, 4, mini.size.width(), 32), mini, 0, look);
            p.end();
            // The unchosen box (display 2) is white with a grey number in its middle.
            const QRectF box = mini.boxes[1].translated(4 + (mini.size.width() - mini.size.width()) / 2, 4 + (32 - mini.size.height()) / 2);
            int grey = 0;
            // Stays inside the box's edges so that its frame isn't counted. Pixels outside the box
            // would count too: a transparent one has the grey value 0, since qGray ignores alpha.
            for (int y = int(box.top()) + 2; y < int(box.bottom()) - 1; ++y)
                for (int x = int(box.left()) + 2; x < int(box.right()) - 1; ++x)
                    if (qGray(plain.pixel(x, y)) < 200)
                        ++grey;
            // Asks for a few dark pixels, not an exact shape, because the digit's outline depends
            // on the font.
            QVERIFY2(grey > 3, "no number in the second display's box");
        }
    }
};

// Makes the application object, which drawing text needs even when the target is only an image.
QTEST_MAIN(RemoteToolbarRowTest)
#include "remote_toolbar_row_test.moc"
