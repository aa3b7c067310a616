/*
 * Tests the rule that decides whether the keyboard layout question is put to the user, and the
 * dialog that asks it. The first tests feed peer platforms and stored answers through the free
 * functions and look for the dialog by its name in the overlay manager. The last drives the
 * chooser directly, with a coroutine in place of the core's setter. One window fixture serves all
 * tests, while the core double is reset before each.
 */
#include "support/session_fixture.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/session/kb_layout_type_chooser.h"
#include "base/task.h"

#include <QRadioButton>
#include <QTest>

// The keyboard layout chooser: when it shows, and how a choice is stored and marked.
class KbLayoutTypeChooserTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init() { CoreTestApi::instance().reset(); }

    void appliesOnlyToMacPeers_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("local");
        QTest::newRow("mac") << "Mac OS"
                             << "Windows";
        QTest::newRow("windows") << "Windows"
                                 << "";
        QTest::newRow("linux") << "Linux"
                               << "";
        QTest::newRow("android") << "Android"
                                 << "";
    }
    void appliesOnlyToMacPeers()
    {
        QFETCH(QString, platform);
        QFETCH(QString, local);
        QCOMPARE(getLocalPlatformForKBLayoutType(platform), local);
    }

    void shownForMacPeerOnlyWithoutAStoredAnswer_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing stored") << "" << true;
        QTest::newRow("other text") << "ANSI" << true;
        QTest::newRow("ISO") << "ISO" << false;
        QTest::newRow("Not ISO") << "Not ISO" << false;
    }
    void shownForMacPeerOnlyWithoutAStoredAnswer()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        QWidget overlay;
        overlay.resize(800, 600);
        OverlayKeyState key;
        key.mount(&overlay);
        OverlayDialogManager dm(*fx->window);
        dm.setOverlayState(&key);
        CoreTestApi::instance().override(QStringLiteral("get_local_kb_layout_type"), QStringLiteral("[\"%1\", true]").arg(stored));
        showKBLayoutTypeChooserIfNeeded(*fx->window, QStringLiteral("Mac OS"), dm);
        // Only "ISO" and "Not ISO" count as answers: a stored "ANSI" still brings up the dialog,
        // though it is read back unchanged below.
        QCOMPARE(dm.existing(QStringLiteral("kbLayoutTypeChooser")), shown);
        QCOMPARE(kbLayoutType(*fx->window).value(), stored);
        showKBLayoutTypeChooserIfNeeded(*fx->window, QStringLiteral("Windows"), dm);
        // Closes the dialog while its manager and overlay are still alive.
        dm.dismissAll();
    }

    void aChoiceIsMarkedOnlyWhenTheCoreKeptIt()
    {
        // Both variables are declared before the chooser so that they outlive it; the setter holds
        // `coreValue` by reference.
        ObservableString chosen;
        QString coreValue;
        KBLayoutTypeChooser chooser(chosen, [&](QString type) -> Task<bool> {
            // The core keeps only "ISO" here.
            if (type == QLatin1String("ISO"))
                coreValue = type;
            // For "Not ISO" `coreValue` is still empty, so the result is false; for "ISO" it was
            // just stored, so the result is true.
            co_return coreValue == type;
        });
        auto *iso = chooser.findChild<QRadioButton *>(QStringLiteral("kbRadio_ISO"));
        auto *notIso = chooser.findChild<QRadioButton *>(QStringLiteral("kbRadio_NotISO"));
        QVERIFY(iso && notIso);
        notIso->click();
        // The setter is a coroutine, so the refused mark is polled for rather than expected right
        // after the click.
        QTRY_VERIFY(!notIso->isChecked());
        QCOMPARE(chosen.value(), QString());
        iso->click();
        QTRY_COMPARE(chosen.value(), QStringLiteral("ISO"));
        QVERIFY(iso->isChecked());
        QVERIFY(!notIso->isChecked());
    }
};

TESSAVON_TEST_MAIN(KbLayoutTypeChooserTest)
#include "kb_layout_type_chooser_test.moc"
