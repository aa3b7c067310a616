/*
 * Drives the install page with simulated clicks and checks which calls reach the core and what the
 * page shows afterwards. Canned core answers, looked up by call name, stand in for real ones; a
 * test sets them before makePage() builds the page, so they are in place whenever the page asks.
 * The answers and the list of recorded calls live in one CoreTestApi instance shared by all tests,
 * which is why init() resets it before each of them. The path rules and the options text are also
 * checked directly through the free functions installPathProblem() and installOptionsText().
 */
#include "support/test_support.h"
#include "foundation/root_overlay.h"

#include "foundation/window_context.h"
#include "pages/install_page.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "base/task.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

class InstallPageTest : public QObject {
    Q_OBJECT
private:
    // Pages are built on a reference to this window, so they must go first. They are locals of the
    // test functions and are gone by the time cleanup() resets it.
    std::unique_ptr<WindowContext> window;

    // The path is pasted into JSON text without escaping, so a caller who wants a quote or a
    // control character must pass it already escaped for JSON. The caller owns the page; the
    // overlay is given a plain pointer. The page is shown because isVisible() is false for the
    // children of a hidden widget.
    std::unique_ptr<InstallPage> makePage(const QString &path = QStringLiteral("/opt/Tessavon"))
    {
        CoreTestApi::instance().override("install_install_path", QStringLiteral("[\"%1\", true]").arg(path));
        auto page = std::make_unique<InstallPage>(*window);
        window->rootOverlay().setOverlay(page.get());
        page->resize(800, 600);
        page->show();
        return page;
    }

    QList<QJsonObject> installCalls() { return CoreTestApi::instance().callsOf("install_install_me"); }

private slots:
    void init()
    {
        // Comes first so that answers overridden by the previous test are gone before the new
        // window and its bridge start.
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        window->setDesktopTypeUnset();
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        // The page is tested for what it hands to the core; the core's own installer (tested
        // on its own) must not run here: it copied the programs into the given folder for real
        // and, finishing during a later test, saved its options under that test's page.
        CoreTestApi::instance().override("install_install_me", "[0, null]", -1);
        // Drops the calls recorded while the bridge started, so a test counts just those made
        // after this point.
        CoreTestApi::instance().clearCalls();
    }
    void cleanup() { window.reset(); }

    void optionsText_data()
    {
        QTest::addColumn<bool>("startMenu");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("text");
        // Each chosen option brings its own leading space, so the text starts with a space unless
        // nothing is chosen, when it is empty.
        QTest::newRow("both") << true << true << " startmenu desktopicon";
        QTest::newRow("start menu") << true << false << " startmenu";
        QTest::newRow("desktop") << false << true << " desktopicon";
        QTest::newRow("none") << false << false << "";
    }
    void optionsText()
    {
        QFETCH(bool, startMenu);
        QFETCH(bool, desktop);
        QFETCH(QString, text);
        QCOMPARE(installOptionsText(startMenu, desktop), text);
    }

    void savedOptionsTickTheBoxes_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("startMenu");
        QTest::addColumn<bool>("desktop");
        // A missing key leaves its box ticked; in these rows a box is unticked by a saved "0".
        QTest::newRow("none saved") << "{}" << true << true;
        QTest::newRow("start menu off") << "{\"STARTMENUSHORTCUTS\":\"0\"}" << false << true;
        QTest::newRow("desktop off") << "{\"DESKTOPSHORTCUTS\":\"0\"}" << true << false;
        // Saved text that can't be parsed must act like nothing saved, with both boxes ticked.
        QTest::newRow("not JSON") << "garbage" << true << true;
    }
    void savedOptionsTickTheBoxes()
    {
        QFETCH(QString, saved);
        QFETCH(bool, startMenu);
        QFETCH(bool, desktop);
        // The saved options are JSON text inside a JSON array, so their quotes need escaping.
        // Building the array lets Qt do it: {"DESKTOPSHORTCUTS":"0"} is sent as
        // ["{\"DESKTOPSHORTCUTS\":\"0\"}",true].
        QJsonArray answer{saved, true};
        CoreTestApi::instance().override("install_install_options", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        auto page = makePage();
        QCOMPARE(page->findChild<QCheckBox *>("startMenuOption")->isChecked(), startMenu);
        QCOMPARE(page->findChild<QCheckBox *>("desktopIconOption")->isChecked(), desktop);
    }

    void installHandsExactlyTheChosenOptionsToTheCore_data()
    {
        QTest::addColumn<bool>("untickStartMenu");
        QTest::addColumn<bool>("untickDesktop");
        QTest::addColumn<QString>("options");
        QTest::newRow("both") << false << false << " startmenu desktopicon";
        QTest::newRow("desktop only") << true << false << " desktopicon";
        QTest::newRow("start menu only") << false << true << " startmenu";
        QTest::newRow("neither") << true << true << "";
    }
    // Both boxes are expected to start ticked, as no saved options are overridden here, so one
    // click unticks a box.
    void installHandsExactlyTheChosenOptionsToTheCore()
    {
        QFETCH(bool, untickStartMenu);
        QFETCH(bool, untickDesktop);
        QFETCH(QString, options);
        auto page = makePage(QStringLiteral("/opt/Tessavon"));
        // The click aims near the corner because a check box reacts only on its mark and text; the
        // default, the widget's centre, can miss both when the layout stretches it.
        if (untickStartMenu)
            QTest::mouseClick(page->findChild<QCheckBox *>("startMenuOption"), Qt::LeftButton, {}, QPoint(5, 5));
        if (untickDesktop)
            QTest::mouseClick(page->findChild<QCheckBox *>("desktopIconOption"), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(page->findChild<QPushButton *>("acceptInstallButton"), Qt::LeftButton);
        QTRY_COMPARE(installCalls().size(), 1);
        const QJsonObject args = installCalls().first().value("args").toObject();
        QCOMPARE(args.value("options").toString(), options);
        QCOMPARE(args.value("path").toString(), QStringLiteral("/opt/Tessavon"));
        QVERIFY(!page->body()->buttonsEnabled());
        QVERIFY(page->findChild<QProgressBar *>("installProgress")->isVisible());
    }

    void afterInstallNothingReacts()
    {
        auto page = makePage();
        QTest::mouseClick(page->findChild<QPushButton *>("acceptInstallButton"), Qt::LeftButton);
        QTRY_COMPARE(installCalls().size(), 1);
        auto *box = page->findChild<QCheckBox *>("startMenuOption");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
        // The box was ticked before the click, so still being ticked shows that the click was
        // ignored.
        QVERIFY(box->isChecked());
        QVERIFY(page->body()->startMenuShortcuts());
        QTest::mouseClick(page->findChild<QPushButton *>("acceptInstallButton"), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QPushButton *>("runWithoutInstallButton"), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QPushButton *>("installCancelButton"), Qt::LeftButton);
        // Calling install() directly bypasses the buttons, so the page itself has to refuse a
        // second start.
        page->body()->install();
        QTRY_COMPARE(installCalls().size(), 1);
        QVERIFY(CoreTestApi::instance().callsOf("install_run_without_install").isEmpty());
        // Still visible means that the cancel click above did not close the page.
        QVERIFY(page->isVisible());
    }

    void unusablePathIsRefusedWithAMessage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("messageKey");
        QTest::newRow("empty") << ""
                               << "install_path_empty_tip";
        QTest::newRow("blank") << "   "
                               << "install_path_empty_tip";
        QTest::newRow("relative") << "Programs/Tessavon"
                                  << "install_path_not_absolute_tip";
        // Two layers of escaping: C++ turns this into /opt/Tess\"avon, and the JSON parser then
        // yields /opt/Tess"avon. In the same way \\n in the next row ends up as a real line break.
        QTest::newRow("quote") << "/opt/Tess\\\"avon"
                               << "install_path_invalid_char_tip";
        QTest::newRow("line break") << "/opt/Tess\\navon"
                                    << "install_path_invalid_char_tip";
    }
    void unusablePathIsRefusedWithAMessage()
    {
        QFETCH(QString, path);
        QFETCH(QString, messageKey);
        auto page = makePage(path);
        QTest::mouseClick(page->findChild<QPushButton *>("acceptInstallButton"), Qt::LeftButton);
        // Gives a call sent by mistake time to arrive; checking at once could pass too early.
        QTest::qWait(50);
        QVERIFY(installCalls().isEmpty());
        auto *error = page->findChild<QLabel *>("installPathError");
        QVERIFY(error->isVisible());
        // The result is the key of the message to show, or nullopt when the path can be used.
        QCOMPARE(installPathProblem(page->body()->path()), std::optional<QString>(messageKey));
        QVERIFY(!error->text().isEmpty());
        // The form stays editable so that another folder can be chosen.
        QVERIFY(page->body()->buttonsEnabled());
        QVERIFY(page->findChild<QPushButton *>("changePathButton")->isEnabled());
    }

    void pathNamingAFileIsRefused()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("a-file");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(installPathProblem(file), std::optional<QString>(QStringLiteral("install_path_is_file_tip")));
        QCOMPARE(installPathProblem(dir.path()), std::nullopt);
        // A folder that does not exist yet is accepted, and so are spaces in its name.
        QCOMPARE(installPathProblem(dir.filePath("new folder with spaces")), std::nullopt);
    }

    void pickingADirectoryAppendsTheAppName()
    {
        auto page = makePage(QStringLiteral("/somewhere/else"));
        // Replaces the picker so that the test supplies the choice itself. The trailing slash
        // checks that joining the app name gives /data/apps/Tessavon with a single separator, and
        // nothing of the old path remains.
        page->body()->setDirectoryPicker([](QWidget *) -> Task<std::optional<QString>> { co_return QStringLiteral("/data/apps/"); });
        awaitTask(page->body()->selectInstallPath());
        QCOMPARE(page->body()->path(), QDir::toNativeSeparators(QStringLiteral("/data/apps/Tessavon")));
    }

    void cancelledPickerKeepsThePath()
    {
        auto page = makePage(QStringLiteral("/opt/Tessavon"));
        // An empty optional stands for a cancelled choice.
        page->body()->setDirectoryPicker([](QWidget *) -> Task<std::optional<QString>> { co_return std::nullopt; });
        awaitTask(page->body()->selectInstallPath());
        QCOMPARE(page->body()->path(), QStringLiteral("/opt/Tessavon"));
    }

    void runWithoutInstallButtonFollowsTheCore_data()
    {
        QTest::addColumn<bool>("coreSaysHide");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }
    void runWithoutInstallButtonFollowsTheCore()
    {
        QFETCH(bool, coreSaysHide);
        // The first element tells whether to hide the button, hence the negation in the visibility
        // check.
        CoreTestApi::instance().override("install_show_run_without_install", coreSaysHide ? "[true, true]" : "[false, true]");
        auto page = makePage();
        QCOMPARE(page->findChild<QPushButton *>("runWithoutInstallButton")->isVisible(), !coreSaysHide);
        if (!coreSaysHide) {
            QTest::mouseClick(page->findChild<QPushButton *>("runWithoutInstallButton"), Qt::LeftButton);
            QTRY_COMPARE(CoreTestApi::instance().callsOf("install_run_without_install").size(), 1);
        }
    }

    void tabControllerIsRegisteredWhileThePageLives()
    {
        auto page = makePage();
        QCOMPARE(window->desktopTabController(), page->tabController());
        QCOMPARE(page->tabController()->length(), 1);
        QCOMPARE(page->tabController()->state().tabs.first().key, QStringLiteral("install"));
        // The window holds a pointer to the page's controller, so destroying the page must clear
        // it or the window would be left with a dangling one.
        page.reset();
        QCOMPARE(window->desktopTabController(), nullptr);
    }
};

TESSAVON_TEST_MAIN(InstallPageTest)
#include "install_page_test.moc"
