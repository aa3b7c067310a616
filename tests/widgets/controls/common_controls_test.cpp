/*
 * Exercises the small shared controls and helpers: combo boxes, unread badges, banners, input
 * blocking, the refresh button, widgets built from tasks, the app bar and the logo. One window
 * context serves the whole run, while each test gets a fresh, shown root widget and a core test
 * double that has just been reset. A typical case builds a control under that root, changes an
 * observable or sends an event, then finds the resulting child by its object name. Cases that ask
 * the core set its replies first, because the control may send its request as soon as it is built.
 */
#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/remote_block.h"
#include "foundation/simple_wrapper.h"
#include "widgets/controls/combo_box.h"
#include "widgets/controls/common_controls.h"
#include "widgets/window/custom_app_bar.h"
#include "widgets/controls/future_builder.h"
#include "widgets/controls/refresh_widget.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "base/task.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

class CommonControlsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;
    // Parent of most widgets built here, so resetting it after a test deletes them too. It goes
    // before the context, both in the cleanup functions and by member order.
    std::unique_ptr<QWidget> _root;

    Task<QString> failing()
    {
        // The co_return below is never reached, but it makes this function a coroutine, so the
        // exception goes into the task instead of straight to the caller.
        throw std::runtime_error("boom");
        co_return QString();
    }
    Task<std::optional<QString>> none() { co_return std::nullopt; }
    Task<QString> some() { co_return QStringLiteral("value"); }

private slots:
    void initTestCase() { _context = startedWindow(); }
    void init()
    {
        // Drops the replies and recorded calls of the previous test before any widget can ask the
        // core.
        CoreTestApi::instance().reset();
        _root = std::make_unique<QWidget>();
        _root->resize(600, 400);
        _root->show();
        // A widget has keyboard focus only in the active window, which the focus checks rely on.
        // Failing to become active just warns, so tests without focus checks still run.
        QApplication::setActiveWindow(_root.get());
        if (!QTest::qWaitForWindowActive(_root.get()))
            qWarning("the test window did not become active");
        // Set again for each test, because the previous root is gone. Toasts are looked up as
        // children of this root.
        _context->rootOverlay().setOverlay(_root.get());
    }
    void cleanup() { _root.reset(); }
    void cleanupTestCase() { _context.reset(); }

    void comboBoxShowsInitialKeyOrFirstValue()
    {
        QStringList chosen;
        // The initial key is not among the keys, so the first value is shown. Doing so reports
        // nothing: the list of chosen keys holds only "b" after the first activation.
        ComboBox combo({"a", "b", "c"}, {"Alpha", "Beta", "Alpha"}, QStringLiteral("missing"), [&](const QString &key) { chosen << key; });
        QCOMPARE(combo.shownValue(), QStringLiteral("Alpha"));
        // Emits the signal a user's choice would cause, so no popup has to open.
        emit combo.dropDown()->activated(1);
        QCOMPARE(chosen, QStringList{"b"});
        QCOMPARE(combo.shownValue(), QStringLiteral("Beta"));
        // Choosing the shown value again does nothing.
        emit combo.dropDown()->activated(1);
        QCOMPARE(chosen.size(), 1);
        // A repeated value reports the key of its first position.
        emit combo.dropDown()->activated(2);
        QCOMPARE(chosen, (QStringList{"b", "a"}));
        ComboBox atKey({"a", "b"}, {"Alpha", "Beta"}, QStringLiteral("b"), {});
        QCOMPARE(atKey.shownValue(), QStringLiteral("Beta"));
    }

    void disabledComboBoxCannotOpen()
    {
        ComboBox combo({"a"}, {"Alpha"}, QStringLiteral("a"), {}, false);
        QCOMPARE(combo.borderColor(), QColor::fromRgba(0xFFCCCCCC));
        QVERIFY(!combo.dropDown()->isEnabled());
        ComboBox enabled({"a"}, {"Alpha"}, QStringLiteral("a"), {}, true);
        QCOMPARE(enabled.borderColor(), MyTheme::color().comboBorder);
    }

    void unreadCount()
    {
        // A null count gives a hidden widget instead of a null pointer. Deleting it here is fine
        // although it has a parent, since a destroyed child removes itself from its parent.
        std::unique_ptr<QWidget> missing(unreadMessageCountBuilder(nullptr, 16, 10, _root.get()));
        QVERIFY(!missing->isVisible());
        ObservableInt count(0);
        auto *badge = unreadMessageCountBuilder(&count, 16, 10, _root.get());
        // isVisibleTo asks whether the badge would show with its parent, so the result does not
        // depend on the root being exposed.
        QVERIFY(!badge->isVisibleTo(_root.get()));
        count.setValue(3);
        QVERIFY(badge->isVisibleTo(_root.get()));
        QCOMPARE(badge->toolTip(), QStringLiteral("3"));
        const QImage image = badge->grab().toImage();
        QCOMPARE(QColor(image.pixel(8, 2)).red() > 200, true);
        count.setValue(0);
        QVERIFY(!badge->isVisibleTo(_root.get()));
        auto *topRight = unreadTopRightBuilder(&count, std::nullopt, _root.get());
        // The count is 0 here, so the badge exists inside the corner widget even while there is
        // nothing to show.
        QVERIFY(topRight->findChild<QWidget *>(QStringLiteral("unreadMessageCount")));
    }

    // After a live switch to dark, the language combo's list still opened light (light
    // background, dark text on it) until the program started again.
    void aComboListFollowsALiveThemeSwitch()
    {
        // A failed check returns from the test at once; the guard still puts the light theme back
        // for the tests that follow.
        auto restore = qScopeGuard([] { MyTheme::apply(*testServices(), ThemeMode::light); });
        MyTheme::apply(*testServices(), ThemeMode::light);
        ComboBox combo({"en", "de", "fr"}, {"English", "Deutsch", "Français"}, QStringLiteral("en"), {}, true, _root.get());
        _root->resize(300, 200);
        _root->show();
        QVERIFY(QTest::qWaitForWindowExposed(_root.get()));
        // Opens the list and samples one pixel 3 px from the right edge at half height, away from
        // the short texts. QVERIFY cannot be used in a lambda that returns a value, so a list that
        // never opens gives an invalid colour.
        auto listColours = [&combo]() -> QColor {
            combo.dropDown()->showPopup();
            QAbstractItemView *view = combo.dropDown()->view();
            if (!QTest::qWaitFor([view] { return view->isVisible(); }, scaledTimeout(5000)))
                return {};
            const QImage shot = view->viewport()->grab().toImage();
            const QColor background = shot.pixelColor(shot.width() - 3, shot.height() / 2);
            combo.dropDown()->hidePopup();
            return background;
        };
        const QColor light = listColours();
        QVERIFY2(light.lightnessF() > 0.6, qPrintable(light.name()));
        // The same combo box is kept across the switch; a new one would pick up the dark theme
        // anyway and prove nothing.
        MyTheme::apply(*testServices(), ThemeMode::dark);
        const QColor dark = listColours();
        QVERIFY2(dark.lightnessF() < 0.4, qPrintable(QStringLiteral("the list is %1 on the dark theme").arg(dark.name())));
        // rgb() leaves alpha out, so only the three colour channels have to match the theme.
        QCOMPARE(dark.rgb(), MyTheme::current().popupBackground.rgb());
    }

    // A thousand unread showed "00": the count ran out of the 16 px circle on both sides.
    void aLargeUnreadCountStaysInsideItsCircle_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one digit") << 3 << "3";
        QTest::newRow("two digits") << 42 << "42";
        QTest::newRow("the last number shown whole") << 99 << "99";
        QTest::newRow("capped") << 100 << "99+";
        QTest::newRow("a thousand") << 1000 << "99+";
        QTest::newRow("a flood") << 123456 << "99+";
    }
    void aLargeUnreadCountStaysInsideItsCircle()
    {
        QFETCH(int, count);
        QFETCH(QString, shown);
        QCOMPARE(unreadBadgeText(count), shown);
        ObservableInt value(count);
        auto *badge = unreadMessageCountBuilder(&value, 16, 10, _root.get());
        QCOMPARE(badge->size(), QSize(16, 16));
        // The tooltip keeps the exact number when the badge is capped: 1000 is drawn as "99+" but
        // its tooltip says "1000".
        QCOMPARE(badge->toolTip(), QString::number(count));
        // The white of the text keeps clear of the circle's edge (its blended rim left aside).
        const QImage image = badge->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Measured from the image, not from the widget's 16 px, because a grab has more pixels on
        // a high-density screen.
        const QPointF centre(image.width() / 2.0, image.height() / 2.0);
        const qreal radius = image.width() / 2.0;
        // Stays at -1 when no text pixel is found, so a badge without its count fails instead of
        // passing as text that fits.
        qreal farthest = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // The half pixel takes the distance from the pixel's middle, not from its top left
                // corner.
                const qreal d = QLineF(centre, QPointF(x + 0.5, y + 0.5)).length();
                const QColor c = image.pixelColor(x, y);
                // Lighter than the red (green 0x43): the white of the text, also where it is blended.
                if (d <= radius - 1 && c.red() > 200 && c.green() > 130 && c.blue() > 130)
                    farthest = qMax(farthest, d);
            }
        QVERIFY2(farthest >= 0, "the count is drawn");
        // In a 16 px image the radius is 8: pixels up to 7 px from the centre are examined, and
        // text may reach no farther than 6.5 px.
        QVERIFY2(farthest <= radius - 1.5,
                 qPrintable(QStringLiteral("text reaches %1 px from the centre of a %2 px circle").arg(farthest).arg(radius)));
    }

    void errorBannerWaitsForLoadingToEnd()
    {
        ObservableString error;
        // The banner needs both a non-empty error and an ended load. Loading starts as true, so
        // the error set below must not show it yet.
        ObservableBool loading(true);
        int closes = 0;
        auto *banner = buildErrorBanner(
            *_context, [&] { ++closes; }, &error, &loading, _root.get());
        QVERIFY(!banner->isVisibleTo(_root.get()));
        error.setValue(QStringLiteral("Failed to connect: no route"));
        QVERIFY(!banner->isVisibleTo(_root.get()));
        loading.setValue(false);
        QVERIFY(banner->isVisibleTo(_root.get()));
        auto *text = banner->findChild<QLabel *>(QStringLiteral("errorBannerText"));
        QCOMPARE(text->text(), QStringLiteral("Failed to connect: no route"));
        QCOMPARE(text->toolTip(), text->text());
        // Plain text keeps anything that looks like markup in an error message from being rendered
        // as such.
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QTest::mouseClick(banner->findChild<QLabel *>(QStringLiteral("errorBannerClose")), Qt::LeftButton);
        QCOMPARE(closes, 1);
        // The close label only runs the callback, which leaves the error alone here; clearing the
        // error is what hides the banner.
        error.setValue(QString());
        QVERIFY(!banner->isVisibleTo(_root.get()));
    }

    void networkErrorShowsTheLastErrorAndRetries()
    {
        ObservableString lastError(QStringLiteral("timeout"));
        int retries = 0;
        auto *widget = netWorkErrorWidget(
            *_context, &lastError, [&] { ++retries; }, _root.get());
        widget->show();
        QCOMPARE(widget->findChild<QLabel *>(QStringLiteral("netWorkErrorText"))->text(), QStringLiteral("timeout"));
        // The text follows the observable while the widget is shown, with no rebuild.
        lastError.setValue(QStringLiteral("refused"));
        QCOMPARE(widget->findChild<QLabel *>(QStringLiteral("netWorkErrorText"))->text(), QStringLiteral("refused"));
        QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("dialogButton_Retry")), Qt::LeftButton);
        QCOMPARE(retries, 1);
    }

    void updateTextKeepsAWholeSelection()
    {
        QLineEdit edit;
        edit.setText(QStringLiteral("123 456"));
        edit.setCursorPosition(3);
        updateTextAndPreserveSelection(&edit, QStringLiteral("123 456 789"));
        QVERIFY(!edit.hasSelectedText());
        edit.selectAll();
        updateTextAndPreserveSelection(&edit, QStringLiteral("987 654 321"));
        QCOMPARE(edit.selectedText(), QStringLiteral("987 654 321"));
        // A partial selection survives by position: characters 0 to 2 cover "98" before the change
        // and "12" after it.
        edit.setSelection(0, 2);
        updateTextAndPreserveSelection(&edit, QStringLiteral("12"));
        QCOMPARE(edit.selectedText(), QStringLiteral("12"));
    }

    void presetPasswordWarning_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("buildin");
        QTest::addColumn<bool>("shown");
        QTest::newRow("preset, warning kept") << "[0, true]"
                                              << "N" << true;
        // The warning needs the option to be exactly "N"; an unset option hides it just as "Y"
        // does.
        QTest::newRow("preset, option unset") << "[0, true]"
                                              << "" << false;
        QTest::newRow("preset, option Y") << "[0, true]"
                                          << "Y" << false;
        QTest::newRow("no preset") << "[0, false]"
                                   << "N" << false;
    }
    void presetPasswordWarning()
    {
        QFETCH(QString, preset);
        QFETCH(QString, buildin);
        QFETCH(bool, shown);
        auto &core = CoreTestApi::instance();
        // This reply is a 0 followed by the value, while the option's reply below is the value
        // followed by true. The two calls use different shapes, so keep them apart when adding
        // rows.
        core.override(QStringLiteral("is_preset_password"), preset);
        core.override(QStringLiteral("main_get_buildin_option"), QStringLiteral("[\"%1\", true]").arg(buildin));
        auto *holder = buildPresetPasswordWarning(*_context, _root.get());
        // The progress indicator goes away once the answers are in. The short wait after it gives
        // an unwanted warning time to appear in the rows that expect none.
        QTRY_VERIFY(!holder->findChild<QWidget *>(QStringLiteral("circularProgressIndicator")));
        QTest::qWait(20);
        QCOMPARE(bool(holder->findChild<QWidget *>(QStringLiteral("presetPasswordWarning"))), shown);
    }

    void presetPasswordFailureShowsTheError()
    {
        // A leading 1 marks the reply as an error with a code and a message, where 0 would come
        // before a value.
        CoreTestApi::instance().override(QStringLiteral("is_preset_password"), QStringLiteral("[1, \"CORE\", \"no answer\", null]"));
        auto *holder = buildPresetPasswordWarning(*_context, _root.get());
        QTRY_VERIFY(holder->findChild<QLabel *>(QStringLiteral("presetPasswordError")));
        QVERIFY(holder->findChild<QLabel *>(QStringLiteral("presetPasswordError"))->text().startsWith(QStringLiteral("Error: ")));
    }

    void copyFingerprint()
    {
        // A known text in the clipboard shows that an empty fingerprint copies nothing and only
        // brings up a toast.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        onCopyFingerprint(*_context, QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(_root->findChild<QLabel *>(QStringLiteral("toast"))->text(), QStringLiteral("No fingerprints"));
        onCopyFingerprint(*_context, QStringLiteral("ab:cd"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ab:cd"));
        // The toast of the first call may still be there, so all of them are searched instead of
        // taking the first one found.
        bool found = false;
        for (auto *toast : _root->findChildren<QLabel *>(QStringLiteral("toast")))
            found = found || toast->text() == QStringLiteral("ab:cd\nCopied");
        QVERIFY(found);
    }

    void blockedPageGetsNoClicksNorFocus()
    {
        ObservableBool block(false);
        auto *page = new QWidget;
        auto *button = new QPushButton(QStringLiteral("Apply"), page);
        auto *edit = new QLineEdit(page);
        edit->move(0, 50);
        QSignalSpy clicked(button, &QPushButton::clicked);
        auto *wrapper = preventMouseKeyBuilder(&block, page, _root.get());
        wrapper->resize(300, 200);
        wrapper->show();
        edit->setFocus();
        QVERIFY(edit->hasFocus());
        block.setValue(true);
        QVERIFY(!edit->hasFocus());
        // QTest delivers a click to the widget it is given, whatever covers it. Looking up the
        // topmost child at the button's position sends the click where a real pointer would.
        QTest::mouseClick(wrapper->childAt(button->geometry().center()), Qt::LeftButton);
        QCOMPARE(clicked.size(), 0);
        QCOMPARE(edit->focusPolicy(), Qt::NoFocus);
        block.setValue(false);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        // Unblocking must give back the focus policy that blocking took away, or the field could
        // no longer be reached by click or Tab.
        QCOMPARE(edit->focusPolicy(), Qt::StrongFocus);
    }

    void remoteBlockLiftsOnLeaveAndMasks()
    {
        ObservableBool block(true);
        auto *wrapper = buildRemoteBlock(*_context, &block, new QLabel(QStringLiteral("home")), true, {}, _root.get());
        wrapper->resize(300, 200);
        wrapper->show();
        QVERIFY(wrapper->findChild<QWidget *>(QStringLiteral("remoteBlockMask"))->isVisible());
        QEvent leave(QEvent::Leave);
        // Leaving the area writes false to the caller's observable itself, and the mask follows
        // that value.
        QApplication::sendEvent(wrapper, &leave);
        QVERIFY(!block.value());
        QVERIFY(!wrapper->findChild<QWidget *>(QStringLiteral("remoteBlockMask"))->isVisible());
    }

    void remoteClickWindow_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("blocked");
        // The gap is the click time less the time of the last remote input. Below 120 ms the click
        // counts as remote; at 120 ms, with 1000000 against 999880, it is local again. A negative
        // gap puts the remote input after the click and also blocks.
        QTest::newRow("119 ms") << 119.0 << true;
        QTest::newRow("120 ms") << 120.0 << false;
        QTest::newRow("remote input after the click") << -5.0 << true;
    }
    void remoteClickWindow()
    {
        QFETCH(double, gap);
        QFETCH(bool, blocked);
        QCOMPARE(clickCameFromRemote(1'000'000.0, 1'000'000.0 - gap), blocked);
    }

    void shouldBeBlockedAsksTheCore_data()
    {
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<bool>("blocked");
        // Negative means ahead of now. A full second of lead keeps the gap below 120 ms even when
        // the test runs slowly.
        QTest::newRow("recent remote input") << qint64(-1000) << true;
        QTest::newRow("old remote input") << qint64(5000) << false;
    }
    void shouldBeBlockedAsksTheCore()
    {
        QFETCH(qint64, ago);
        QFETCH(bool, blocked);
        auto &core = CoreTestApi::instance();
        // A remote input time in the future of the click counts as that click's own.
        const qint64 mouse = QDateTime::currentMSecsSinceEpoch() - ago;
        core.override(QStringLiteral("main_get_mouse_time"), QStringLiteral("[0, %1.5]").arg(mouse));
        // Starts at the opposite of the expected result, so the final value can only come from the
        // call.
        ObservableBool block(!blocked);
        QCoro::waitFor(shouldBeBlocked(*_context, &block));
        QCOMPARE(block.value(), !blocked); // not yet: 120 ms later
        QTRY_COMPARE(block.value(), blocked);
        QCOMPARE(core.callsOf(QStringLiteral("main_check_mouse_time")).size(), 1);
    }

    void shouldBeBlockedHonoursUse()
    {
        ObservableBool block(true);
        CoreTestApi::instance().clearCalls();
        // With a condition that yields false, the block is lifted before the call ends and the
        // core is not asked for the mouse time at all.
        QCoro::waitFor(shouldBeBlocked(*_context, &block, []() -> Task<bool> { co_return false; }));
        QVERIFY(!block.value());
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("main_check_mouse_time")).isEmpty());
    }

    void canBeBlocked_data()
    {
        QTest::addColumn<QString>("accessMode");
        QTest::addColumn<QString>("allowRemote");
        QTest::addColumn<bool>("result");
        QTest::newRow("view") << "view"
                              << "Y" << true;
        QTest::newRow("full") << "full"
                              << "" << false;
        // Only an empty access mode makes the second option count: blocking is then possible
        // unless that option is "Y". "view" gives true despite a "Y", and "full" gives false
        // without one.
        QTest::newRow("empty, remote config off") << ""
                                                  << "" << true;
        QTest::newRow("empty, remote config on") << ""
                                                 << "Y" << false;
        QTest::newRow("custom") << "custom"
                                << "" << false;
    }
    void canBeBlocked()
    {
        QFETCH(QString, accessMode);
        QFETCH(QString, allowRemote);
        QFETCH(bool, result);
        auto &core = CoreTestApi::instance();
        core.override(QStringLiteral("main_get_option"), QStringLiteral("[0, \"%1\"]").arg(accessMode));
        // Both options are read through the same core call, so the reply is switched between the
        // two reads. This works only because the task makes its first read inside this call,
        // before anything waits for it. The leading :: is needed because the test method of the
        // same name hides the function.
        Task<bool> task = ::canBeBlocked(*_context);
        core.override(QStringLiteral("main_get_option"), QStringLiteral("[0, \"%1\"]").arg(allowRemote));
        QCOMPARE(QCoro::waitFor(std::move(task)), result);
    }

    void refreshWidgetTurns()
    {
        ObservableBool spinning(false);
        int presses = 0;
        auto *refresh = new RefreshWidget(
            QIcon(), [&] { ++presses; }, &spinning, _root.get());
        refresh->resize(28, 28);
        refresh->show();
        QTest::mouseClick(refresh, Qt::LeftButton);
        // The count changes at the click, while the angle gets there by animation and has to be
        // waited for. Both are in turns here, not degrees.
        QCOMPARE(refresh->turns(), 1.0);
        QCOMPARE(presses, 1);
        QTRY_COMPARE(refresh->angle(), 1.0);
        // While this is true, turns keep being added without clicks, on top of the one from the
        // press.
        spinning.setValue(true);
        QTRY_COMPARE_GE_WITH_TIMEOUT(refresh->turns(), 3.0, 2000);
        spinning.setValue(false);
        // After the stop the angle still runs on to the last count, so the icon comes to rest on a
        // whole turn. The wait after that shows that no further turn is added.
        const double last = refresh->turns();
        QTRY_COMPARE(refresh->angle(), last);
        QTest::qWait(300);
        QCOMPARE(refresh->turns(), last);
    }

    void radioReportsItsValue()
    {
        QVariant chosen;
        // The radio's own value "dark" differs from the current value "light", so it starts
        // unchecked, and a click reports its own value.
        auto *row = getRadio(
            new QLabel(QStringLiteral("Dark")), QStringLiteral("dark"), QStringLiteral("light"), [&](const QVariant &value) { chosen = value; }, true,
            _root.get());
        auto *radio = row->findChild<QRadioButton *>(QStringLiteral("radio"));
        QVERIFY(!radio->isChecked());
        radio->click();
        QCOMPARE(chosen.toString(), QStringLiteral("dark"));
    }

    void futureBuilderShowsOnlyValues()
    {
        auto *built = futureBuilder<QString>(
            some(), [](const QString &v) { return new QLabel(v); }, _root.get());
        // The child appears only when the task's result is handled, which may be after the builder
        // has returned.
        QTRY_VERIFY(built->findChild<QLabel *>());
        QCOMPARE(built->findChild<QLabel *>()->text(), QStringLiteral("value"));
        auto *empty = futureBuilder<std::optional<QString>>(
            none(), [](const std::optional<QString> &) { return new QLabel; }, _root.get());
        // Must exist before the failing task is created, or its error could be logged before the
        // capture starts.
        LogCapture log;
        auto *failed = futureBuilder<QString>(
            failing(), [](const QString &v) { return new QLabel(v); }, _root.get());
        // Lets both tasks finish, as the missing labels would prove nothing while the results were
        // still on their way.
        QTest::qWait(10);
        QVERIFY(!empty->findChild<QLabel *>());
        QVERIFY(!failed->findChild<QLabel *>());
        QVERIFY(log.contains(QStringLiteral("boom")));
    }

    void appBarReportsDrags()
    {
        QPoint total;
        CustomAppBar bar([&](QPoint delta) { total += delta; }, new QLabel(QStringLiteral("Chat")));
        bar.resize(200, 56);
        bar.show();
        QCOMPARE(bar.height(), 56);
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(10, 10));
        // Built by hand so that it carries the held left button and matching local and global
        // positions. From (10, 10) to (40, 25) the reported delta is (30, 15), and the release at
        // the same point must add nothing.
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 25), bar.mapToGlobal(QPointF(40, 25)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&bar, &move);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(40, 25));
        QCOMPARE(total, QPoint(30, 15));
    }

    void logoAndPoweredBy()
    {
        // The loader's result is cast without a check, so this holds only as long as it returns a
        // label.
        auto *logo = static_cast<QLabel *>(loadLogo(_root.get()));
        const QSizeF size = logo->pixmap().deviceIndependentSize();
        QVERIFY(size.width() <= 300 && size.height() <= 60);
        // Together with the limits above, this means the logo is scaled until it touches one side
        // of the 300 by 60 box, neither cropped nor left smaller than it could be.
        QVERIFY(size.width() == 300 || size.height() == 60);
        auto *powered = static_cast<QLabel *>(loadPowered(*_context, _root.get()));
        QCOMPARE(powered->text(), QStringLiteral("Powered by Tessavon"));
        QVERIFY(powered->font().underline());
    }

    // The shipped sizes and any other scale give the logo at the asked width, sharp (its
    // pixels match the device pixel ratio) and with the picture's proportions.
    void logoPixmapAtTheShownSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("home page 1x") << 140 << 1.0;
        QTest::newRow("home page 2x") << 140 << 2.0;
        QTest::newRow("logo 1x") << 300 << 1.0;
        QTest::newRow("logo 2x") << 300 << 2.0;
        QTest::newRow("home page 1.5x (scaled)") << 140 << 1.5;
    }
    void logoPixmapAtTheShownSize()
    {
        QFETCH(int, width);
        QFETCH(qreal, dpr);
        const QPixmap logo = logoPixmap(width, dpr);
        QVERIFY(!logo.isNull());
        QCOMPARE(logo.devicePixelRatio(), dpr);
        QCOMPARE(logo.width(), qRound(width * dpr));
        // The picture is five times as wide as it is high: 140 at a ratio of 1.5 gives 210 by 42
        // device pixels.
        QCOMPARE(logo.height(), qRound(width * dpr / 5.0));
        QCOMPARE(logo.deviceIndependentSize().width(), qreal(width));
        // Not blank: the shipped pictures are the logo, not an empty canvas.
        const QImage image = logo.toImage();
        bool opaque = false;
        // Both loops stop at the first pixel that is not fully transparent.
        for (int y = 0; y < image.height() && !opaque; ++y)
            for (int x = 0; x < image.width() && !opaque; ++x)
                opaque = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY(opaque);
    }

    void simpleWrapperIsShared()
    {
        auto box = makeSimpleWrapper(false);
        // Copying the wrapper copies a handle, not the value, so a change through one copy is seen
        // through the other.
        auto other = box;
        other->value = true;
        QVERIFY(box->value);
    }
};

TESSAVON_TEST_MAIN(CommonControlsTest)
#include "common_controls_test.moc"
