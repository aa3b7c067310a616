// What a start says when it cannot do what it was asked, in the real program on an X server
// with a window manager: the message is on the screen, in the language the user chose, and
// goes with the user's Enter. And what a start does with a long link: one within 64 KiB of its
// own is opened (handed over by a later start), one past it is said to be too long, by a later
// start in a message of its own, by a first start in its main window.
#include "support/journey_app.h"

#include <QColor>
#include <QScopeGuard>

#include <csignal>
#include <sys/types.h>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"
#include <X11/Xutil.h>

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

// The bound of a link, in bytes of its own.
constexpr qint64 kLinkBound = 64 * 1024;

// A link to the stand-in's second peer of `bytes` bytes (UTF-8), made long with `fill`.
QString linkOf(qint64 bytes, const QString &fill)
{
    QString link = QStringLiteral("tessavon://connect/222333444?x=");
    const qint64 fillBytes = fill.toUtf8().size();
    link += fill.repeated(qsizetype((bytes - link.toUtf8().size()) / fillBytes));
    link += QString(qsizetype(bytes - link.toUtf8().size()), u'a');
    return link;
}

// The shown window of the program's process with the title, on the X server, once there
// (empty if none came).
QString shownWindowOf(const XServer &x, Program &program, int ms = 60000)
{
    QString window;
    const bool ended = QTest::qWaitFor(
        [&] {
            const QStringList shown = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(program.process().processId())})
                                          .split(u'\n', Qt::SkipEmptyParts);
            for (const QString &candidate : shown)
                if (x.name(candidate) == QLatin1String("Tessavon"))
                    window = candidate;
            return !window.isEmpty() || !program.running();
        },
        scaledTimeout(ms));
    if (!ended)
        qWarning().noquote() << QStringLiteral("no window of the program was shown within %1 s").arg(scaledTimeout(ms) / 1000);
    return window;
}

QString keptTexts(const ProgramHome &home)
{
    QFile file(QDir(home.dataDir()).filePath(QStringLiteral("interface-start-texts.json")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// How light the window's background is at its top left corner (0 black to 255 white), as the
// X server shows it; -1 when it cannot be read.
int cornerLightness(const QString &display, const QString &window)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return -1;
    int lightness = -1;
    if (XImage *image = XGetImage(d, Window(window.toULong()), 3, 3, 1, 1, AllPlanes, ZPixmap)) {
        const unsigned long pixel = XGetPixel(image, 0, 0);
        lightness = QColor::fromRgb(QRgb(pixel & 0xFFFFFF)).lightness();
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return lightness;
}

} // namespace

class StartMessagesJourneyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<XServer> _x;
    std::unique_ptr<WindowManagerProcess> _wm;

private slots:
    void initTestCase()
    {
        _x = std::make_unique<XServer>(QSize(1600, 1000));
        if (!_x->usable())
            return;
        _wm = std::make_unique<WindowManagerProcess>(_x->display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(_x->display()) || !_wm->running(), 20000);
        if (_wm->running())
            journey::waitForWindowManager(_x->display(), [this] { return _wm->running(); });
    }
    void cleanupTestCase()
    {
        _wm.reset();
        _x.reset();
    }

    // Fault: with German chosen, the start-up failure box (the core missing), the box of a
    // start while an earlier one failed and the box of a link too long were English: their
    // texts came from the core, which such a start has not loaded (or cannot). Every message a
    // start shows before, or without, a main window follows the language chosen. Fault: with
    // the dark theme chosen they were light; they follow the theme chosen too.
    void everyStartMessageFollowsTheLanguageChosen_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("detail"); // how the detail begins
        QTest::addColumn<QString>("theme");
        QTest::newRow("the core missing") << "core missing"
                                          << "Tessavon konnte nicht starten."
                                          << "Der native Kern kann nicht geöffnet werden: "
                                          << "dark";
        QTest::newRow("an earlier start failed") << "earlier start failed"
                                                 << "Ein früherer Start von Tessavon ist fehlgeschlagen."
                                                 << "Er zeigt in einer eigenen Meldung, warum."
                                                 << "light";
        QTest::newRow("a link too long") << "link too long"
                                         << "Der Link ist zu lang."
                                         << "Ein Link darf höchstens 64 KiB lang sein."
                                         << "dark";
        // Fault: two links each within the bound, too long together, were told "The link is too
        // long", which neither was.
        QTest::newRow("links too long together") << "links too long together"
                                                 << "Die Argumente sind zu lang."
                                                 << "Die Argumente eines Starts dürfen insgesamt höchstens 64 KiB lang sein."
                                                 << "light";
        QTest::newRow("a password too long") << "password too long"
                                             << "Das Passwort ist zu lang."
                                             << "Die Argumente eines Starts dürfen insgesamt höchstens 64 KiB lang sein."
                                             << "dark";
        QTest::newRow("the data folder in use") << "data folder in use"
                                                << "Tessavon konnte nicht starten."
                                                << "Tessavon läuft bereits mit dem Datenordner "
                                                << "light";
        QTest::newRow("the program does not answer") << "no answer"
                                                     << "Tessavon konnte nicht starten."
                                                     << "Tessavon läuft bereits für diesen Benutzer, antwortet aber nicht."
                                                     << "dark";
    }
    void everyStartMessageFollowsTheLanguageChosen()
    {
        QFETCH(QString, situation);
        QFETCH(QString, headline);
        QFETCH(QString, detail);
        QFETCH(QString, theme);
        JOURNEY_SKIP_UNLESS(_x->usable(), xServer);
        JOURNEY_SKIP_UNLESS(_wm->running(), windowManager);
        ProgramHome home(journey::kScenario);
        {
            QFile options(QDir(home.dataDir()).filePath(QStringLiteral("options-local.json")));
            QVERIFY(options.open(QIODevice::WriteOnly));
            options.write(QJsonDocument(QJsonObject{{"lang", "de"}, {"theme", theme}}).toJson());
        }
        const QMap<QString, QString> missingCore{{QStringLiteral("TESSAVON_CORE_LIB"), home.dataDir() + QStringLiteral("/no-such-core.so")}};
        // The user's earlier start, with German chosen: its main window came up (and kept what a
        // start without it shows, which the message below tells).
        {
            Program earlier(home, {});
            QTRY_VERIFY2_WITH_TIMEOUT(earlier.log().contains(QStringLiteral("initDeepLinks")), qPrintable(earlier.log().right(2000)), 60000);
            if (!QTest::qWaitFor(
                    [&home, &theme] {
                        const QString kept = keptTexts(home);
                        return kept.contains(QStringLiteral("konnte nicht starten")) && kept.contains(QStringLiteral("\"%1\"").arg(theme));
                    },
                    scaledTimeout(20000)))
                qWarning("the earlier start kept no German texts, or not the theme");
            earlier.process().terminate();
            QVERIFY(earlier.ended(scaledTimeout(30000)));
        }

        std::unique_ptr<Program> first;
        auto resume = qScopeGuard([&first] {
            if (first)
                ::kill(pid_t(first->process().processId()), SIGCONT);
        });
        QStringList args;
        QMap<QString, QString> env;
        QTemporaryDir otherRuntime;
        if (situation == QLatin1String("core missing")) {
            env = missingCore;
        } else if (situation == QLatin1String("earlier start failed")) {
            first = std::make_unique<Program>(home, QStringList{}, QString(), missingCore);
            QTRY_VERIFY2_WITH_TIMEOUT(first->log().contains(QStringLiteral("start-up failed")), qPrintable(first->log().right(1500)), 60000);
            args = QStringList{QStringLiteral("--connect"), QStringLiteral("123456789")};
        } else {
            first = std::make_unique<Program>(home, QStringList{});
            QTRY_VERIFY2_WITH_TIMEOUT(first->log().contains(QStringLiteral("initDeepLinks")), qPrintable(first->log().right(1500)), 60000);
            if (situation == QLatin1String("link too long")) {
                args = QStringList{linkOf(kLinkBound + 1, QStringLiteral("a"))};
            } else if (situation == QLatin1String("links too long together")) {
                args = QStringList{linkOf(40000, QStringLiteral("a")), linkOf(40000, QStringLiteral("b"))};
            } else if (situation == QLatin1String("password too long")) {
                args = QStringList{QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"),
                                   QString(qsizetype(kLinkBound), u'p')};
            } else if (situation == QLatin1String("data folder in use")) {
                QFile::setPermissions(otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                env = {{QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path()}};
            } else {
                QCOMPARE(::kill(pid_t(first->process().processId()), SIGSTOP), 0);
            }
        }

        Program start(home, args, _x->display(), env);
        const QString box = shownWindowOf(*_x, start);
        QVERIFY2(!box.isEmpty(), qPrintable(start.log().right(3000)));
        QCOMPARE(_x->name(box), QStringLiteral("Tessavon"));
        // Its log, read from the pipe as the loop turns, says what it shows.
        QTRY_VERIFY2_WITH_TIMEOUT(start.log().contains(QStringLiteral("shown: %1 | %2").arg(headline, detail)), qPrintable(start.log().right(3000)),
                                  30000);
        // In the theme chosen, as the X server shows it (once it has drawn it).
        const auto inTheme = [&] {
            const int lightness = cornerLightness(_x->display(), box);
            return lightness >= 0 && (theme == QLatin1String("dark") ? lightness < 96 : lightness > 160);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            inTheme(),
            qPrintable(QStringLiteral("the box is %1 light (0-255), the theme chosen %2").arg(cornerLightness(_x->display(), box)).arg(theme)), 20000);
        // The user reads it and presses Enter: the start ends, as a failure.
        QVERIFY(_x->activate(box));
        _x->xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(start.ended(scaledTimeout(30000)), qPrintable(start.log().right(2000)));
        QCOMPARE(start.process().exitCode(), 1);
        if (first)
            QVERIFY2(!first->log().contains(QStringLiteral("arguments of a later start")), qPrintable(first->log().right(1500)));
    }

    // Fault: a link of 65,528 to 65,535 bytes was refused as longer than 64 KiB (the bound
    // counted the hand-off's own bytes). Fault: a link too long on a first start stopped the
    // start with a message that the program could not start. A link of up to 64 KiB of its own,
    // in whatever characters, is opened by a first start and handed over by a later one; one
    // longer is not, and the user is told so: by a later start in a message of its own, by a
    // first start in its main window, which starts.
    void aLinkWithinItsBoundIsOpenedAndOneLongerIsSaidToBeTooLong_data()
    {
        QTest::addColumn<bool>("later"); // a later start, handing over to a running program
        QTest::addColumn<QString>("link");
        const QList<std::pair<const char *, QString>> fills{{"ASCII", QStringLiteral("a")},
                                                            {"characters of two and three bytes", QStringLiteral("\u00fc\u20ac")}};
        for (bool later : {false, true})
            for (const auto &[name, fill] : fills)
                for (qint64 bytes : {kLinkBound - 1, kLinkBound, kLinkBound + 1})
                    QTest::addRow("%s, %s, %lld bytes", later ? "a later start" : "a first start", name, bytes) << later << linkOf(bytes, fill);
    }
    void aLinkWithinItsBoundIsOpenedAndOneLongerIsSaidToBeTooLong()
    {
        QFETCH(bool, later);
        QFETCH(QString, link);
        JOURNEY_SKIP_UNLESS(_x->usable(), xServer);
        JOURNEY_SKIP_UNLESS(_wm->running(), windowManager);
        const bool fits = link.toUtf8().size() <= kLinkBound;
        const QString opened = QStringLiteral("session stream opened for 222333444");
        ProgramHome home(journey::kScenario);
        std::unique_ptr<Program> first;
        if (later) {
            first = std::make_unique<Program>(home, QStringList{});
            QVERIFY2(first->listening(), qPrintable(first->log().right(900)));
        }
        Program start(home, {link}, _x->display());
        if (later && fits) {
            QVERIFY2(start.ended(scaledTimeout(60000)), qPrintable(start.log().right(2000)));
            QCOMPARE(start.process().exitCode(), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(first->log().contains(opened), qPrintable(first->log().right(2000)), 60000);
            return;
        }
        if (later) {
            const QString box = shownWindowOf(*_x, start);
            QVERIFY2(!box.isEmpty(), qPrintable(start.log().right(3000)));
            QTRY_VERIFY2_WITH_TIMEOUT(
                start.log().contains(QStringLiteral("shown: The link is too long. | A link may be at most 64 KiB long. This one was not opened.")),
                qPrintable(start.log().right(3000)), 30000);
            QVERIFY2(!first->log().contains(QStringLiteral("arguments of a later start")), qPrintable(first->log().right(1500)));
            QVERIFY2(!first->log().contains(opened), qPrintable(first->log().right(1500)));
            return;
        }
        if (fits) {
            QTRY_VERIFY2_WITH_TIMEOUT(start.log().contains(opened), qPrintable(start.log().right(3000)), 60000);
            return;
        }
        // The main window is on the screen and says why nothing opened.
        const QString main = shownWindowOf(*_x, start);
        QVERIFY2(!main.isEmpty(), qPrintable(start.log().right(3000)));
        QTRY_VERIFY2_WITH_TIMEOUT(start.log().contains(QStringLiteral("the arguments of the start were too long; shown: The link is too long. A "
                                                                      "link may be at most 64 KiB long. This one was not opened.")),
                                  qPrintable(start.log().right(3000)), 60000);
        QCOMPARE(_x->name(main), QStringLiteral("Tessavon"));
        QVERIFY2(!start.log().contains(QStringLiteral("start-up failed")), qPrintable(start.log().right(1500)));
        QVERIFY2(!start.log().contains(opened), qPrintable(start.log().right(1500)));
        QVERIFY(start.running());
    }
};

TESSAVON_TEST_MAIN(StartMessagesJourneyTest)
#include "start_messages_journey_test.moc"
