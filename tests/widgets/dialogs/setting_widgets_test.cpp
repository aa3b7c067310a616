/*
 * Clicks real settings widgets and checks what they show, what they store in the core and what
 * they report to their callbacks. A fresh window context is built for each test after the core's
 * test state is reset, and the widgets reach the store through that context. Core calls are
 * asynchronous, so set-up writes are awaited and results of a click are polled with QTRY macros. A
 * test can replace the core's answer to a named call, which is how refused and failed writes are
 * staged.
 */
#include "support/test_support.h"

#include "widgets/dialogs/setting_widgets.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

class SettingWidgetsTest : public QObject {
    Q_OBJECT
private:
    // The widgets are built on a reference to this context, so they must be destroyed before
    // cleanup() resets it. The tests see to that with locals, or with an explicit delete.
    std::unique_ptr<WindowContext> window;
    TessavonImpl &impl() { return window->coreBridge().binding(); }
    QString global(const QString &key) { return impl().mainGetOptionSync(key); }

private slots:
    void init()
    {
        // The reset comes before the context is built. A failing QCOMPARE leaves its test early,
        // so a clearOverride() further down may not have run, and an old answer would otherwise
        // reach this test's start-up calls.
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
    }
    void cleanup() { window.reset(); }

    // shownBefore is the tick that the stored value must produce, and storedAfter is the value
    // after one click. The two rows with allow-auto-disconnect start from the same "Y" and differ
    // just in customClient, so "" against "N" is the effect of that flag alone.
    void checkBoxStoresByTheRule_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<bool>("customClient");
        QTest::addColumn<bool>("shownBefore");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("enable- on by default, off stores N") << "enable-abr"
                                                             << "" << false << false << true << "N";
        QTest::newRow("reversed enable- starts empty, ticking stores N") << "enable-lan-discovery"
                                                                         << "" << true << false << false << "N";
        QTest::newRow("allow- off stores empty") << "allow-auto-disconnect"
                                                 << "Y" << false << false << true << "";
        QTest::newRow("allow- off in a custom client stores N") << "allow-auto-disconnect"
                                                                << "Y" << false << true << true << "N";
        QTest::newRow("enable- on in a custom client stores Y") << "enable-tunnel"
                                                                << "N" << false << true << false << "Y";
    }
    void checkBoxStoresByTheRule()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(bool, reverse);
        QFETCH(bool, customClient);
        QFETCH(bool, shownBefore);
        QFETCH(QString, storedAfter);
        window->setCustomClientAnswer(customClient);
        // The write is awaited because shownState() is compared right after construction, with no
        // polling in between.
        awaitTask(impl().mainSetOption(key, stored));
        OptionCheckBox::Options o;
        o.reverse = reverse;
        std::optional<bool> updated;
        // The callback writes to a local by reference, so the local is declared before the box and
        // outlives it. The other tests here keep the same order.
        o.update = [&](bool v) { updated = v; };
        OptionCheckBox box(*window, "Label", key, o);
        QCOMPARE(box.shownState(), shownBefore);
        box.box()->click();
        // The click alone changes nothing: the box shows what the store holds afterwards.
        QCOMPARE(box.shownState(), shownBefore);
        // The click starts an asynchronous write, and the callback marks its end. The store and
        // the tick are read only after it has run.
        QTRY_VERIFY(updated.has_value());
        QCOMPARE(global(key), storedAfter);
        QCOMPARE(box.shownState(), !shownBefore);
        // The callback gets the option's value, not the tick. In the reversed row the box goes
        // from unticked to ticked while "N" is stored, and the callback receives false.
        QCOMPARE(*updated, reverse ? shownBefore : !shownBefore);
    }

    void refusedWriteKeepsTheOldState()
    {
        awaitTask(impl().mainSetOption("enable-audio", ""));
        // The override is set after the awaited write above, which would otherwise use it up: the
        // last argument, 1, limits it to one call. The callback runs even though nothing was
        // stored, and the box stays ticked because an empty enable- value counts as on.
        CoreTestApi::instance().override("main_set_option", "[0, null]", 1); // answered, not stored
        bool updated = false;
        OptionCheckBox::Options o;
        o.update = [&](bool) { updated = true; };
        OptionCheckBox box(*window, "Enable audio", "enable-audio", o);
        box.box()->click();
        QTRY_VERIFY(updated);
        QVERIFY(box.shownState());
    }

    // Fault: on a full disk the box flipped back without a word where the user clicked.
    void aFailedWriteSaysWhyUnderTheBox()
    {
        awaitTask(impl().mainSetOption("enable-audio", "N"));
        CoreTestApi::instance().override("main_set_option", R"([1, "STORE", "config.toml could not be written: no space left on device", null])", 1);
        bool updated = false;
        OptionCheckBox::Options o;
        o.update = [&](bool) { updated = true; };
        OptionCheckBox box(*window, "Enable audio", "enable-audio", o);
        // isVisible() is false for a child of a window that is not shown. Without this call the
        // check for a hidden label would prove nothing and the later check for a visible one would
        // fail.
        box.show();
        QVERIFY(!box.errorLabel()->isVisible());
        box.box()->click();
        QTRY_VERIFY(updated);
        QVERIFY(!box.shownState());
        QVERIFY(box.errorLabel()->isVisible());
        QVERIFY2(box.errorLabel()->text().contains(QStringLiteral("config.toml could not be written")), qPrintable(box.errorLabel()->text()));
        // Stored the next time: the reason goes.
        updated = false;
        // The one-call override is spent, so this write reaches the store. The flag had to be
        // cleared first, or the wait below would end at once on the earlier callback.
        box.box()->click();
        QTRY_VERIFY(updated);
        QVERIFY(box.shownState());
        QVERIFY(!box.errorLabel()->isVisible());
    }

    void fixedAndFakeBoxesIgnoreInput()
    {
        // The -1 keeps the override in force for any number of calls, until clearOverride()
        // removes it before the second box is built. That box is therefore inert through fakeValue
        // alone.
        CoreTestApi::instance().override("main_is_option_fixed", "[true, true]", -1);
        awaitTask(impl().mainSetOption("enable-clipboard", "N"));
        OptionCheckBox fixed(*window, "Enable clipboard", "enable-clipboard");
        QVERIFY(!fixed.shownState());
        QVERIFY(!fixed.reactsToInput());
        QVERIFY(fixed.label()->styleSheet().isEmpty()); // not greyed
        QTest::mouseClick(fixed.label(), Qt::LeftButton);
        // An absent write gives nothing to wait for, so the event loop runs for a moment to let a
        // wrongly started one reach the store.
        QTest::qWait(50);
        QCOMPARE(global("enable-clipboard"), QStringLiteral("N"));
        CoreTestApi::instance().clearOverride("main_is_option_fixed");

        OptionCheckBox::Options o;
        o.fakeValue = true;
        OptionCheckBox fake(*window, "Enable clipboard", "enable-clipboard", o);
        // The store still holds "N" from above, so the tick comes from fakeValue and not from the
        // option.
        QVERIFY(fake.shownState());
        QVERIFY(!fake.reactsToInput());
        QVERIFY(!fake.label()->styleSheet().isEmpty()); // greyed
    }

    void radioWithoutActionIsGreyAndInert()
    {
        int taps = 0;
        // The second argument is the radio's own value and the third the selected one. This radio
        // is "a" while "b" is selected; the inert one below is "b" and so appears checked. The
        // counter rises only if the tap hands over "a".
        QWidget *active = settingsRadio(*window, "a", "b", "Light", [&](const QVariant &v) { taps += v == QVariant("a"); });
        QWidget *inert = settingsRadio(*window, "b", "b", "Dark", {});
        QTest::mouseClick(active, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QTest::mouseClick(inert, Qt::LeftButton);
        QVERIFY(inert->findChild<QAbstractButton *>("radioMark")->isChecked());
        QVERIFY(!inert->findChild<QLabel *>("radioLabel")->styleSheet().isEmpty());
        delete active;
        delete inert;
    }

    void imageQualityStartValues_data()
    {
        QTest::addColumn<double>("quality");
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("withMore");
        QTest::addColumn<double>("shownQuality");
        QTest::addColumn<double>("shownFps");
        QTest::addColumn<bool>("more");
        QTest::newRow("150 with more") << 150.0 << 30.0 << true << 150.0 << 30.0 << true;
        QTest::newRow("150 without more") << 150.0 << 30.0 << false << 50.0 << 30.0 << false;
        // Values out of range fall back to the defaults instead of the nearest limit: quality 5
        // becomes 50 and 200 fps becomes 30. The same happens to 150 in the row above, where the
        // extended range is not offered.
        QTest::newRow("5 and 200") << 5.0 << 200.0 << true << 50.0 << 30.0 << false;
    }
    void imageQualityStartValues()
    {
        QFETCH(double, quality);
        QFETCH(double, fps);
        QFETCH(bool, withMore);
        QFETCH(double, shownQuality);
        QFETCH(double, shownFps);
        QFETCH(bool, more);
        CustomImageQualityWidget::Options o;
        o.initialQuality = quality;
        o.initialFps = fps;
        o.withMore = withMore;
        CustomImageQualityWidget w(*window, o);
        QCOMPARE(w.quality(), shownQuality);
        QCOMPARE(w.fps(), shownFps);
        QCOMPARE(w.more(), more);
    }

    void onlyTheLastValueIsDeliveredAfterASecond()
    {
        QList<double> delivered;
        CustomImageQualityWidget::Options o;
        o.qualityChanged = [&](double v) { delivered << v; };
        o.initialQuality = 50;
        CustomImageQualityWidget w(*window, o);
        w.setQuality(60);
        w.setQuality(70);
        w.setQuality(80);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 3000);
        QCOMPARE(delivered.first(), 80.0);
        // Away and back within a second delivers the starting value again.
        w.setQuality(90);
        // The value ends on 80, which was already delivered. Waiting for a second entry proves
        // that an equal value is not filtered out.
        w.setQuality(80);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 3000);
        QCOMPARE(delivered.last(), 80.0);
    }

    void moreOffCapsTheQuality()
    {
        QList<double> delivered;
        CustomImageQualityWidget::Options o;
        o.qualityChanged = [&](double v) { delivered << v; };
        o.initialQuality = 800;
        CustomImageQualityWidget w(*window, o);
        QVERIFY(w.more());
        // Starting at 800 switched the box on, so this click switches it off. The quality drops to
        // 100 at once, while the callback follows after the delay; comparing the whole list shows
        // that 800 was never delivered.
        w.moreBox()->click();
        QCOMPARE(w.quality(), 100.0);
        QTRY_COMPARE_WITH_TIMEOUT(delivered, QList<double>{100.0}, 3000);
    }

    void userDefaultsAreWrittenWithADecimalPoint()
    {
        awaitTask(impl().mainSetUserDefaultOption("custom_image_quality", "70"));
        std::unique_ptr<QWidget> w(customImageQualitySetting(*window));
        // The factory returns a plain QWidget and the cast is unchecked, so this test depends on
        // it returning a CustomImageQualityWidget.
        auto *control = static_cast<CustomImageQualityWidget *>(w.get());
        QCOMPARE(control->quality(), 70.0);
        control->setQuality(75);
        QTRY_COMPARE_WITH_TIMEOUT(impl().mainGetUserDefaultOption("custom_image_quality"), QStringLiteral("75.0"), 3000);
    }

    void otherDefaultsTable()
    {
        const auto table = otherDefaultSettings();
        // The size and both ends of the table are pinned, so adding, removing or moving entries
        // there may need a change here.
        QCOMPARE(table.size(), 18);
        QCOMPARE(table.first(), (QPair<QString, QString>{"View Mode", "view_only"}));
        QCOMPARE(table.last().second, QStringLiteral("use_all_my_displays_for_the_remote_session"));
    }
};

TESSAVON_TEST_MAIN(SettingWidgetsTest)
#include "setting_widgets_test.moc"
