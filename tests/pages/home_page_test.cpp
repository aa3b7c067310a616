/*
 * Runs the desktop home page against a simulated core and checks what the page asks of it, what it
 * then shows and when it stops asking. Tests script the core through CoreTestApi: answers are
 * overridden or held back, and recorded calls are counted. Some pages take a ManualPollClock, so
 * their polls move on when the test advances it. Others run on the page's default timing and are
 * awaited with the QTRY macros. The service state is also followed into the settings tab, the
 * status line and the session's server model, while the password and help card rules are checked
 * as plain functions.
 */
#include "support/test_support.h"

#include "widgets/window/host_window.h"
#include "foundation/observable.h"
#include "foundation/incoming_only_sizes.h"
#include "pages/desktop_tab_page.h"
#include "foundation/window_context.h"
#include "pages/connection_page.h"
#include "pages/home_page.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"
#include "pages/online_status_widget.h"
#include "pages/settings_tabs.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "foundation/window_state.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The service buttons a settings tab shows now ("settingsButton:Start" or ":Stop").
QStringList serviceButtons(const QWidget *tab)
{
    // The search goes by parentage and object name, not visibility. A list is returned rather than
    // a single name, so a tab holding both buttons at once, or neither, fails the comparison with
    // a one-element list.
    QStringList names;
    for (const QPushButton *b : tab->findChildren<QPushButton *>())
        if (b->objectName() == QLatin1String("settingsButton:Start") || b->objectName() == QLatin1String("settingsButton:Stop"))
            names << b->objectName();
    return names;
}

} // namespace

// Each test builds its own page on a window made fresh for it. Pages keep a reference to that
// window, so they have to be gone before cleanup() drops it; most are locals of the test for that
// reason.
class HomePageTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;

    // Counts the calls recorded since the last clearCalls(). A call is recorded when it is made,
    // so one whose answer is held back already counts. The cast keeps the type equal to the int
    // literals that the compare macros are given.
    int callCount(const char *op) { return int(CoreTestApi::instance().callsOf(QString::fromLatin1(op)).size()); }

private slots:
    // Starting the window makes calls of its own, so the record is cleared after it: a count in a
    // test begins at zero with the window already up.
    void init()
    {
        CoreTestApi::instance().reset();
        window = startedWindow();
        CoreTestApi::instance().clearCalls();
    }
    // Qt Test runs this after a failed test too, so a check that returns early still leaves no
    // window behind for the next one.
    void cleanup() { window.reset(); }

    void pollingStopsWhenThePageIsGone()
    {
        // Declared before the page, which is handed its address and must not outlive it.
        ManualPollClock clock;
        auto *page = new DesktopHomePage(*window, nullptr, &clock);
        page->resize(1000, 600);
        page->show();
        // Both polls run at once and then every second.
        QTRY_COMPARE_GE(callCount("main_get_my_id"), 1);
        QTRY_COMPARE_GE(callCount("main_get_connect_status"), 1);
        // The baseline is taken before the clock moves. One interval must then add at least one
        // read, which shows that the poll repeats and did not merely run once on showing.
        const int first = callCount("main_get_my_id");
        clock.advance(std::chrono::milliseconds(DesktopHomePage::kPollIntervalMs));
        QTRY_COMPARE_GT(callCount("main_get_my_id"), first);
        // Compares addresses, not values: the page has to hand out the window's shared flag
        // itself, since a copy would leave other views of the window behind.
        QCOMPARE(&page->serviceStopped(), &window->sharedValues().serviceStopped);

        // The record is cleared only after the page has been deleted, so the reads it made while
        // alive cannot count against the zeros below.
        delete page;
        CoreTestApi::instance().clearCalls();
        // Three intervals give a timer that survived the page several chances to fire, and the
        // event loop turn after it lets queued work make its calls before they are counted.
        clock.advance(std::chrono::milliseconds(3 * DesktopHomePage::kPollIntervalMs));
        QCoreApplication::processEvents();
        QCOMPARE(callCount("main_get_my_id"), 0);
        QCOMPARE(callCount("main_get_error"), 0);
        QCOMPARE(callCount("main_get_connect_status"), 0);
    }

    // A window's home page and its status lines polled while their window was hidden (the
    // main window of a file-transfer process is never shown).
    void pollsRunWhileTheWindowShowsWhicheverPage()
    {
        ManualPollClock clock;
        // The page becomes a child of the host through the stack, and the host is destroyed before
        // the clock declared above it, so no poll is left holding a dead clock.
        QWidget host;
        host.resize(1000, 600);
        auto *stack = new QStackedWidget(&host);
        (new QVBoxLayout(&host))->addWidget(stack);
        auto *page = new DesktopHomePage(*window, nullptr, &clock);
        stack->addWidget(page);
        // An empty widget is enough here. Making it current hides the home page while the window
        // stays up, which tells the page's own visibility apart from that of its window.
        auto *settings = new QWidget;
        stack->addWidget(settings);
        const QList<OnlineStatusWidget *> lines = page->findChildren<OnlineStatusWidget *>();
        // Needed because all_of and none_of are both true for an empty list: with no status line
        // found, the polling checks below would pass without testing anything.
        QVERIFY(!lines.isEmpty());
        auto linesPolling = [&lines] { return std::all_of(lines.begin(), lines.end(), [](OnlineStatusWidget *l) { return l->polling(); }); };
        auto noLinePolling = [&lines] { return std::none_of(lines.begin(), lines.end(), [](OnlineStatusWidget *l) { return l->polling(); }); };

        // Lets work queued during construction run first, so a poll started too early would show
        // up in the zero counts below.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        clock.advance(std::chrono::milliseconds(3 * DesktopHomePage::kPollIntervalMs));
        QVERIFY(!page->polling());
        QVERIFY(noLinePolling());
        QCOMPARE(callCount("main_get_my_id"), 0);
        QCOMPARE(callCount("main_get_connect_status"), 0);

        host.show();
        QTRY_VERIFY(callCount("main_get_my_id") >= 1 && callCount("main_get_connect_status") >= 1);
        QVERIFY(page->polling() && linesPolling());
        // The settings page reads the service flag this page keeps: the polls go on.
        stack->setCurrentWidget(settings);
        QVERIFY(page->polling());
        const int reads = callCount("main_get_my_id");
        clock.advance(std::chrono::milliseconds(DesktopHomePage::kPollIntervalMs));
        QTRY_COMPARE_GT(callCount("main_get_my_id"), reads);

        host.showMinimized();
        QTRY_VERIFY(!page->polling() && noLinePolling());
        // Makes the home page current again while the window is still minimized. That alone must
        // not restart the polls, which the zero count after three intervals confirms.
        stack->setCurrentWidget(page);
        CoreTestApi::instance().clearCalls();
        clock.advance(std::chrono::milliseconds(3 * DesktopHomePage::kPollIntervalMs));
        QCoreApplication::processEvents();
        QCOMPARE(callCount("main_get_my_id"), 0);

        // Restored: read at once, not a second later.
        host.showNormal();
        QTRY_VERIFY(callCount("main_get_my_id") >= 1 && callCount("main_get_connect_status") >= 1);
        QVERIFY(page->polling() && linesPolling());

        // Checked without waiting, unlike the minimized case: hide() delivers its event before it
        // returns, while a change of window state may reach the widget later.
        host.hide();
        QVERIFY(!page->polling() && noLinePolling());
    }

    void aPollThatOutlivesItsPageTouchesNothing()
    {
        // The core answers after the page is gone: the run must not reach the dead page.
        CoreTestApi::instance().hold("main_get_my_id", true);
        auto *page = new DesktopHomePage(*window);
        page->show();
        // Waits until the ID read is under way and stuck on the hold. Deleting the page before
        // that would leave no unanswered run to test.
        QTRY_COMPARE_GE(callCount("main_get_my_id"), 1);
        // A baseline rather than zero, because the error read goes out together with the ID read
        // and may already be recorded.
        const int errorReads = callCount("main_get_error");
        // The poll's own option reads (a shown page reads others of its own).
        auto pollOptionReads = [] {
            int n = 0;
            for (const QJsonObject &call : CoreTestApi::instance().callsOf(QStringLiteral("main_get_option"))) {
                const QString key = call.value("args").toObject().value("key").toString();
                // Each comparison result is added as 0 or 1, so a call counts once when its key is
                // one of the three and not at all otherwise.
                n += key == QLatin1String("stop-service") || key == QLatin1String("approve-mode") || key == QLatin1String("verification-method");
            }
            return n;
        };
        const int optionReads = pollOptionReads();
        // The order matters: the page dies first and the answer is released afterwards, so the
        // answer arrives for a run whose page no longer exists.
        delete page;
        CoreTestApi::instance().hold("main_get_my_id", false);
        // A request made after the release is answered after the held one: once its answer is
        // in, a run that went on after the held answer would have asked its next question.
        awaitTask(window->coreBridge().binding().mainGetMyId());
        QCOMPARE(callCount("main_get_error"), errorReads);
        QCOMPARE(pollOptionReads(), optionReads);
        // Zero is right here, not a baseline: the run stood waiting for its ID and should not have
        // reached the password yet.
        QCOMPARE(callCount("main_get_temporary_password"), 0);
    }

    // A run's three reads go out together (one turn of the event loop for their answers, not
    // three, every second) and are taken in their order: the ID still comes first.
    void aPollSendsItsReadsTogether()
    {
        CoreTestApi::instance().hold("main_get_my_id", true);
        CoreTestApi::instance().override("main_get_my_id", "[0, \"123456789\"]", 1);
        DesktopHomePage page(*window);
        page.show();
        QTRY_COMPARE_GE(callCount("main_get_my_id"), 1);
        // Seen while the ID answer is still held. Reads sent one after another would stay at the
        // ID, and this wait would time out.
        QTRY_COMPARE_GE(callCount("main_get_error"), 1);
        QTRY_COMPARE_GE(callCount("main_get_option"), 1);
        // The other answers may be in by now, but the ID must not show before its own answer is
        // released. The label groups the digits in threes, so 123456789 reads as 123 456 789.
        QCOMPARE_NE(page.findChild<QLabel *>("myIdField")->text(), QStringLiteral("123 456 789"));
        CoreTestApi::instance().hold("main_get_my_id", false);
        QTRY_COMPARE(page.findChild<QLabel *>("myIdField")->text(), QStringLiteral("123 456 789"));
    }

    void pollShowsIdPasswordAndServiceState()
    {
        auto &core = CoreTestApi::instance();
        core.override("main_get_my_id", "[0, \"123456789\"]", -1);
        core.override("main_get_temporary_password", "[0, \"abc123\"]", -1);
        // The override goes by call name, not by key, so every option read through this call
        // answers "Y" while it lasts, including the approve mode and the verification method.
        core.override("main_get_option", "[0, \"Y\"]", -1); // "stop-service" on
        DesktopHomePage page(*window);
        page.show();
        QTRY_COMPARE(page.findChild<QLabel *>("myIdField")->text(), QStringLiteral("123 456 789"));
        QTRY_VERIFY(page.serviceStopped().value());
        // While the service is stopped no password is offered.
        QCOMPARE(page.findChild<QLabel *>("oneTimePasswordField")->text(), QStringLiteral("-"));
        // The password answer stays overridden throughout, so the change from "-" to abc123 comes
        // from the options alone.
        core.clearOverride("main_get_option");
        QTRY_VERIFY(!page.serviceStopped().value());
        QTRY_COMPARE(page.findChild<QLabel *>("oneTimePasswordField")->text(), QStringLiteral("abc123"));
    }

    // The service state the home page reads is the one the window's other views show: the
    // status line on the page, and the General settings whether made before or after it.
    void theServiceStateReachesTheStatusLineAndTheGeneralSettings()
    {
        auto &core = CoreTestApi::instance();
        // This tab exists before any home page does. It starts with the Stop button and later has
        // to change through the shared flag, as nothing rebuilds it by hand after this.
        std::unique_ptr<SettingsTab> before(createGeneralTab(*window));
        before->rebuildNow();
        QCOMPARE(serviceButtons(before.get()), QStringList{"settingsButton:Stop"});
        core.override("main_get_option", "[0, \"Y\"]", -1); // "stop-service" on
        auto page = std::make_unique<DesktopHomePage>(*window);
        page->show();
        auto *status = page->findChild<QLabel *>("serviceStatusText");
        QVERIFY(status);
        QTRY_COMPARE(status->text(), QStringLiteral("Service is not running"));
        QTRY_COMPARE(serviceButtons(before.get()), QStringList{"settingsButton:Start"});
        // Built when the flag is already set, so no change will reach it: it must read the current
        // value while building. Together the two tabs cover both orders of creation.
        std::unique_ptr<SettingsTab> after(createGeneralTab(*window));
        after->rebuildNow();
        QCOMPARE(serviceButtons(after.get()), QStringList{"settingsButton:Start"});

        core.clearOverride("main_get_option");
        QTRY_COMPARE(serviceButtons(before.get()), QStringList{"settingsButton:Stop"});
        QTRY_COMPARE(serviceButtons(after.get()), QStringList{"settingsButton:Stop"});
        // Only the stopped text is ruled out. What replaces it depends on the connection status,
        // which this test does not set.
        QTRY_VERIFY2(status->text() != QStringLiteral("Service is not running"), qPrintable(status->text()));
    }

    void stoppedServiceShowsStartServiceAndTheLinkStartsIt()
    {
        CoreTestApi::instance().override("main_get_option", "[0, \"Y\"]", -1);
        DesktopHomePage page(*window);
        page.show();
        auto *text = page.findChild<QLabel *>("serviceStatusText");
        auto *link = page.findChild<QLabel *>("startServiceLink");
        QVERIFY(text && link);
        QTRY_COMPARE(text->text(), QStringLiteral("Service is not running"));
        QVERIFY(link->isVisible());
        // Cleared so that the first main_set_option found below comes from the link and not from
        // the page's start.
        CoreTestApi::instance().clearCalls();
        // Emits the label's signal directly, so the test does not depend on where the link text is
        // drawn.
        emit link->linkActivated(QStringLiteral("start"));
        QTRY_VERIFY(!CoreTestApi::instance().callsOf("main_set_option").isEmpty());
        const QJsonObject args = CoreTestApi::instance().callsOf("main_set_option").first().value("args").toObject();
        // The link starts the service by clearing the stop-service option; there is no separate
        // start call to look for.
        QCOMPARE(args.value("key").toString(), QStringLiteral("stop-service"));
        QCOMPARE(args.value("value").toString(), QString());
    }

    void theBoardFollowsTheWindowsServerModel()
    {
        auto &core = CoreTestApi::instance();
        core.override("main_get_my_id", "[0, \"123456789\"]", -1);
        core.override("main_get_temporary_password", "[0, \"abc123\"]", -1);
        auto *session = new Session(*window, std::nullopt, window.get());
        setWindowSession(*window, session);
        DesktopHomePage page(*window);
        page.show();
        QTRY_COMPARE(page.findChild<QLabel *>("myIdField")->text(), QStringLiteral("123 456 789"));
        // Checked without waiting: by the time the page shows the ID, the session's server model
        // must already hold it, because the page and the model share one state.
        QCOMPARE(session->serverModel()->serverId.id(), QStringLiteral("123456789"));
        QTRY_COMPARE(page.findChild<QLabel *>("oneTimePasswordField")->text(), QStringLiteral("abc123"));
        QVERIFY(page.findChild<QWidget *>("refreshPasswordButton")->isVisible());
        // Click-to-approve: no one-time password, no refresh.
        awaitTask(session->serverModel()->setApproveMode(QStringLiteral("click")));
        QTRY_COMPARE(page.findChild<QLabel *>("oneTimePasswordField")->text(), QStringLiteral("-"));
        QTRY_VERIFY(!page.findChild<QWidget *>("refreshPasswordButton")->isVisible());
        awaitTask(session->serverModel()->setApproveMode(QString()));
        // The session is taken off the window before it is deleted, so the window is not left
        // pointing at a dead object.
        setWindowSession(*window, nullptr);
        delete session;
    }

    // In a window with a server model its polls read the connect status and the options twice a
    // second; the status line and the page's poll asked the core the same again every second.
    // They take the model's answers as they come instead.
    void aSessionWindowAsksTheCoreForItsStatusOnce()
    {
        auto &core = CoreTestApi::instance();
        auto *session = new Session(*window, std::nullopt, window.get());
        setWindowSession(*window, session);
        {
            // The inner block ends the page and its clock before the session they draw on is
            // detached and deleted.
            ManualPollClock clock;
            DesktopHomePage page(*window, nullptr, &clock);
            page.show();
            // Counts single reads of stop-service through main_get_option. The model reads its
            // options through main_get_options, so a call counted here was not one of those.
            auto stopServiceReads = [&core] {
                int n = 0;
                for (const QJsonObject &call : core.callsOf(QStringLiteral("main_get_option")))
                    n += call.value("args").toObject().value("key").toString() == QLatin1String("stop-service");
                return n;
            };
            QTRY_VERIFY(session->serverModel()->polling());
            QTRY_VERIFY(callCount("main_get_connect_status") >= 1 && callCount("main_get_options") >= 1);
            // The model's next tick waits on a status answer held back and asks nothing more
            // meanwhile; the line polls every second and the page at each step of the clock.
            const int before = callCount("main_get_connect_status");
            core.hold("main_get_connect_status", true);
            // One more status call means the model's tick is now waiting on the hold. Clearing the
            // record after that leaves any further status call to the line or the page.
            QTRY_COMPARE_GT(callCount("main_get_connect_status"), before);
            core.clearCalls();
            for (int i = 1; i <= 2; ++i) {
                clock.advance(std::chrono::milliseconds(DesktopHomePage::kPollIntervalMs));
                // Each step waits until both pollers have run: the ID read stands for the page,
                // the public server read for the status line. After two steps each has at least
                // two, so the zeros below do not come from idle pollers.
                QTRY_VERIFY(callCount("main_get_my_id") >= i && callCount("main_is_using_public_server") >= i);
            }
            QCOMPARE(callCount("main_get_connect_status"), 0);
            QCOMPARE(stopServiceReads(), 0);

            // What the model reads shows at once on the line and the page.
            core.override("main_get_connect_status", "[0, \"{\\\"status_num\\\":0}\"]", -1);
            core.hold("main_get_connect_status", false);
            auto *text = page.findChild<QLabel *>("serviceStatusText");
            QTRY_COMPARE(window->windowState().svcStatus.value(), SvcStatus::connecting);
            core.override("main_get_connect_status", "[0, \"{\\\"status_num\\\":1}\"]", -1);
            QTRY_COMPARE(window->windowState().svcStatus.value(), SvcStatus::ready);
            // Writes the real option instead of overriding an answer, so the model can find the
            // change in its own reading of the options.
            awaitTask(window->coreBridge().binding().mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
            QTRY_VERIFY(page.serviceStopped().value());
            QTRY_COMPARE(text->text(), QStringLiteral("Service is not running"));
            awaitTask(window->coreBridge().binding().mainSetOption(QStringLiteral("stop-service"), QString()));
            QTRY_VERIFY(!page.serviceStopped().value());
            // The record has not been cleared since the hold began, so this covers both changes of
            // the flag: the page followed them without one stop-service read of its own.
            QCOMPARE(stopServiceReads(), 0);
            core.clearOverride("main_get_connect_status");
        }
        setWindowSession(*window, nullptr);
        delete session;
    }

    void passwordInUseRule_data()
    {
        QTest::addColumn<QString>("approveMode");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("shown");
        // An empty approve mode does not restrict anything here, and with both kinds of password
        // allowed the temporary one is shown.
        QTest::newRow("both passwords") << ""
                                        << "use-both-passwords" << false << "pw";
        QTest::newRow("temporary only") << "password"
                                        << "use-temporary-password" << false << "pw";
        QTest::newRow("permanent only") << ""
                                        << "use-permanent-password" << false << "-";
        // The method alone would allow the password, as in the first row; approving by click
        // overrides it.
        QTest::newRow("click to approve") << "click"
                                          << "use-both-passwords" << false << "-";
        // Differs from the first row only in the stopped flag, so the dash is due to that flag
        // alone.
        QTest::newRow("service stopped") << ""
                                         << "use-both-passwords" << true << "-";
    }
    void passwordInUseRule()
    {
        QFETCH(QString, approveMode);
        QFETCH(QString, method);
        QFETCH(bool, stopped);
        QFETCH(QString, shown);
        // The password passed in is the same "pw" for each row, so a dash is the rule's decision
        // and not a missing password.
        QCOMPARE(shownPassword(stopped, approveMode, method, QStringLiteral("pw")), shown);
    }

    void doubleClickCopiesOnlyAPasswordInUse()
    {
        CoreTestApi::instance().override("main_get_temporary_password", "[0, \"abc123\"]", -1);
        CoreTestApi::instance().override("main_get_my_id", "[0, \"123456789\"]", -1);
        DesktopHomePage page(*window);
        page.show();
        auto *id = page.findChild<QLabel *>("myIdField");
        auto *pw = page.findChild<QLabel *>("oneTimePasswordField");
        QTRY_COMPARE(pw->text(), QStringLiteral("abc123"));
        // Emptied first, so text left from an earlier copy cannot satisfy the check. The password
        // is copied second, over the ID, and so proves a copy of its own.
        QGuiApplication::clipboard()->clear();
        QTest::mouseDClick(id, Qt::LeftButton);
        // The ID is copied as displayed, with its spaces, not as the nine bare digits the core
        // returned.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("123 456 789"));
        QTest::mouseDClick(pw, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc123"));
    }

    void helpCardChoice_data()
    {
        QTest::addColumn<QString>("updateUrl");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("lower");
        QTest::addColumn<bool>("disableInstall");
        QTest::addColumn<int>("card");
        // The update address and the error are both present, so the row settles which goes first.
        // The next row changes only the closed flag, and the error then takes the place.
        QTest::newRow("update wins over error") << "u" << false << "tessavon://"
                                                << "e" << true << false << false << int(HomeHelpCard::update);
        QTest::newRow("closed update shows error") << "u" << true << "tessavon://"
                                                   << "e" << true << false << false << int(HomeHelpCard::error);
        // The error is left empty and the program counts as installed, so nothing else can fill
        // the place once the prefix rules the update out.
        QTest::newRow("other prefix: no update") << "u" << false << "other://"
                                                 << "" << true << false << false << int(HomeHelpCard::none);
        QTest::newRow("install") << "" << false << "tessavon://"
                                 << "" << false << false << false << int(HomeHelpCard::install);
        // Needs both flags: installed, and with a lower version. Without the first, the install
        // row above applies.
        QTest::newRow("upgrade") << "" << false << "tessavon://"
                                 << "" << true << true << false << int(HomeHelpCard::upgrade);
        // The same input as the install row but for the last flag, which turns that card into
        // none.
        QTest::newRow("installation disabled") << "" << false << "tessavon://"
                                               << "" << false << false << true << int(HomeHelpCard::none);
    }
    void helpCardChoice()
    {
        QFETCH(QString, updateUrl);
        QFETCH(bool, closed);
        QFETCH(QString, prefix);
        QFETCH(QString, error);
        QFETCH(bool, installed);
        QFETCH(bool, lower);
        QFETCH(bool, disableInstall);
        QFETCH(int, card);
        HomeHelpCardInputs in;
        in.updateUrl = updateUrl;
        in.updateCardClosed = closed;
        in.uriPrefix = prefix;
        in.serviceError = error;
        in.installed = installed;
        in.installedLowerVersion = lower;
        in.disableInstallation = disableInstall;
        QCOMPARE(int(chooseHomeHelpCard(in)), card);
    }

    void incomingOnlyHomeHasNoRightPaneAndSizesTheWindow()
    {
        // Set before the tab page is built, so that the home page is made in its incoming-only
        // form from the start.
        CoreTestApi::instance().override("is_incoming_only", "[true, true]", -1);
        HostWindow host;
        window->setHostWindow(&host.shell());
        host.setContent(new DesktopTabPage(*window));
        host.show();
        auto *home = host.findChild<DesktopHomePage *>();
        QVERIFY(home);
        QVERIFY(!home->connectionPage());
        QCOMPARE(home->findChild<QWidget *>("homeLeftPane")->width(), 280);
        QVERIFY(home->findChild<OnlineStatusWidget *>());
        // The window takes its size some time after it is shown, so this check waits, while the
        // pane's fixed width of 280 is read at once.
        QTRY_COMPARE(host.size(), getIncomingOnlyHomeSize());
        QCOMPARE_NE(imcomingOnlyHomeSize(), QSize(280, 300));
        // The host is a local and dies at the end of this test, while the window context lives on
        // until cleanup(). Content that refers to the window goes first, then the window's pointer
        // to the host's shell.
        host.setContent(nullptr);
        window->setHostWindow(nullptr);
        CoreTestApi::instance().clearOverride("is_incoming_only");
    }

    void serviceErrorIsShownAsPlainText()
    {
        CoreTestApi::instance().override("main_get_error", "[0, \"<b>port</b> busy\"]", -1);
        DesktopHomePage page(*window);
        page.show();
        QTRY_COMPARE(int(page.shownHelpCard()), int(HomeHelpCard::error));
        auto *content = page.findChild<QLabel *>("helpCardContent");
        QVERIFY(content);
        // Both checks are needed: text() returns the same string in either format, tags included,
        // so only the format shows that the label will not render "port" in bold.
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(content->text(), QStringLiteral("<b>port</b> busy"));
        // The status line of the window says the same problem (it reads it from the window).
        QCOMPARE(window->windowState().serviceError.value(), QStringLiteral("<b>port</b> busy"));
        // The page is still open, so an empty answer from a later poll must also clear the error
        // kept on the window.
        CoreTestApi::instance().override("main_get_error", "[0, \"\"]", -1);
        QTRY_COMPARE(window->windowState().serviceError.value(), QString());
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in a .cpp file, not
// in a header.
TESSAVON_TEST_MAIN(HomePageTest)
#include "home_page_test.moc"
