/*
 * Runs the app inside the test process with one core call overridden to fail, finds the resulting
 * message box among the top-level widgets and clicks OK, while a recording handler catches the
 * exit code.
 */
#include "support/journey_app.h"

#include <QMessageBox>

using journey::App;

// A core call that fails at start-up: the user sees why, no window is left half-started, and
// the program ends with a failure code once the message is closed.
class StartupFailureJourneyTest : public QObject {
    Q_OBJECT
private:
    // Gives null until the box is visible, so QTRY_VERIFY can poll it while start-up is still
    // running.
    static QMessageBox *errorBox()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("startupErrorBox") && w->isVisible())
                return qobject_cast<QMessageBox *>(w);
        return nullptr;
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }
    // Runs even when a check returns early, dropping the handler that refers to the test's local
    // list.
    void cleanup() { setApplicationExit({}); }

    void theErrorIsShownAndTheProgramEnds()
    {
        const QString operation = QStringLiteral("main_check_connect_status");
        QList<int> exits;
        setApplicationExit([&exits](int code) { exits << code; });
        // Set before App is constructed, so start-up already meets the failure.
        CoreTestApi::instance().override(operation, QStringLiteral(R"([1, "UNAVAILABLE", "the service cannot be reached", null])"), -1);
        App app;
        QTRY_VERIFY(errorBox());
        QMessageBox *box = errorBox();
        QVERIFY(box->text().contains(QStringLiteral("could not start")));
        QVERIFY(box->informativeText().contains(QStringLiteral("the service cannot be reached")));
        QVERIFY(!app.mainWindow() || !app.mainWindow()->isVisible());
        QVERIFY(exits.isEmpty());
        CoreTestApi::instance().clearOverride(operation);

        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        // Comparing the whole list also catches a repeated exit: {1, 1} would fail.
        QTRY_COMPARE(exits, QList<int>{1});
    }
};

TESSAVON_JOURNEY_MAIN(StartupFailureJourneyTest)
#include "startup_failure_journey_test.moc"
