/*
 * Builds settings tabs on their own, outside the settings page, against a test core whose answers
 * can be overridden, and checks which rows they show, which of them take input and what a click
 * stores. A test overrides core answers or stores options, creates a tab, finds its widgets by
 * object name, acts on them and reads the option or the widget tree back. Rows that wait on the
 * core arrive on later turns of the event loop, so checks on them retry while checks on what is
 * built at once do not. Overrides and options must be in place before the tab is created, unless
 * the test is about a later change.
 */
#include "support/test_support.h"
#include "widgets/window/cut_texts.h"
#include "foundation/my_theme.h"

#include "foundation/root_overlay.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/window_context.h"
#include "foundation/observable.h"
#include "foundation/root_overlay.h"
#include "models/account/account_models.h"
#include "models/account/user_model.h"
#include "pages/desktop_setting_page.h"
#include "pages/settings_tabs.h"
#include "models/plugin/plugin_manager.h"
#include "models/plugin/plugin_models.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

// Gives the part after the prefix of each matching object name below root: with "optionCheckBox:",
// a widget named "optionCheckBox:enable-abr" yields "enable-abr". The root itself is not looked
// at.
QStringList present(QWidget *root, const QString &prefix)
{
    QStringList names;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->objectName().startsWith(prefix))
            names << w->objectName().mid(prefix.size());
    // A name used by two widgets counts once, and the order on the page is lost. Expected lists
    // must therefore be written in sorted order, or a comparison fails though the right rows are
    // there.
    names.removeDuplicates();
    names.sort();
    return names;
}

// Whether no widget on the page stands lower than its content asks for: a row that came in
// late reaches the page through a few turns of the event loop, and until then the rows
// around it are squeezed and the page is shorter than it will be.
bool laidOut(QWidget *page)
{
    QList<QWidget *> widgets = page->findChildren<QWidget *>();
    // findChildren() leaves out the page itself, whose own height is the last thing to grow when a
    // row comes in.
    widgets.prepend(page);
    for (const QWidget *w : std::as_const(widgets)) {
        if (w->isWindow() || !w->isVisible())
            continue;
        // Wrapped text needs more height the narrower it is, so its need is asked for at the
        // present width; the plain size hint would be wrong for it. The maximum height caps the
        // need: a widget that wants 40 but may be at most 30 high passes at 30, and without the
        // cap the wait would never end. A widget with neither a layout nor a hint of its own asks
        // for -1 and passes.
        const int wanted = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : w->sizeHint().height();
        if (w->height() < std::min(wanted, w->maximumHeight()))
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a partner ending in _data runs once for
// each row of that table, with init() and cleanup() around every row, so no row sees the window of
// another.
class SettingsTabsTest : public QObject {
    Q_OBJECT
private:
    // Made anew by init() and dropped by cleanup(). Tabs are created on a reference to it and are
    // locals of the test function, so they are gone before cleanup() runs; a tab kept in a member
    // would outlive its window.
    std::unique_ptr<WindowContext> window;
    TessavonImpl &impl() { return window->coreBridge().binding(); }
    // The raw answer is JSON text, so an answer that is itself a JSON string needs its quotes
    // escaped once more, as in displayTabShowsWhatTheCoreOffers().
    void set(const QString &op, const QString &raw) { CoreTestApi::instance().override(op, raw, -1); }

    // The tab has no parent and belongs to the caller. rebuildNow() puts in the rows that need no
    // waiting, so a test can look them up on the next line. The tab is not shown: isVisible() is
    // false for everything in it until the test calls show(), which the tests on visibility,
    // scrolling and polling do themselves.
    std::unique_ptr<SettingsTab> built(SettingsTab *(*create)(WindowContext &, QWidget *))
    {
        std::unique_ptr<SettingsTab> tab(create(*window, nullptr));
        tab->resize(900, 700);
        tab->rebuildNow();
        return tab;
    }

private slots:
    void init()
    {
        // The reset comes before the new window, so that nothing the window asks while it starts
        // meets an override of the test before. The bridge's start is awaited because the tests
        // use its binding straight away through impl().
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
    }
    void cleanup() { window.reset(); }

    void generalTabFollowsTheBuild_data()
    {
        QTest::addColumn<bool>("incomingOnly");
        QTest::addColumn<bool>("outgoingOnly");
        // Compared with the sorted output of present(), so the names in each row stand in
        // alphabetical order.
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("service");
        QTest::newRow("full build") << false << false << QStringList{"allow-auto-record-incoming",
                                                                     "allow-auto-record-outgoing",
                                                                     "enable-abr",
                                                                     "enable-check-update",
                                                                     "enable-confirm-closing-tabs",
                                                                     "enable-directx-capture",
                                                                     "enable-open-new-connections-in-tabs",
                                                                     "use-texture-render"}
                                    << true;
        QTest::newRow("incoming only") << true << false << QStringList{"allow-auto-record-incoming", "enable-abr"} << true;
        // Against the full build, the outgoing-only one loses the box for recording incoming
        // sessions, the DirectX capture box and the Service card; the incoming-only one above
        // keeps the Service card but only two boxes.
        QTest::newRow("outgoing only")
            << false << true
            << QStringList{"allow-auto-record-outgoing",          "enable-abr",        "enable-check-update", "enable-confirm-closing-tabs",
                           "enable-open-new-connections-in-tabs", "use-texture-render"}
            << false;
    }
    void generalTabFollowsTheBuild()
    {
        QFETCH(bool, incomingOnly);
        QFETCH(bool, outgoingOnly);
        QFETCH(QStringList, boxes);
        QFETCH(bool, service);
        set("is_incoming_only", incomingOnly ? "[true, true]" : "[false, true]");
        set("is_outgoing_only", outgoingOnly ? "[true, true]" : "[false, true]");
        set("main_support_remove_wallpaper", "[0, false]");
        set("main_has_hwcodec", "[false, true]");
        set("main_has_vram", "[false, true]");
        set("main_show_option", "[false, true]");
        auto tab = built(&createGeneralTab);
        // The rows that depend on the core's answers come on later turns.
        QTRY_COMPARE(present(tab.get(), "optionCheckBox:"), boxes);
        QTRY_COMPARE(bool(tab->findChild<QWidget *>("settingsCard:Service")), service);
        // Checked last, after the waits above have let the event loop run. Straight after built()
        // a card that comes in late would be absent whatever the core answers.
        QVERIFY(!tab->findChild<QWidget *>("settingsCard:Hardware Codec"));
    }

    // On the light look the wallpaper "Test" button had no visible edge on its card.
    void wallpaperTestButtonStandsOutOnTheLightLook()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        set("main_support_remove_wallpaper", "[0, true]");
        awaitTask(impl().mainSetOption(QStringLiteral("allow-remove-wallpaper"), QStringLiteral("Y")));
        auto tab = built(&createGeneralTab);
        tab->show();
        QPushButton *test = nullptr;
        // The button is looked up again on every try, since it may come in on a later turn, and it
        // must be visible before its pixels and its place are read.
        QTRY_VERIFY((test = tab->findChild<QPushButton *>("countDownButton")) && test->isVisible());
        // The button's face against the card around it.
        const QImage face = test->grab(QRect(test->width() / 2, 2, 1, 1)).toImage();
        // A point four pixels past the button's right edge at half its height, turned into the
        // coordinates of the tab's content, so the pixel grabbed there is the background next to
        // the button. The button's own pixel is taken two below its top edge, clear of the caption
        // in the middle.
        const QPoint beside = test->mapTo(tab->widget(), QPoint(test->width() + 4, test->height() / 2));
        const QImage card = tab->widget()->grab(QRect(beside, QSize(1, 1))).toImage();
        const QColor a = face.pixelColor(0, 0), b = card.pixelColor(0, 0);
        // Weighs the colour parts by how bright the eye sees them, from 0 for black to 1 for
        // white. White beside #e0e0e0 differs by 1 - 224/255, about 0.12, and fails the limit of
        // 0.15; beside #d0d0d0 it differs by about 0.18 and passes.
        auto lum = [](const QColor &c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
        QVERIFY2(std::abs(lum(a) - lum(b)) > 0.15, qPrintable(a.name() + QStringLiteral(" on ") + b.name()));
        awaitTask(impl().mainSetOption(QStringLiteral("allow-remove-wallpaper"), QString()));
    }

    // Ticking "Remove wallpaper" scrolled the General tab back to the top: the tab is built
    // again, and the rows that wait on the core came in after the old place was put back.
    void aRebuildKeepsThePlaceOnThePage()
    {
        set("main_support_remove_wallpaper", "[0, true]");
        auto tab = built(&createGeneralTab);
        // Only 300 high, so that the content is taller than the view and there is a place to lose.
        tab->resize(700, 300);
        tab->show();
        // Empties itself when the widget is deleted, which is how the test notices below that the
        // tab was built again.
        QPointer<QWidget> box;
        // The place is taken on the whole page: every row that waits on the core is in, and laid out.
        auto complete = [&] {
            // Also assigns box on every try, so after the rebuild it points to the new widget and
            // not to the deleted one. The tab must be shown by then: laidOut() passes over
            // invisible widgets and would have nothing to judge.
            return (box = tab->findChild<QWidget *>("optionCheckBox:allow-remove-wallpaper")) && box->isVisible() &&
                   tab->findChild<QWidget *>("languageCombo") && tab->findChild<QWidget *>("audioInputCombo") && laidOut(tab->widget());
        };
        QTRY_VERIFY(complete());
        QScrollBar *bar = tab->verticalScrollBar();
        // Without a range to scroll, the place would be 0 before and after, and the test would
        // prove nothing.
        QCOMPARE_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
        const int place = bar->value();
        // The core is slow to say whether it can remove the wallpaper.
        CoreTestApi::instance().hold(QStringLiteral("main_support_remove_wallpaper"), true);
        // Lets the held answer go even when a check below ends the test early; otherwise the core
        // would be left holding it. Releasing it a second time at the normal end is intended to be
        // harmless here, as the last call simply sets the same state.
        auto release = qScopeGuard([] { CoreTestApi::instance().hold(QStringLiteral("main_support_remove_wallpaper"), false); });
        QCheckBox *check = box->findChild<QCheckBox *>();
        QVERIFY(check);
        check->click();
        // The old box is deleted: the click has led to a rebuild and not just to a changed tick.
        QTRY_VERIFY(!box);
        // With the answer held the new page lacks rows and is shorter, so its scroll range ends
        // above the old place and the bar cannot stand there. This is the state in which the place
        // could get lost, and it must be reached before the answer is let go.
        QTRY_COMPARE_LT(bar->maximum(), place);
        CoreTestApi::instance().hold(QStringLiteral("main_support_remove_wallpaper"), false);
        QTRY_VERIFY(complete());
        // The place was the end of the full page, so it can only be reached again once the late
        // rows have made the page as long as before.
        QTRY_COMPARE(bar->value(), place);
        // The box the user ticked is still in sight.
        const QRect shown(box->mapTo(tab->viewport(), QPoint()), box->size());
        QVERIFY(tab->viewport()->rect().contains(shown));
        awaitTask(impl().mainSetOption(QStringLiteral("allow-remove-wallpaper"), QString()));
    }

    // The question before the Wayland screen selection is cleared: OK, then Cancel, each with
    // its text; Cancel and Escape keep the selection, OK clears it.
    void theWaylandSelectionGoesOnlyOnOk_data()
    {
        QTest::addColumn<QString>("answer");
        // What the option holds after the answer: the stored "token" stays for Cancel and Escape,
        // and OK leaves the empty string.
        QTest::addColumn<QString>("kept");
        QTest::newRow("Cancel") << "cancel"
                                << "token";
        QTest::newRow("Escape") << "escape"
                                << "token";
        QTest::newRow("OK") << "ok"
                            << "";
    }
    void theWaylandSelectionGoesOnlyOnOk()
    {
        QFETCH(QString, answer);
        QFETCH(QString, kept);
        const QString key = QStringLiteral("wayland-restore-token");
        awaitTask(impl().mainSetLocalOption(key, QStringLiteral("token")));
        // Clears the option also when a check fails and returns early, so no later test finds the
        // token. The key is captured by value and the window is still there, because cleanup()
        // runs after the function has returned.
        auto forget = qScopeGuard([this, key] { awaitTask(impl().mainSetLocalOption(key, QString())); });
        QWidget root;
        root.resize(900, 700);
        root.show();
        QApplication::setActiveWindow(&root);
        // The dialog opens on the overlay's widget and not inside the tab, which is why its
        // buttons are looked up below root.
        window->rootOverlay().setOverlay(&root);
        auto tab = built(&createGeneralTab);
        QPushButton *clear = nullptr;
        QTRY_VERIFY((clear = tab->findChild<QPushButton *>("settingsButton:Clear Wayland screen selection")));
        clear->click();
        QPushButton *ok = nullptr;
        QTRY_VERIFY((ok = root.findChild<QPushButton *>("okButton")) && ok->isVisible());
        auto *cancel = root.findChild<QPushButton *>("cancelButton");
        QVERIFY(cancel);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        // Both left edges are mapped to root first, since the x of a widget counts from its own
        // parent and the two need not share one.
        QVERIFY2(ok->mapTo(&root, QPoint()).x() < cancel->mapTo(&root, QPoint()).x(), "OK stands before Cancel");
        // The answer may hide the dialog or delete it. The guarded pointer lets the check below
        // take either as closed, where a plain pointer could dangle.
        QPointer<QPushButton> shown = ok;
        if (answer == QLatin1String("ok"))
            ok->click();
        else if (answer == QLatin1String("cancel"))
            cancel->click();
        else
            QTest::keyClick(ok, Qt::Key_Escape);
        QTRY_VERIFY(!shown || !shown->isVisible());
        QTRY_COMPARE(impl().mainGetLocalOption(key), kept);
        window->dialogManager().dismissAll();
    }

    // The override cannot tell option keys apart, so the core calls every option fixed. That is
    // why the test may ask that each check box of the tab is disabled, without a list of
    // exceptions.
    void fixedOptionsTakeNoInput()
    {
        set("main_is_option_fixed", "[true, true]");
        auto tab = built(&createGeneralTab);
        for (const char *value : {"light", "dark", "system"})
            QVERIFY(!tab->findChild<QWidget *>(QStringLiteral("settingsRadio:") + value)->findChild<QRadioButton *>()->isEnabled());
        QVERIFY(!tab->findChild<QPushButton *>("changeRecordDir")->isEnabled());
        for (QCheckBox *box : tab->findChildren<QCheckBox *>())
            QVERIFY(!box->isEnabled());
    }

    void securityRowsFollowTheInstallation_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("locked");
        QTest::newRow("not installed") << false << false;
        QTest::newRow("installed") << true << true;
    }
    // A lookup turned into a bool says whether the row exists, so each line demands the row when
    // installed and its absence when not. The installed tab also comes up with its unlock button,
    // which the locked column stands for.
    void securityRowsFollowTheInstallation()
    {
        QFETCH(bool, installed);
        QFETCH(bool, locked);
        set("main_is_installed", installed ? "[true, true]" : "[false, true]");
        auto tab = built(&createSafetyTab);
        QCOMPARE(bool(tab->findChild<QWidget *>("shareRdpRow")), installed);
        QCOMPARE(bool(tab->findChild<QWidget *>("unlockPinRow")), installed);
        QCOMPARE(bool(tab->findChild<QWidget *>("optionCheckBox:allow-only-conn-window-open")), installed);
        QCOMPARE(bool(tab->findChild<QPushButton *>("unlockButton")), locked);
        // No two-factor yet: no bot and no trusted-device rows.
        QVERIFY(!tab->findChild<QWidget *>("botRow"));
    }

    void accessModeForcesThePermissionBoxes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("ticked");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("full") << "full" << 9 << false;
        QTest::newRow("view") << "view" << 0 << false;
        // An empty mode is the custom one: the boxes can be changed and show their own options.
        // This test stores none of those, and eight of the nine come up ticked, so one permission
        // is off by default.
        QTest::newRow("custom") << "" << 8 << true;
    }
    void accessModeForcesThePermissionBoxes()
    {
        QFETCH(QString, mode);
        QFETCH(int, ticked);
        QFETCH(bool, enabled);
        set("main_is_installed", "[false, true]");
        awaitTask(impl().mainSetOption("access-mode", mode));
        auto tab = built(&createSafetyTab);
        QWidget *card = tab->findChild<QWidget *>("settingsCard:Permissions");
        int count = 0;
        const QList<QCheckBox *> boxes = card->findChildren<QCheckBox *>();
        // The total is fixed on purpose. A new permission box needs this number, the 9 of the
        // "full" row and perhaps the 8 of the "custom" row changed together.
        QCOMPARE(boxes.size(), 9);
        for (QCheckBox *b : boxes) {
            // A bool adds 0 or 1, so the sum is the number of ticked boxes.
            count += b->isChecked();
            QCOMPARE(b->isEnabled(), enabled);
        }
        QCOMPARE(count, ticked);
        awaitTask(impl().mainSetOption("access-mode", ""));
    }

    void passwordCardFollowsTheWindowServerModel_data()
    {
        QTest::addColumn<QString>("approve");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("ticked");
        // The method is stored as in the next row, yet no radio may show: approving by click alone
        // takes the password rows away. An empty ticked column stands for that.
        QTest::newRow("click: no password rows") << "click"
                                                 << "use-permanent-password" << QString();
        QTest::newRow("password, permanent") << "password"
                                             << "use-permanent-password"
                                             << "use-permanent-password";
        QTest::newRow("both, one-time") << ""
                                        << "use-temporary-password"
                                        << "use-temporary-password";
    }
    // The Security tab once polled the password options itself instead of following the
    // window's server model, the one the connection manager and the home page use.
    void passwordCardFollowsTheWindowServerModel()
    {
        QFETCH(QString, approve);
        QFETCH(QString, method);
        QFETCH(QString, ticked);
        set("main_is_installed", "[false, true]");
        // The tab reads the server model through the window's session, so the session is set on
        // the window before the tab is created.
        auto *session = new Session(*window, std::nullopt, window.get());
        setWindowSession(*window, session);
        auto tab = built(&createSafetyTab);
        // The server model polls while the tab shows.
        tab->show();
        // Tells three cases apart: -1 when the row is not there, 0 when it is there but not
        // ticked, 1 when it is ticked. A plain bool would mix up a missing row with an unticked
        // one.
        auto radioTicked = [&tab](const QString &value) -> int {
            auto *row = tab->findChild<QWidget *>("settingsRadio:" + value);
            if (!row)
                return -1;
            return row->findChild<QRadioButton *>("radioMark")->isChecked() ? 1 : 0;
        };
        // Changed in the core after the tab is up (as the connection manager or another window
        // would): the tab follows the server model's next poll.
        awaitTask(impl().mainSetOption("verification-method", method));
        awaitTask(impl().mainSetOption("approve-mode", approve));
        // The model is awaited before the radios, so a failure shows whether the poll or the tab's
        // following of it went wrong.
        QTRY_COMPARE(session->serverModel()->approveMode, approve);
        QTRY_COMPARE(session->serverModel()->verificationMethod(), method);
        if (ticked.isEmpty()) {
            QTRY_COMPARE(radioTicked("use-temporary-password"), -1);
            QCOMPARE(radioTicked("use-permanent-password"), -1);
        } else {
            QTRY_COMPARE(radioTicked(ticked), 1);
            // The other password radio must exist and be unticked: a missing row would give -1 and
            // fail here.
            QCOMPARE(radioTicked(ticked == "use-temporary-password" ? "use-permanent-password" : "use-temporary-password"), 0);
        }
        // The tab follows the session's server model, so it goes first. Then the window lets go of
        // the session, and only then is the session deleted, so neither is left with a pointer to
        // a dead object.
        tab.reset();
        setWindowSession(*window, nullptr);
        delete session;
        awaitTask(impl().mainSetOption("approve-mode", ""));
        awaitTask(impl().mainSetOption("verification-method", ""));
    }

    void displayDefaultsShowTheChoiceOfANewSession_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("ticked");
        QTest::newRow("view style") << "view_style"
                                    << "adaptive";
        QTest::newRow("scroll style") << "scroll_style"
                                      << "scrollauto";
        QTest::newRow("image quality") << "image_quality"
                                       << "balanced";
        QTest::newRow("codec") << "codec-preference"
                               << "auto";
    }
    // With nothing stored yet the Display tab ticked no radio at all in these cards.
    void displayDefaultsShowTheChoiceOfANewSession()
    {
        QFETCH(QString, key);
        QFETCH(QString, ticked);
        // The empty string counts as nothing stored, so the radio ticked below has to come from
        // the default.
        awaitTask(impl().mainSetUserDefaultOption(key, ""));
        auto tab = built(&createDisplayTab);
        auto *row = tab->findChild<QWidget *>("settingsRadio:" + ticked);
        QVERIFY(row);
        QVERIFY(row->findChild<QRadioButton *>("radioMark")->isChecked());
    }

    void portFieldTakesOnlyPortNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("port") << "21118"
                              << "21118";
        QTest::newRow("zero") << "0"
                              << "0";
        QTest::newRow("max") << "65535"
                             << "65535";
        QTest::newRow("too big") << "65536"
                                 << "";
        QTest::newRow("leading zero") << "021"
                                      << "";
        QTest::newRow("letter") << "12a"
                                << "";
        QTest::newRow("six digits") << "123456"
                                    << "";
    }
    void portFieldTakesOnlyPortNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        set("main_is_installed", "[false, true]");
        // The port field belongs to direct access, so that is switched on before the tab is built.
        awaitTask(impl().mainSetOption("direct-server", "Y"));
        auto tab = built(&createSafetyTab);
        auto *field = tab->findChild<QLineEdit *>("numberField:direct-access-port");
        QVERIFY(field);
        auto *apply = tab->findChild<QPushButton *>("applyButton:direct-access-port");
        QVERIFY(!apply->isEnabled());
        field->clear();
        // insert() checks the whole result at once and keeps the old text when it is not valid.
        // The field was just cleared, so "65536" or "021" leaves it empty. Typed key by key,
        // "123456" would instead stop at "12345", since only the sixth digit would be refused.
        field->insert(typed); // one edit, as a paste
        QCOMPARE(field->text(), kept);
        // Holds for the refused rows too. There the field stands empty, and applying it stores an
        // empty port, which is what the kept column then expects from the core.
        QVERIFY(apply->isEnabled());
        apply->click();
        QVERIFY(!apply->isEnabled());
        QTRY_COMPARE(impl().mainGetOptionSync("direct-access-port"), kept);
        awaitTask(impl().mainSetOption("direct-server", ""));
    }

    void networkEntriesFollowTheBuiltInOptions_data()
    {
        QTest::addColumn<QString>("hideServer");
        QTest::addColumn<QString>("hideProxy");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("both") << ""
                              << "" << QStringList{"proxyEntry", "serverSettingsEntry"};
        QTest::newRow("none") << "Y"
                              << "Y" << QStringList{};
    }
    void networkEntriesFollowTheBuiltInOptions()
    {
        QFETCH(QString, hideServer);
        QFETCH(QString, hideProxy);
        QFETCH(QStringList, entries);
        set("main_is_installed", "[false, true]");
        // One answer for every built-in option (the override cannot tell the keys apart).
        QCOMPARE(hideServer, hideProxy);
        set("main_get_buildin_option", QStringLiteral("[\"%1\", true]").arg(hideServer));
        auto tab = built(&createNetworkTab);
        QStringList found;
        // Not sorted afterwards, so the order here must be that of the entries column.
        for (const QString &name : {QStringLiteral("proxyEntry"), QStringLiteral("serverSettingsEntry")})
            if (tab->findChild<QWidget *>(name))
                found << name;
        QCOMPARE(found, entries);
        // With both entries hidden the card must go as well, so that no empty card is left on the
        // tab.
        QCOMPARE(bool(tab->findChild<QWidget *>("settingsCard:Network")), !entries.isEmpty());
    }

    void displayTabShowsWhatTheCoreOffers()
    {
        set("main_supported_hwdecodings", "[\"{\\\"h264\\\":true}\", true]");
        set("main_supported_privacy_mode_impls", "[\"[[\\\"a\\\",\\\"Only one\\\"]]\", true]");
        // Deliberately a codec the core does not offer: the override above names h264 only.
        awaitTask(impl().mainSetUserDefaultOption("codec-preference", "h265"));
        auto tab = built(&createDisplayTab);
        QWidget *codec = tab->findChild<QWidget *>("settingsCard:Default Codec");
        QStringList values = present(codec, "settingsRadio:");
        QCOMPARE(values, (QStringList{"auto", "av1", "h264", "vp8", "vp9"}));
        // A stored codec that is not offered marks nothing.
        for (QRadioButton *r : codec->findChildren<QRadioButton *>())
            QVERIFY(!r->isChecked());
        // The core offers a single privacy mode, which leaves nothing to choose, so there is no
        // card for it.
        QVERIFY(!tab->findChild<QWidget *>("settingsCard:Privacy mode"));
        QVERIFY(!tab->findChild<QWidget *>("customImageQualityWidget"));
        awaitTask(impl().mainSetUserDefaultOption("image_quality", "custom"));
        // The option was changed in the core behind the tab's back, so the tab is rebuilt by hand
        // to read it again.
        tab->rebuildNow();
        QVERIFY(tab->findChild<QWidget *>("customImageQualityWidget"));
        awaitTask(impl().mainSetUserDefaultOption("image_quality", ""));
        awaitTask(impl().mainSetUserDefaultOption("codec-preference", ""));
    }

    void accountTabFollowsTheUser()
    {
        QWidget root;
        root.resize(900, 700);
        root.show();
        // The login dialog opens on this widget, so it is looked for below root and not in the
        // tab.
        window->rootOverlay().setOverlay(&root);
        UserModel &user = AccountModels::of(*window).user();
        auto tab = built(&createAccountTab);
        QVERIFY(tab->findChild<QPushButton *>("settingsButton:Login"));
        QVERIFY(!tab->findChild<QLabel *>("accountUserName"));
        tab->findChild<QPushButton *>("settingsButton:Login")->click();
        // The login dialog opens on the window.
        QTRY_VERIFY(root.findChild<QWidget *>("loginDialog"));
        window->dialogManager().dismissAll();
        // A login made anywhere shows at once.
        user.userName.setValue("anna");
        // The tab follows the observable name on a later turn, hence the retry. Once the Logout
        // button is seen, the name label is read without waiting, as both come with the same
        // rebuild.
        QTRY_VERIFY(tab->findChild<QPushButton *>("settingsButton:Logout"));
        QCOMPARE(tab->findChild<QLabel *>("accountUserName")->text(), QStringLiteral("Username: anna"));
        QVERIFY(tab->findChild<QLabel *>("accountUserName")->textInteractionFlags() & Qt::TextSelectableByMouse);
        user.userName.setValue(QString());
        QTRY_VERIFY(tab->findChild<QPushButton *>("settingsButton:Login"));
        QVERIFY(!tab->findChild<QLabel *>("accountUserName"));
    }

    void pluginProgressRebuildsOnlyItsCard()
    {
        auto tab = built(&createPluginTab);
        QVERIFY(tab->findChild<QWidget *>("pluginList"));
        PluginManager &manager = pluginState(*window).manager();
        // Plugin a is listed first but not installed, b second and installed. The cards must
        // therefore stand in the reverse of this order, which a tab that kept the list's order
        // would fail.
        const QString list =
            QStringLiteral(R"([{"source":{"name":"s"},"meta":{"id":"a","name":"A","version":"1","author":"x"},"installed_version":""},)"
                           R"({"source":{"name":"s"},"meta":{"id":"b","name":"B","version":"1","author":"y"},"installed_version":"1"}])");
        manager.handleEvent(QJsonObject{{"plugin_list", list}});
        QTRY_VERIFY(tab->findChild<QWidget *>("pluginCard:a"));
        // Guarded pointers show which cards get deleted: progress on a must leave both card
        // widgets alive, while a new list replaces them.
        QPointer<QWidget> a = tab->findChild<QWidget *>("pluginCard:a");
        QPointer<QWidget> b = tab->findChild<QWidget *>("pluginCard:b");
        // Installed first.
        QLayout *cards = tab->findChild<QWidget *>("pluginList")->layout();
        QCOMPARE_LT(cards->indexOf(b), cards->indexOf(a));
        manager.handleEvent(QJsonObject{{"plugin_install", "Downloading 30%"}, {"id", "a"}});
        QTRY_VERIFY(a && a->findChild<QLabel *>("pluginProgress"));
        QVERIFY(b);
        // A new list: new cards.
        manager.handleEvent(QJsonObject{{"plugin_list", list}});
        QTRY_VERIFY(!a);
        QVERIFY(tab->findChild<QWidget *>("pluginCard:a"));
    }

    void everyTabShowsItsTextsWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("longFolder");
        const QStringList languages = QDir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../core/data/lang")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The position is the number in the tab column and must match the create array in the
        // test, or a row would name one tab and check another. Each language gives 3 widths times
        // 8 rows, the 7 tabs plus the long folder, so 24 rows.
        const char *names[] = {"general", "security", "network", "display", "plugin", "account", "about"};
        // The tab beside the page's tab list in the main window at its first size (1280) and
        // in the settings window's size (768).
        for (const QString &language : languages)
            for (int width : {1079, 567, 380})
                for (int tab = 0; tab < 7; ++tab) {
                    QTest::addRow("%s, %d, %s", qPrintable(language), width, names[tab]) << language << width << tab << false;
                    // The recording folder (a user's home can lie deep) wraps over several lines.
                    if (tab == 0)
                        QTest::addRow("%s, %d, %s, long folder", qPrintable(language), width, names[tab]) << language << width << tab << true;
                }
    }
    // Longer German texts must not be cut: every button and line shows its whole text.
    void everyTabShowsItsTextsWhole()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(int, tab);
        QFETCH(bool, longFolder);
        MyTheme::apply(*testServices(), ThemeMode::light);
        // Made before the temporary folder and the tab, so it runs after both are destroyed: the
        // options are put back when no tab is left to react, and also when a check fails early.
        auto restore = qScopeGuard([this] {
            awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), QString()));
            awaitTask(impl().mainSetLocalOption(QStringLiteral("video-save-directory"), QString()));
            awaitTask(impl().mainSetUserDefaultOption("image_quality", ""));
            awaitTask(impl().mainSetOption("direct-server", ""));
        });
        // The recording folder is the test's own, not one under the tester's home (whose length
        // would decide what this test sees).
        QTemporaryDir folders;
        QVERIFY(folders.isValid());
        const QString recordings =
            folders.filePath(longFolder ? QStringLiteral("home/a-rather-long-user-name/with/some/levels/of/folders/below/it/Videos/Tessavon")
                                        : QStringLiteral("Videos"));
        QVERIFY(QDir().mkpath(recordings));
        awaitTask(impl().mainSetLocalOption(QStringLiteral("video-save-directory"), recordings));
        // The state that shows the most rows: installed, direct access on, custom quality.
        set("main_is_installed", "[true, true]");
        set("main_show_option", "[true, true]");
        awaitTask(impl().mainSetOption("direct-server", "Y"));
        awaitTask(impl().mainSetUserDefaultOption("image_quality", "custom"));
        // English is stored as the empty string, other languages by their folder name, such as
        // "de". It is set before the tab is created so that the texts are made in that language.
        awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), language == QLatin1String("en") ? QString() : language));
        SettingsTab *(*create[])(WindowContext &, QWidget *) = {&createGeneralTab, &createSafetyTab,  &createNetworkTab, &createDisplayTab,
                                                                &createPluginTab,  &createAccountTab, &createAboutTab};
        // Created without built(), so the rows come in by the event loop alone, and at the width
        // under test instead of 900.
        std::unique_ptr<SettingsTab> shown(create[tab](*window, nullptr));
        shown->resize(width, 700);
        shown->show();
        if (tab == 0) {
            // The rows that arrive later.
            QTRY_VERIFY(shown->findChild<QWidget *>("audioInputCombo"));
            QTRY_VERIFY(shown->findChild<QWidget *>("changeRecordDir"));
            bool shownFolder = false;
            // Several labels can bear this name, so one match is enough. The text must equal the
            // whole path: a shortened one would not count, however well it fitted.
            for (QLabel *l : shown->findChildren<QLabel *>(QStringLiteral("recordDirText")))
                shownFolder = shownFolder || l->text() == recordings;
            QVERIFY(shownFolder);
        }
        // Retried because late rows and wrapping still move things for a few turns. On failure the
        // texts that are cut are printed, one to a line.
        QTRY_VERIFY2(cuttexts::find(shown.get()).isEmpty(), qPrintable(cuttexts::find(shown.get()).join(QStringLiteral("\n"))));
        saveShot(shown.get(), QStringLiteral("settings-tab-%1-%2-%3%4").arg(language).arg(width).arg(tab).arg(longFolder ? "-long-folder" : ""));
    }

    // The unlock card was 540 wide whatever the window: in a narrower window its right part,
    // and the tab's other rows with it, were cut off.
    void theUnlockCardNarrowsWithANarrowTab()
    {
        // Placed by hand, as a scrolling tab places its content: no layout above it that
        // would widen the window to the card's minimum.
        QWidget holder;
        // The holder is the parent and owns the box, so nothing is deleted by hand. The unlock
        // action does nothing, as only the card's width matters here.
        QWidget *box = settingsLockCard(
            *window, true, QStringLiteral("Unlock Security Settings"), [] {}, &holder);
        box->setGeometry(0, 0, 1000, 100);
        holder.resize(1000, 100);
        holder.show();
        auto *card = box->findChild<QWidget *>(QStringLiteral("settingsLockFrame"));
        QVERIFY(card);
        // With 1000 to spare the card stops at its full width of 540; the narrow case below must
        // not be met by making it small everywhere.
        QTRY_COMPARE(card->width(), 540);
        box->setGeometry(0, 0, 380, 100);
        holder.resize(380, 100);
        // right() is the last column inside the card, left + width - 1, so in a box 380 wide it
        // may be at most 379. A card still 540 wide would end past that wherever it starts at or
        // right of the box's edge.
        QTRY_VERIFY2(card->geometry().right() < box->width(), qPrintable(QString::number(card->geometry().right())));
        QVERIFY(cuttexts::find(&holder).isEmpty());
    }

    void displayDefaultsStoreTheirOffValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("off");
        // The off value depends on the key: this one stores an explicit "N", while mute goes back
        // to the empty string. Storing the same value for both would fail one of the rows.
        QTest::newRow("file copy and paste") << "enable-file-copy-paste"
                                             << "N";
        QTest::newRow("mute") << "disable_audio"
                              << "";
    }
    void displayDefaultsStoreTheirOffValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, off);
        awaitTask(impl().mainSetUserDefaultOption(key, "Y"));
        auto tab = built(&createDisplayTab);
        QWidget *row = tab->findChild<QWidget *>(QStringLiteral("displayDefault:") + key);
        QVERIFY(row->findChild<QCheckBox *>()->isChecked());
        // Clicks five pixels from the row's right end and not on the box, so the whole row has to
        // act as the switch.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
        QTRY_COMPARE(impl().mainGetUserDefaultOption(key), off);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output is included after it;
// without that include the program does not link.
TESSAVON_TEST_MAIN(SettingsTabsTest)
#include "settings_tabs_test.moc"
