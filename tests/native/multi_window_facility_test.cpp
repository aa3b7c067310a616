#include "support/test_support.h"

#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_shell.h"
#include "base/task.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <functional>
#include <map>

namespace {

// A window that writes down what it is asked to do, and answers from what it was told.
class RecordingShell : public QObject, public WindowShell {
public:
    QStringList calls;
    bool visible = false;
    bool minimized = false;
    bool maximizedState = false;
    bool fullscreen = false;
    bool prevents = false;
    QRect rect{10, 20, 300, 200};

    QObject *object() override { return this; }
    bool isVisible() const override { return visible; }
    void show() override
    {
        note(QStringLiteral("show"));
        visible = true;
    }
    void hide() override
    {
        note(QStringLiteral("hide"));
        visible = false;
    }
    void showNormal() override { note(QStringLiteral("showNormal")); }
    void showWithoutActivation() override { note(QStringLiteral("showWithoutActivation")); }
    void raise() override { note(QStringLiteral("raise")); }
    void focus() override { note(QStringLiteral("focus")); }
    bool isMinimized() const override { return minimized; }
    void minimize() override { note(QStringLiteral("minimize")); }
    void leaveMinimized() override
    {
        note(QStringLiteral("leaveMinimized"));
        minimized = false;
    }
    bool isMaximized() const override { return maximizedState; }
    void maximize() override { note(QStringLiteral("maximize")); }
    void unmaximize() override { note(QStringLiteral("unmaximize")); }
    bool isFullscreen() const override { return fullscreen; }
    void setFullscreen(bool on) override { note(QStringLiteral("setFullscreen %1").arg(int(on))); }
    bool preventClose() const override { return prevents; }
    void setPreventClose(bool on) override
    {
        note(QStringLiteral("setPreventClose %1").arg(int(on)));
        prevents = on;
    }
    void close() override { note(QStringLiteral("close")); }
    void requestClose() override { note(QStringLiteral("requestClose")); }
    QRect frame() const override { return rect; }
    void setFrame(const QRect &frame) override { note(QStringLiteral("setFrame ") + text(frame)); }
    std::optional<QRect> userFrame() const override { return rect; }
    void setFrameFittedFrom(const QRect &fitted, const QRect &) override { setFrame(fitted); }
    QPoint position() const override { return rect.topLeft(); }
    void moveTo(const QPoint &) override { note(QStringLiteral("moveTo")); }
    void resize(const QSize &) override { note(QStringLiteral("resize")); }
    void setFixedSize(const QSize &) override { note(QStringLiteral("setFixedSize")); }
    QSize frameExtent() const override { return {}; }
    void placeOnScreenFor(const QRect &frame) override { note(QStringLiteral("placeOnScreenFor ") + text(frame)); }
    void centerOnScreen() override { note(QStringLiteral("centerOnScreen")); }
    void moveToTopRightOfScreen() override { note(QStringLiteral("moveToTopRightOfScreen")); }
    QScreen *screen() const override { return nullptr; }
    void setScreen(QScreen *) override { note(QStringLiteral("setScreen")); }
    void setKeepsCaptionInWorkArea(bool on) override { note(QStringLiteral("setKeepsCaptionInWorkArea %1").arg(int(on))); }
    QString title() const override { return {}; }
    void setTitle(const QString &title) override { note(QStringLiteral("setTitle ") + title); }
    void setTitleBarVisible(bool visible) override { note(QStringLiteral("setTitleBarVisible %1").arg(int(visible))); }
    void setBackground(const QColor &color) override { note(QStringLiteral("setBackground ") + color.name()); }
    qreal opacity() const override { return 1.0; }
    void setOpacity(qreal) override { note(QStringLiteral("setOpacity")); }
    void setStaysOnTop(bool) override { note(QStringLiteral("setStaysOnTop")); }
    void setFocusOnlyFromUser(bool) override { note(QStringLiteral("setFocusOnlyFromUser")); }

private:
    void note(const QString &call) { calls << call; }
    static QString text(const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }
};

// What a row of the shell table asks the facility to do with window `id`.
using FacilityCall = std::function<void(MultiWindowFacility &facility, int id)>;

const std::map<QString, FacilityCall> &facilityCalls()
{
    static const std::map<QString, FacilityCall> calls{
        {QStringLiteral("setFrame"), [](MultiWindowFacility &f, int id) { f.setFrame(id, QRect(5, 6, 700, 500)); }},
        {QStringLiteral("placeOnScreenFor"), [](MultiWindowFacility &f, int id) { f.placeOnScreenFor(id, QRect(1950, 30, 600, 400)); }},
        {QStringLiteral("center"), [](MultiWindowFacility &f, int id) { f.center(id); }},
        {QStringLiteral("setTitle"), [](MultiWindowFacility &f, int id) { f.setTitle(id, QStringLiteral("Peer - Remote")); }},
        {QStringLiteral("setFullscreen"), [](MultiWindowFacility &f, int id) { f.setFullscreen(id, true); }},
        {QStringLiteral("minimize"), [](MultiWindowFacility &f, int id) { f.minimize(id); }},
        {QStringLiteral("maximize"), [](MultiWindowFacility &f, int id) { f.maximize(id); }},
        {QStringLiteral("unmaximize"), [](MultiWindowFacility &f, int id) { f.unmaximize(id); }},
        {QStringLiteral("show"), [](MultiWindowFacility &f, int id) { f.show(id); }},
        {QStringLiteral("hide"), [](MultiWindowFacility &f, int id) { f.hide(id); }},
        {QStringLiteral("focus"), [](MultiWindowFacility &f, int id) { f.focus(id); }},
        {QStringLiteral("setPreventClose"), [](MultiWindowFacility &f, int id) { f.setPreventClose(id, true); }},
        {QStringLiteral("showTitleBar"), [](MultiWindowFacility &f, int id) { f.showTitleBar(id, false); }},
        {QStringLiteral("setBackgroundColor"), [](MultiWindowFacility &f, int id) { f.setBackgroundColor(id, Qt::black); }},
        {QStringLiteral("close"), [](MultiWindowFacility &f, int id) { f.close(id); }},
    };
    return calls;
}

} // namespace

// Calls between windows: answered on a later turn, never re-entrantly, and failing cleanly.
class MultiWindowFacilityTest : public QObject {
    Q_OBJECT

    static Task<QString> outcome(MultiWindowFacility *facility, int target, QString method)
    {
        try {
            const QJsonValue none;
            const QJsonValue reply = co_await facility->invokeMethod(1, target, method, none);
            co_return QStringLiteral("reply:") + reply.toString();
        } catch (const MultiWindowError &e) {
            co_return QStringLiteral("error:") + QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            co_return QStringLiteral("failed:") + QString::fromUtf8(e.what());
        }
    }

private slots:
    void handlerRunsOnALaterTurnAndReplyComesBack()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        HostWindow main;
        facility.registerMainWindow(&main.shell());
        bool ran = false;
        facility.setMethodHandler(0, [&ran](MultiWindowCall call) -> Task<QJsonValue> {
            ran = true;
            co_return call.method + QString::number(call.fromWindowId);
        });
        Task<QString> task = outcome(&facility, 0, QStringLiteral("ping"));
        QVERIFY(!ran);
        QCOMPARE(QCoro::waitFor(task), QStringLiteral("reply:ping1"));
        QVERIFY(ran);
    }

    void callsThatCannotBeAnsweredFail()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        HostWindow main;
        facility.registerMainWindow(&main.shell());
        facility.setHandlerWait(std::chrono::milliseconds(200));
        QVERIFY(QCoro::waitFor(outcome(&facility, 7, QStringLiteral("x"))).startsWith(QStringLiteral("error:")));
        // A window that never listens.
        QVERIFY(QCoro::waitFor(outcome(&facility, 0, QStringLiteral("x"))).startsWith(QStringLiteral("error:")));
        facility.setMethodHandler(0, [](MultiWindowCall) -> Task<QJsonValue> {
            throw std::invalid_argument("bad argument");
            co_return QJsonValue();
        });
        QCOMPARE(QCoro::waitFor(outcome(&facility, 0, QStringLiteral("x"))), QStringLiteral("failed:bad argument"));
    }

    // A request sent right after creating a window used to fail while the window started.
    void callToAStartingWindowWaitsForItsHandler()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        Task<QString> task = outcome(&facility, id, QStringLiteral("new_remote_desktop"));
        QTest::qWait(150);
        facility.setMethodHandler(id, [](MultiWindowCall call) -> Task<QJsonValue> { co_return call.method; });
        QCOMPARE(QCoro::waitFor(task), QStringLiteral("reply:new_remote_desktop"));
    }

    void createdWindowsStartThroughTheLauncher()
    {
        QList<QStringList> launched;
        MultiWindowFacility facility([&launched](const QStringList &args) { launched << args; }, hostWindowFactory());
        const int first = QCoro::waitFor(facility.createWindow(QStringLiteral("{\"type\":1}")));
        const int second = QCoro::waitFor(facility.createWindow(QString()));
        QTRY_COMPARE(launched.size(), 2);
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);
        QCOMPARE(launched[0], (QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{\"type\":1}")}));
        QCOMPARE(facility.subWindowIds(), (QList<int>{1, 2}));
        QVERIFY(!facility.window(1)->isVisible());
        facility.close(1);
        QTRY_COMPARE(facility.subWindowIds(), QList<int>{2});
    }

    void preventCloseTurnsCloseIntoARequest()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(HostWindow::of(facility.window(id)), &HostWindow::closeRequested);
        facility.window(id)->close();
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id)->isVisible());
    }

    // The facility's close deleted a prevent-close window behind its window events: the main
    // window kept the dead id and its next call to it failed.
    void closeOfAPreventCloseWindowIsOnlyARequest()
    {
        MultiWindowFacility facility({}, hostWindowFactory());
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(HostWindow::of(facility.window(id)), &HostWindow::closeRequested);
        QSignalSpy closed(&facility, &MultiWindowFacility::windowClosed);
        facility.close(id);
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id));
        // Closing for good switches prevent-close off first.
        facility.setPreventClose(id, false);
        facility.close(id);
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!facility.window(id));
        QCOMPARE(requests.count(), 1);
    }

    // Showing a minimised window left it minimised: asking again for a peer whose window the
    // user had minimised brought nothing up.
    void showBringsAMinimisedWindowBack_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised before") << true;
    }
    void showBringsAMinimisedWindowBack()
    {
        QFETCH(bool, maximised);
        MultiWindowFacility facility({}, hostWindowFactory());
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        if (maximised)
            facility.maximize(id);
        facility.minimize(id);
        QTRY_VERIFY(facility.window(id)->isMinimized());
        facility.show(id);
        QTRY_VERIFY(!facility.window(id)->isMinimized());
        QVERIFY(facility.window(id)->isVisible());
        QCOMPARE(facility.isMaximized(id), maximised);
    }

    // The facility names no widget: it makes each window with the maker it was given, and every
    // control of a window by id reaches that window's shell, and nothing else.
    void windowsAreMadeByTheGivenMakerAndDrivenThroughTheirShell_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("preventsClose");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("goes");
        QTest::newRow("frame") << QStringLiteral("setFrame") << false << false << QStringList{QStringLiteral("setFrame 5,6 700x500")} << false;
        QTest::newRow("screen of its own") << QStringLiteral("placeOnScreenFor") << false << false
                                           << QStringList{QStringLiteral("placeOnScreenFor 1950,30 600x400")} << false;
        QTest::newRow("centre") << QStringLiteral("center") << false << false << QStringList{QStringLiteral("centerOnScreen")} << false;
        QTest::newRow("title") << QStringLiteral("setTitle") << false << false << QStringList{QStringLiteral("setTitle Peer - Remote")} << false;
        QTest::newRow("full screen") << QStringLiteral("setFullscreen") << false << false << QStringList{QStringLiteral("setFullscreen 1")} << false;
        QTest::newRow("minimise") << QStringLiteral("minimize") << false << false << QStringList{QStringLiteral("minimize")} << false;
        QTest::newRow("maximise") << QStringLiteral("maximize") << false << false << QStringList{QStringLiteral("maximize")} << false;
        QTest::newRow("unmaximise") << QStringLiteral("unmaximize") << false << false << QStringList{QStringLiteral("unmaximize")} << false;
        QTest::newRow("show") << QStringLiteral("show") << false << false << QStringList{QStringLiteral("show")} << false;
        QTest::newRow("show a minimised one") << QStringLiteral("show") << true << false
                                              << QStringList{QStringLiteral("leaveMinimized"), QStringLiteral("show")} << false;
        QTest::newRow("hide") << QStringLiteral("hide") << false << false << QStringList{QStringLiteral("hide")} << false;
        QTest::newRow("focus") << QStringLiteral("focus") << false << false << QStringList{QStringLiteral("focus")} << false;
        QTest::newRow("prevent close") << QStringLiteral("setPreventClose") << false << false << QStringList{QStringLiteral("setPreventClose 1")}
                                       << false;
        QTest::newRow("title bar") << QStringLiteral("showTitleBar") << false << false << QStringList{QStringLiteral("setTitleBarVisible 0")} << false;
        QTest::newRow("background") << QStringLiteral("setBackgroundColor") << false << false << QStringList{QStringLiteral("setBackground #000000")}
                                    << false;
        QTest::newRow("close a window that prevents it") << QStringLiteral("close") << false << true << QStringList{QStringLiteral("close")} << false;
        QTest::newRow("close") << QStringLiteral("close") << false << false << QStringList{QStringLiteral("requestClose")} << true;
    }
    void windowsAreMadeByTheGivenMakerAndDrivenThroughTheirShell()
    {
        QFETCH(QString, call);
        QFETCH(bool, minimized);
        QFETCH(bool, preventsClose);
        QFETCH(QStringList, expected);
        QFETCH(bool, goes);
        QList<int> madeFor;
        QPointer<RecordingShell> made;
        QList<QStringList> launched;
        MultiWindowFacility facility([&launched](const QStringList &args) { launched << args; },
                                     [&madeFor, &made](int windowId) -> WindowShell * {
                                         madeFor << windowId;
                                         made = new RecordingShell;
                                         return made.data();
                                     });
        const int id = awaitTask(facility.createWindow(QStringLiteral("{\"type\":1}")));
        QCOMPARE(madeFor, QList<int>{id});
        QVERIFY(made);
        QCOMPARE(facility.window(id), static_cast<WindowShell *>(made.data()));
        QCOMPARE(made->objectName(), QStringLiteral("subWindow%1").arg(id));
        QTRY_COMPARE(launched.size(), 1);
        QCOMPARE(launched.first(), (QStringList{QStringLiteral("multi_window"), QString::number(id), QStringLiteral("{\"type\":1}")}));
        // What every window of the facility is asked when it is taken in.
        QCOMPARE(made->calls, QStringList{QStringLiteral("setKeepsCaptionInWorkArea 1")});
        made->calls.clear();
        made->minimized = minimized;
        made->prevents = preventsClose;

        QSignalSpy closed(&facility, &MultiWindowFacility::windowClosed);
        facilityCalls().at(call)(facility, id);
        QCOMPARE(made ? made->calls : QStringList(), expected);
        if (goes) {
            // The window goes on a later turn; the facility forgets it then.
            QTRY_VERIFY(!made);
            QCOMPARE(closed.count(), 1);
            QVERIFY(!facility.window(id));
            QCOMPARE(facility.subWindowIds(), QList<int>{});
        } else {
            QVERIFY(made);
            QCOMPARE(facility.subWindowIds(), QList<int>{id});
            QCOMPARE(closed.count(), 0);
        }
        // A call for a window that does not exist reaches no window.
        const QStringList before = made ? made->calls : QStringList();
        facilityCalls().at(call)(facility, id + 1);
        QCOMPARE(made ? made->calls : QStringList(), before);
    }

    // A facility that was handed no maker (a tool, a test of calls alone) makes no window: it
    // says so, and starts no window instance for it.
    void aFacilityWithoutMakerMakesNoWindow()
    {
        int launches = 0;
        MultiWindowFacility facility([&launches](const QStringList &) { ++launches; });
        QVERIFY_THROWS_EXCEPTION(MultiWindowError, awaitTask(facility.createWindow(QStringLiteral("{}"))));
        QVERIFY(!facility.adoptWindow(3));
        QVERIFY(!facility.window(1));
        QVERIFY(!facility.window(3));
        QCOMPARE(facility.subWindowIds(), QList<int>{});
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(launches, 0);
        // A maker that makes nothing is the same.
        MultiWindowFacility refusing([&launches](const QStringList &) { ++launches; }, [](int) -> WindowShell * { return nullptr; });
        QVERIFY_THROWS_EXCEPTION(MultiWindowError, awaitTask(refusing.createWindow(QStringLiteral("{}"))));
        QVERIFY(!refusing.adoptWindow(3));
        QCOMPARE(refusing.subWindowIds(), QList<int>{});
        QCoreApplication::processEvents();
        QCOMPARE(launches, 0);
    }
};

TESSAVON_TEST_MAIN(MultiWindowFacilityTest)
#include "multi_window_facility_test.moc"
