/*
 * Builds the session menus for made-up peers and checks which entries come out, in what order, and
 * what pressing them does. A test writes peer info, permissions and shared values, sets the core's
 * answers, then passes env() to a builder and compares keys or presses entries. Effects are read
 * from two records: the core's call list and hookCalls, which the dialog hooks fill. Some state is
 * read while a menu is built and some when an entry is pressed or asked whether it is enabled, so
 * the order of set-up, build and press is part of what is tested.
 */
#include "foundation/shared_state.h"
#include "models/session/toolbar_menus.h"
#include "models/session/canvas_model.h"
#include "models/shared/session_state.h"
#include "models/session/input_model.h"
#include "models/session/quality_monitor_model.h"
#include "support/session_fixture.h"
#include "foundation/window_state.h"
#include "foundation/translate.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QJsonArray>
#include <QTest>

// The session menu builders: which entries a session offers for a peer's platform, version
// and permissions, and what their actions call.
class ToolbarMenusTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Made from the fixture's window and declared after it, so it is destroyed first even without
    // cleanup().
    std::unique_ptr<Session> session;
    const QString peer = QStringLiteral("123456789");
    // Texts written by the hooks in the order they were called; comparing the whole list also
    // proves that no other recording hook ran.
    QStringList hookCalls;

    CoreTestApi &core() { return CoreTestApi::instance(); }

    // Gives the builders the window, the session and hooks that write down their call instead of
    // opening a dialog. The window and session are plain pointers, so an env and the menus made
    // from it are usable only until cleanup(). The hooks hold this, not copies, so a test can
    // change clipboard or localScreens after the menu is built and the next press sees the new
    // value.
    MenuEnv env()
    {
        MenuEnv e;
        e.window = fx->window.get();
        e.session = session.get();
        e.peerId = peer;
        e.hooks.showRequestElevationDialog = [this] { hookCalls << QStringLiteral("elevation"); };
        e.hooks.showSetOSAccount = [this] { hookCalls << QStringLiteral("os-account"); };
        e.hooks.showSetOSPassword = [this](bool login, std::optional<QString> pw, std::function<void()> onClose) {
            hookCalls << QStringLiteral("os-password login=%1 pw=%2").arg(login).arg(pw ? *pw : QStringLiteral("<none>"));
            // Kept so that a test can decide when the dialog closes; the hook itself returns at
            // once, as if the dialog were still open.
            lastClose = onClose;
        };
        e.hooks.showAuditDialog = [this] { hookCalls << QStringLiteral("audit"); };
        e.hooks.showRestartRemoteDevice = [this] { hookCalls << QStringLiteral("restart"); };
        e.hooks.showConfirmSwitchSidesDialog = [this] { hookCalls << QStringLiteral("switch-sides"); };
        e.hooks.customImageQualityDialog = [this] { hookCalls << QStringLiteral("custom-quality"); };
        // The fourth text is not recorded, so a test that compares this line says nothing about
        // it.
        e.hooks.msgBox = [this](QString type, QString title, QString text, QString) {
            hookCalls << QStringLiteral("msgbox %1 %2 %3").arg(type, title, text);
        };
        // Only the kind of connection is recorded: true is file transfer, false is tunneling.
        e.hooks.connect = [this](bool ft, std::optional<QString>) { hookCalls << (ft ? QStringLiteral("connect-ft") : QStringLiteral("connect-tcp")); };
        e.hooks.localScreenCount = [this]() -> Task<int> { co_return localScreens; };
        e.hooks.clipboardText = [this] { return clipboard; };
        return e;
    }
    // Empty until the OS password hook has run; calling it earlier would throw
    // std::bad_function_call.
    std::function<void()> lastClose;
    // Back to 1 in init(); the entries for several local screens need a test to raise it.
    int localScreens = 1;
    // Has three states: no value, an empty text and a real text. The empty text counts as a value
    // but must still type nothing.
    std::optional<QString> clipboard;

    SessionState *fm() { return session->sessionState(); }

    // Reads the whole peer info, changes two fields and writes it back, so displays and platform
    // additions set earlier survive. A test can therefore change the platform alone and know that
    // a different menu is due to the platform.
    void setPeer(const QString &platform, const QString &version)
    {
        PeerInfo info = fm()->peerInfo();
        info.platform = platform;
        info.version = version;
        fm()->setPeerInfo(info);
    }

    // Lists refusals only: "restart,block_input" gives two entries set to false, and a permission
    // not named is simply absent, which the builders take as granted.
    static QMap<QString, bool> perms(const QString &refused)
    {
        QMap<QString, bool> m;
        // Skipping empty parts makes "" an empty map; without it the map would hold one refused
        // permission with an empty name.
        for (const QString &p : refused.split(QLatin1Char(','), Qt::SkipEmptyParts))
            m.insert(p, false);
        return m;
    }

    // Shows a divider as "---", so an expected list fixes where the separator stands as well as
    // the order of the entries.
    static QStringList keys(const QList<TTextMenu> &list)
    {
        QStringList out;
        for (const TTextMenu &m : list)
            out << (m.divider ? QStringLiteral("---") : m.key);
        return out;
    }
    // The same for the radio and toggle entries, which are compared by key alone.
    template <class T>
    static QStringList keysOf(const QList<T> &list)
    {
        QStringList out;
        for (const T &m : list)
            out << m.key;
        return out;
    }
    // Returns the first entry with the key, or nullptr. The pointer leads into the caller's list,
    // so tests keep the list in a local variable for as long as they use the entry.
    static const TTextMenu *find(const QList<TTextMenu> &list, const QString &key)
    {
        for (const TTextMenu &m : list)
            if (m.key == key)
                return &m;
        return nullptr;
    }
    template <class T>
    static const T *findIn(const QList<T> &list, const QString &key)
    {
        for (const T &m : list)
            if (m.key == key)
                return &m;
        return nullptr;
    }

    // Collects the option names sent to the core since the last clearCalls(), in call order, so a
    // flip and its reverse can be told apart.
    QStringList toggledOptions()
    {
        QStringList out;
        for (const QJsonObject &a : SessionFixture::args(QStringLiteral("session_toggle_option")))
            out << a.value(QStringLiteral("value")).toString();
        return out;
    }

private slots:
    void init()
    {
        // Goes before the fixture and the session are made, so that whatever they ask of the core
        // on creation meets a reset one.
        core().reset();
        fx = std::make_unique<SessionFixture>();
        session = fx->makeSession();
        // The session is not started here, so its id is set by hand; it has to equal the peer id
        // that env() passes on and that the shared values below are keyed by.
        session->id = peer;
        // Sets up the per-peer values such as privacyMode and showRemoteCursor, which the tests
        // later look up under the same peer id.
        fx->window->sharedValues().initSessionStates(peer, session.get());
        hookCalls.clear();
        lastClose = nullptr;
        localScreens = 1;
        clipboard.reset();
        // This flag lives outside the fixture, so a new fixture does not clear it. Left on by one
        // test, it would swallow the OS Password press of the next.
        osPasswordEditPending() = false;
    }
    void cleanup()
    {
        // The session goes while the window it was made from still exists.
        session.reset();
        fx.reset();
    }

    // Each row describes one peer and the full menu it should get, in order. "refused" is a comma
    // list for perms(), "audit" is the audit server text the core answers with, and "sessions" is
    // the number of sessions the core reports for the peer. Rows differ from the first in few
    // columns, so the missing or added entry points to the condition behind it.
    void controlMenuEntries_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("sas");
        QTest::addColumn<bool>("canElevate");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<bool>("headless");
        QTest::addColumn<QString>("audit");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QStringList>("expected");

        const QString pw = QStringLiteral("OS Password");
        // The baseline: elevation is possible, which puts its entry first, and secure attention is
        // off, which leaves out Ctrl + Alt + Del on Windows.
        QTest::newRow("windows 1.2.5 all permissions") << "Windows"
                                                       << "1.2.5" << false << true << "" << false << false << "" << 1
                                                       << QStringList{"Request Elevation",
                                                                      pw,
                                                                      "Send clipboard keystrokes",
                                                                      "Transfer file",
                                                                      "TCP tunneling",
                                                                      "---",
                                                                      "Restart remote device",
                                                                      "Insert Lock",
                                                                      "Block user input",
                                                                      "Switch Sides",
                                                                      "Refresh"};
        // The two flags are swapped: the elevation entry goes and Ctrl + Alt + Del appears right
        // after the divider.
        QTest::newRow("windows with secure attention") << "Windows"
                                                       << "1.2.5" << true << false << "" << false << false << "" << 1
                                                       << QStringList{pw,
                                                                      "Send clipboard keystrokes",
                                                                      "Transfer file",
                                                                      "TCP tunneling",
                                                                      "---",
                                                                      "Insert Ctrl + Alt + Del",
                                                                      "Restart remote device",
                                                                      "Insert Lock",
                                                                      "Block user input",
                                                                      "Switch Sides",
                                                                      "Refresh"};
        // Compared with Windows, a Mac OS peer has neither Block user input nor Switch Sides, and
        // no Ctrl + Alt + Del.
        QTest::newRow("mac os 1.2.5 all permissions") << "Mac OS"
                                                      << "1.2.5" << false << false << "" << false << false << "" << 1
                                                      << QStringList{pw,    "Send clipboard keystrokes", "Transfer file", "TCP tunneling",
                                                                     "---", "Restart remote device",     "Insert Lock",   "Refresh"};
        // View-only takes away Insert Lock and Ctrl + Alt + Del, as the next row shows, but leaves
        // the OS password and the clipboard keystrokes in place.
        QTest::newRow("linux view-only") << "Linux"
                                         << "1.2.5" << false << false << "" << true << false << "" << 1
                                         << QStringList{pw,    "Send clipboard keystrokes", "Transfer file", "TCP tunneling",
                                                        "---", "Restart remote device",     "Switch Sides",  "Refresh"};
        // The secure attention flag is off here as well, yet the entry is offered: that flag
        // decides for Windows, not for Linux.
        QTest::newRow("linux not view-only has ctrl-alt-del") << "Linux"
                                                              << "1.2.5" << false << false << "" << false << false << "" << 1
                                                              << QStringList{pw,
                                                                             "Send clipboard keystrokes",
                                                                             "Transfer file",
                                                                             "TCP tunneling",
                                                                             "---",
                                                                             "Insert Ctrl + Alt + Del",
                                                                             "Restart remote device",
                                                                             "Insert Lock",
                                                                             "Switch Sides",
                                                                             "Refresh"};
        // Elevation and secure attention are both on, yet without the keyboard permission their
        // entries are gone, along with the password, typing, lock, block and switch entries.
        // Restart has a permission of its own and stays. The audit server text adds Note, which
        // stands before the divider.
        QTest::newRow("keyboard refused, audited") << "Windows"
                                                   << "1.2.5" << true << true << "keyboard" << false << false << "https://audit" << 1
                                                   << QStringList{"Transfer file", "TCP tunneling",         "Note",
                                                                  "---",           "Restart remote device", "Refresh"};
        // Each of the two refusals removes just its own entry; the rest is the Windows menu
        // without elevation.
        QTest::newRow("restart and block input refused")
            << "Windows"
            << "1.2.5" << false << false << "restart,block_input" << false << false << "" << 1
            << QStringList{pw, "Send clipboard keystrokes", "Transfer file", "TCP tunneling", "---", "Insert Lock", "Switch Sides", "Refresh"};
        // An empty version fails the checks that need one: Switch Sides and Refresh are missing,
        // while entries that do not depend on it remain.
        QTest::newRow("no version yet") << "Windows"
                                        << "" << false << false << "" << false << false << "" << 1
                                        << QStringList{pw,    "Send clipboard keystrokes", "Transfer file", "TCP tunneling",
                                                       "---", "Restart remote device",     "Insert Lock",   "Block user input"};
        // With a known but older version Refresh is back, and Switch Sides alone is left out.
        QTest::newRow("older than 1.2.0 cannot switch sides")
            << "Windows"
            << "1.1.9" << false << false << "" << false << false << "" << 1
            << QStringList{pw,       "Send clipboard keystrokes", "Transfer file", "TCP tunneling",
                           "---",    "Restart remote device",     "Insert Lock",   "Block user input",
                           "Refresh"};
        // The version would allow switching sides, so it is the second session to the same peer
        // that removes the entry.
        QTest::newRow("two sessions to the peer") << "Windows"
                                                  << "1.2.5" << false << false << "" << false << false << "" << 2
                                                  << QStringList{pw,       "Send clipboard keystrokes", "Transfer file", "TCP tunneling",
                                                                 "---",    "Restart remote device",     "Insert Lock",   "Block user input",
                                                                 "Refresh"};
        // OS Account takes the place of OS Password, and typing the clipboard and restarting are
        // not offered.
        QTest::newRow("headless android") << "Android"
                                          << "1.2.5" << false << false << "" << false << true << "" << 1
                                          << QStringList{"OS Account", "Transfer file", "TCP tunneling", "---", "Insert Lock", "Refresh"};
    }
    void controlMenuEntries()
    {
        QFETCH(QString, platform);
        QFETCH(QString, version);
        QFETCH(bool, sas);
        QFETCH(bool, canElevate);
        QFETCH(QString, refused);
        QFETCH(bool, viewOnly);
        QFETCH(bool, headless);
        QFETCH(QString, audit);
        QFETCH(int, sessions);
        QFETCH(QStringList, expected);
        setPeer(platform, version);
        {
            // Copied, changed and written back in a block of its own, so the platform and version
            // set just before are kept.
            PeerInfo info = fm()->peerInfo();
            info.sasEnabled = sas;
            fm()->setPeerInfo(info);
        }
        // The key is added only for the headless row; in the others it is absent rather than
        // false.
        if (headless) {
            PeerInfo info = fm()->peerInfo();
            info.platformAdditions.insert(QStringLiteral("headless"), true);
            fm()->setPeerInfo(info);
        }
        session->elevationModel()->canElevate = canElevate;
        fm()->setPermissions(perms(refused));
        fm()->setViewOnlyState(viewOnly);
        // The answer is JSON text: an empty audit column gives ["", true], which is an empty
        // server and not a missing answer.
        core().override(QStringLiteral("session_get_audit_server_sync"), QStringLiteral("[\"%1\", true]").arg(audit));
        core().override(QStringLiteral("peer_get_default_sessions_count"), QStringLiteral("[%1, true]").arg(sessions));
        // toolbarControls reads the permissions and both overridden answers while it builds, so
        // the set-up above has to be finished by now.
        QCOMPARE(keys(toolbarControls(env())), expected);
    }

    // Presses the entries of one Linux menu and checks where each press ends up: in the core, or
    // in a hook of env().
    void controlActionsCallTheCore()
    {
        setPeer(QStringLiteral("Linux"), QStringLiteral("1.2.5"));
        const QList<TTextMenu> menu = toolbarControls(env());
        // Drops what building the menu asked of the core, so the calls checked below come from the
        // presses.
        core().clearCalls();
        find(menu, QStringLiteral("Insert Ctrl + Alt + Del"))->onPressed();
        find(menu, QStringLiteral("Insert Lock"))->onPressed();
        find(menu, QStringLiteral("Transfer file"))->onPressed();
        find(menu, QStringLiteral("TCP tunneling"))->onPressed();
        find(menu, QStringLiteral("Restart remote device"))->onPressed();
        // The core calls may finish after the press returns, so this waits for the lock, which was
        // pressed after Ctrl + Alt + Del; the earlier one is then checked without a wait.
        QTRY_VERIFY(core().callNames().contains(QStringLiteral("session_lock_screen")));
        QVERIFY(core().callNames().contains(QStringLiteral("session_ctrl_alt_del")));
        QCOMPARE(hookCalls, (QStringList{"connect-ft", "connect-tcp", "restart"}));

        // Set after the menu was built: the hook reads the clipboard at the moment of the press.
        clipboard = QStringLiteral("typed text");
        find(menu, QStringLiteral("Send clipboard keystrokes"))->onPressed();
        QTRY_COMPARE(SessionFixture::args(QStringLiteral("session_input_string")).size(), 1);
        QCOMPARE(SessionFixture::args(QStringLiteral("session_input_string")).first().value(QStringLiteral("value")).toString(), *clipboard);
        // An empty text inside the optional, not an empty optional, so the hook does hand
        // something over, and the entry has to refuse it.
        clipboard = QString();
        find(menu, QStringLiteral("Send clipboard keystrokes"))->onPressed();
        // A call that must not happen cannot be waited for, so the event loop gets a short time to
        // bring it out. The count stays at 1 from the press before, since the calls were not
        // cleared.
        QTest::qWait(20);
        QCOMPARE(SessionFixture::args(QStringLiteral("session_input_string")).size(), 1);
    }

    // Presses the same entry twice without building the menu again: both its label and the option
    // it sends have to follow the current state, not the state at build time.
    void blockInputFlipsAndRelabels()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.5"));
        const QList<TTextMenu> menu = toolbarControls(env());
        const TTextMenu *entry = find(menu, QStringLiteral("Block user input"));
        QVERIFY(entry);
        // The label changes while the menu may be open, so the entry has to offer a way to be told
        // about it.
        QVERIFY(entry->subscribe);
        entry->onPressed();
        // Read straight after the press: the blocked state flips before the core has answered.
        QCOMPARE(entry->labelOf(), fx->window.get() ? translate(*fx->window, QStringLiteral("Unblock user input")) : QString());
        entry->onPressed();
        // The first press blocks and the second unblocks, in that order; had the entry kept its
        // build-time state, "block-input" would be sent twice.
        QTRY_COMPARE(toggledOptions(), (QStringList{"block-input", "unblock-input"}));
    }

    // The pencil inside the OS Password entry opens the edit dialog. Until that dialog closes, a
    // press on the entry itself must not type the stored password into the peer.
    void osPasswordPencilThenEntryTypesNothing()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.5"));
        const QList<TTextMenu> menu = toolbarControls(env());
        const TTextMenu *entry = find(menu, QStringLiteral("OS Password"));
        QVERIFY(entry && entry->trailingPressed);
        core().override(QStringLiteral("session_get_option"), QStringLiteral("[0, \"secret\"]"), -1);
        // Opens the dialog with login off and no password, and leaves the edit pending.
        entry->trailingPressed();
        // Swallowed because of the pending edit: the checks below find the one dialog from the
        // pencil and no typed password.
        entry->onPressed();
        QTest::qWait(20);
        QCOMPARE(hookCalls, QStringList{"os-password login=0 pw=<none>"});
        QVERIFY(SessionFixture::args(QStringLiteral("session_input_os_password")).isEmpty());
        // Plays the closing of the dialog, which ends the pending edit, so that the next press
        // types the stored password.
        lastClose();
        entry->onPressed();
        QTRY_COMPARE(SessionFixture::args(QStringLiteral("session_input_os_password")).size(), 1);
        QCOMPARE(SessionFixture::args(QStringLiteral("session_input_os_password")).first().value(QStringLiteral("value")).toString(),
                 QStringLiteral("secret"));
        core().clearOverride(QStringLiteral("session_get_option"));
    }

    // With no password stored there is nothing to type, so the press asks for one. The dialog is
    // opened for login and with an empty text, recorded as "pw=", where the pencil passes no value
    // at all.
    void osPasswordEmptyOpensLoginDialog()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.5"));
        const QList<TTextMenu> menu = toolbarControls(env());
        core().override(QStringLiteral("session_get_option"), QStringLiteral("[0, null]"));
        find(menu, QStringLiteral("OS Password"))->onPressed();
        QTRY_COMPARE(hookCalls, QStringList{"os-password login=1 pw="});
    }

    // "alternative" is the text the core returns for the codecs besides vp9. It has to be an
    // object of bools; the last three rows break that in different ways and expect no menu.
    void codecChoices_data()
    {
        QTest::addColumn<QString>("alternative");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("monitorCodec");
        QTest::addColumn<QStringList>("expected");
        // A valid answer with nothing to choose from: the menu is dropped instead of offering just
        // auto and vp9.
        QTest::newRow("all false") << R"({"vp8": false, "av1": false, "h264": false, "h265": false})"
                                   << ""
                                   << "" << QStringList{};
        // Names left out count as false. One true codec is enough to bring the menu up, and auto
        // and vp9 are added to it.
        QTest::newRow("only h265") << R"({"h265": true})"
                                   << ""
                                   << "" << QStringList{"auto", "vp9", "h265"};
        // The order is fixed and vp9 sits in the middle, so the added entries are not simply put
        // in front of the reported ones.
        QTest::newRow("all true") << R"({"vp8": true, "av1": true, "h264": true, "h265": true})"
                                  << "vp9"
                                  << "" << QStringList{"auto", "vp8", "vp9", "av1", "h264", "h265"};
        QTest::newRow("empty text") << ""
                                    << ""
                                    << "" << QStringList{};
        QTest::newRow("a list") << "[]"
                                << ""
                                << "" << QStringList{};
        // The number 1 is not accepted as true, and it spoils the whole answer: vp8 is not offered
        // either, although its value is valid.
        QTest::newRow("a value not bool") << R"({"vp8": true, "av1": 1})"
                                          << ""
                                          << "" << QStringList{};
    }
    void codecChoices()
    {
        QFETCH(QString, alternative);
        QFETCH(QString, preference);
        QFETCH(QString, monitorCodec);
        QFETCH(QStringList, expected);
        // The codec text is itself JSON and has to travel as a quoted string inside the answer.
        // Writing it as a one-item array escapes it, and cutting the first and last character
        // removes the brackets: {"h265": true} becomes "{\"h265\": true}", which then fills the
        // second place of [0, ...].
        core().override(
            QStringLiteral("session_alternative_codecs"),
            QStringLiteral("[0, %1]").arg(QString::fromUtf8(QJsonDocument(QJsonArray{alternative}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
        core().override(QStringLiteral("session_get_option"), QStringLiteral("[0, \"%1\"]").arg(preference));
        LogCapture log;
        const QList<TRadioMenu> list = awaitTask(toolbarCodec(env()));
        QStringList values;
        for (const TRadioMenu &m : list) {
            values << m.value;
            // The stored preference is the group value of each row, even when it is empty and no
            // row matches it.
            QCOMPARE(m.groupValue, preference);
        }
        QCOMPARE(values, expected);
        // An all-false answer gives an empty menu without being an error, so the log line is asked
        // only of texts that do not open an object: the empty text and the list.
        if (expected.isEmpty() && !alternative.startsWith(QLatin1Char('{')))
            QVERIFY(log.contains(QStringLiteral("Show Codec Preference err=")));
    }

    void codecAutoLabelNamesTheCodecInUse()
    {
        core().override(QStringLiteral("session_alternative_codecs"), QStringLiteral("[0, \"{\\\"av1\\\": true}\"]"), 2);
        core().override(QStringLiteral("session_get_option"), QStringLiteral("[0, \"auto\"]"), 2);
        QList<TRadioMenu> list = awaitTask(toolbarCodec(env()));
        QCOMPARE(list.first().label, translate(*fx->window, QStringLiteral("Auto")));
        // The label takes the codec name while the menu is built, so the first list keeps its
        // plain "Auto" and the menu has to be built again to show the new one.
        session->qualityMonitorModel()->data.codecFormat = QStringLiteral("AV1");
        list = awaitTask(toolbarCodec(env()));
        QCOMPARE(list.first().label, translate(*fx->window, QStringLiteral("Auto")) + QStringLiteral(" (AV1)"));
        core().clearCalls();
        // With only av1 reported the rows are auto, vp9, av1, so index 2 is the av1 row.
        list.at(2).onChanged(QStringLiteral("av1"));
        QTRY_VERIFY(core().callNames().contains(QStringLiteral("session_change_prefer_codec")));
        const QStringList names = core().callNames();
        // The preference has to be stored before the core is told to change codec; both positions
        // come from one copy of the call list.
        QCOMPARE_LT(names.indexOf(QStringLiteral("session_peer_option")), names.indexOf(QStringLiteral("session_change_prefer_codec")));
    }

    void imageQualityAndViewStyle()
    {
        // No quality is stored, so no row may show as selected, not even Custom.
        core().override(QStringLiteral("session_get_image_quality"), QStringLiteral("[0, null]"));
        const QList<TRadioMenu> q = awaitTask(toolbarImageQuality(env()));
        QCOMPARE(keysOf(q), (QStringList{"Good image quality", "Balanced", "Optimize reaction time", "Custom"}));
        for (const TRadioMenu &m : q)
            QVERIFY(!m.selected());
        // Custom opens its dialog whatever value it is handed, here none; the call that sets the
        // quality belongs to the plain rows, tried next.
        q.last().onChanged(std::nullopt);
        QCOMPARE(hookCalls, QStringList{"custom-quality"});
        q.at(1).onChanged(QStringLiteral("balanced"));
        QTRY_COMPARE(SessionFixture::args(QStringLiteral("session_set_image_quality")).size(), 1);

        core().override(QStringLiteral("session_get_view_style"), QStringLiteral("[0, \"adaptive\"]"));
        const QList<TRadioMenu> v = awaitTask(toolbarViewStyle(env()));
        QCOMPARE(keysOf(v), (QStringList{"Scale original", "Scale adaptive"}));
        // The selection comes from the view style the core reported when the list was built.
        QVERIFY(!v.at(0).selected());
        QVERIFY(v.at(1).selected());
    }

    void scrollStyleOnlyForOriginal()
    {
        // An adaptive picture is scaled to the view and has nothing to scroll, so there is no
        // scroll menu at all; after that the original style brings both rows back.
        core().override(QStringLiteral("session_get_view_style"), QStringLiteral("[0, \"adaptive\"]"));
        QVERIFY(awaitTask(toolbarScrollStyle(env())).isEmpty());
        core().override(QStringLiteral("session_get_view_style"), QStringLiteral("[0, \"original\"]"));
        core().override(QStringLiteral("session_get_scroll_style"), QStringLiteral("[0, \"scrollbar\"]"));
        const QList<TRadioMenu> list = awaitTask(toolbarScrollStyle(env()));
        QCOMPARE(keysOf(list), (QStringList{"ScrollAuto", "Scrollbar"}));
        QVERIFY(list.at(1).selected());
        // The image fits the view: both rows disabled.
        QVERIFY(!list.at(0).enabled() && !list.at(1).enabled());
    }

    // Rows vary the version, the refused permissions and the codec, the three things that add or
    // remove a toggle here. Whether a toggle can be used is left to the view-only test below.
    void displayToggles_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("hasFileClipboardKey");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QStringList>("expected");
        // Before 1.2.4 the version alone is enough for file copy on Windows, without a key from
        // the peer.
        QTest::newRow("windows older than 1.2.4 has file copy")
            << "Windows"
            << "1.2.3" << false << "" << false << ""
            << QStringList{"Show quality monitor", "Mute", "Enable file copy and paste", "Disable clipboard", "Lock after session end"};
        // From 1.2.4 on the peer has to announce file copy itself; the one step in version removes
        // the entry while the others stay.
        QTest::newRow("1.2.4 without the key has no file copy")
            << "Windows"
            << "1.2.4" << false << "" << false << "" << QStringList{"Show quality monitor", "Mute", "Disable clipboard", "Lock after session end"};
        // Refusing audio and clipboard removes Mute and Disable clipboard, and the codec in use
        // adds true colour at the end.
        QTest::newRow("VP9 offers true colour") << "Linux"
                                                << "1.2.4" << false << "audio,clipboard" << false << "VP9"
                                                << QStringList{"Show quality monitor", "Lock after session end", "True color (4:4:4)"};
        // Without the keyboard permission the clipboard and lock entries go, and H264 does not
        // bring in true colour. Mute depends on audio, which is not refused, and stays.
        QTest::newRow("android without keyboard") << "Android"
                                                  << "1.2.4" << false << "keyboard" << true << "H264" << QStringList{"Show quality monitor", "Mute"};
    }
    void displayToggles()
    {
        QFETCH(QString, platform);
        QFETCH(QString, version);
        QFETCH(bool, viewOnly);
        QFETCH(QString, refused);
        QFETCH(bool, hasFileClipboardKey);
        QFETCH(QString, codec);
        QFETCH(QStringList, expected);
        setPeer(platform, version);
        fm()->setViewOnlyState(viewOnly);
        fm()->setPermissions(perms(refused));
        if (hasFileClipboardKey) {
            PeerInfo info = fm()->peerInfo();
            info.platformAdditions.insert(QStringLiteral("has_file_clipboard"), false);
            fm()->setPeerInfo(info);
        }
        // Left alone when empty, so those rows run with the codec state of a fresh session.
        if (!codec.isEmpty())
            session->qualityMonitorModel()->data.codecFormat = codec;
        QCOMPARE(keysOf(awaitTask(toolbarDisplayToggle(env()))), expected);
    }

    // In view-only mode the toggles stay in the menu, but those tied to the clipboard, file copy
    // and locking cannot be changed. Mute and the quality monitor remain usable.
    void displayTogglesWhileViewOnly()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.3"));
        fm()->setViewOnlyState(true);
        const QList<TToggleMenu> list = awaitTask(toolbarDisplayToggle(env()));
        const TToggleMenu *clip = findIn(list, QStringLiteral("Disable clipboard"));
        QVERIFY(clip);
        // The clipboard shows as disabled although nobody ticked the entry: view-only forces the
        // value as well as the lock.
        QCOMPARE(clip->value, true);
        QVERIFY(!clip->enabled());
        QVERIFY(!findIn(list, QStringLiteral("Enable file copy and paste"))->enabled());
        QVERIFY(!findIn(list, QStringLiteral("Lock after session end"))->enabled());
        QVERIFY(findIn(list, QStringLiteral("Mute"))->enabled());
        QVERIFY(findIn(list, QStringLiteral("Show quality monitor"))->enabled());
    }

    void multiDisplayToggles()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.3.0"));
        {
            PeerInfo info = fm()->peerInfo();
            info.isSupportMultiUiSession = true;
            // The count is a field of its own and is set without filling the list of displays.
            info.displaysCount = 2;
            fm()->setPeerInfo(info);
        }
        // Two screens on this side to go with the two displays of the peer; using all of them for
        // the session makes no sense with one.
        localScreens = 2;
        core().override(QStringLiteral("main_get_user_default_option"), QStringLiteral("[\"Y\", true]"));
        QStringList k = keysOf(awaitTask(toolbarDisplayToggle(env())));
        QVERIFY(k.contains(QStringLiteral("Show displays as individual windows")));
        QVERIFY(k.contains(QStringLiteral("Use all my displays for the remote session")));
        // Privacy mode active: no individual windows.
        fx->window->sharedValues().sessionState(peer, &SessionStates::privacyMode)->setValue(QStringLiteral("privacy_mode_impl_mag"));
        core().override(QStringLiteral("main_get_user_default_option"), QStringLiteral("[\"Y\", true]"));
        // Built again because privacy mode decides here whether the entry exists, which is settled
        // at build time.
        k = keysOf(awaitTask(toolbarDisplayToggle(env())));
        QVERIFY(!k.contains(QStringLiteral("Show displays as individual windows")));
    }

    void cursorToggles()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.4"));
        {
            PeerInfo info = fm()->peerInfo();
            // Two displays with one of them shown: following the cursor means switching between
            // displays, so it takes more than one.
            info.displays = {RemoteDisplay{}, RemoteDisplay{}};
            info.currentDisplay = 0;
            fm()->setPeerInfo(info);
        }
        // The adaptive style accounts for Zoom cursor; the second half uses the original style,
        // and the entry is gone.
        core().override(QStringLiteral("session_get_view_style"), QStringLiteral("[0, \"adaptive\"]"));
        QList<TToggleMenu> list = awaitTask(toolbarCursor(env()));
        QCOMPARE(keysOf(list), (QStringList{"Show remote cursor", "Follow remote cursor", "Follow remote window focus", "Zoom cursor"}));

        // All displays at once: no follow entries, lock released.
        fx->window->sharedValues().sessionState(peer, &SessionStates::showRemoteCursorLock)->setValue(true);
        {
            PeerInfo info = fm()->peerInfo();
            // -1 stands for all displays at once. The lock was turned on just before, so that its
            // release by the builder can be seen.
            info.currentDisplay = -1;
            fm()->setPeerInfo(info);
        }
        core().override(QStringLiteral("session_get_view_style"), QStringLiteral("[0, \"original\"]"));
        list = awaitTask(toolbarCursor(env()));
        QCOMPARE(keysOf(list), QStringList{"Show remote cursor"});
        QVERIFY(!fx->window->sharedValues().sessionState(peer, &SessionStates::showRemoteCursorLock)->value());
    }

    void followingTurnsRemoteCursorOn()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.4"));
        {
            PeerInfo info = fm()->peerInfo();
            info.displays = {RemoteDisplay{}, RemoteDisplay{}};
            info.currentDisplay = 0;
            fm()->setPeerInfo(info);
        }
        // Following on and showing off when the menu is built.
        if (!session->bind().sessionGetToggleOptionSync(session->sessionId, QStringLiteral("follow-remote-cursor")))
            awaitTask(session->bind().sessionToggleOption(session->sessionId, QStringLiteral("follow-remote-cursor")));
        // The core call flips an option instead of setting it, so the current value is read first;
        // a blind call would turn the option on when it was already off.
        if (session->bind().sessionGetToggleOptionSync(session->sessionId, QStringLiteral("show-remote-cursor")))
            awaitTask(session->bind().sessionToggleOption(session->sessionId, QStringLiteral("show-remote-cursor")));
        // Confirms the starting point: without it, the check that showing was turned on would
        // prove nothing.
        QVERIFY(!session->bind().sessionGetToggleOptionSync(session->sessionId, QStringLiteral("show-remote-cursor")));
        // Building the menu has effects of its own: finding following on, it turns the remote
        // cursor on and locks that toggle. No entry has been pressed when show and lock are
        // checked.
        const QList<TToggleMenu> list = awaitTask(toolbarCursor(env()));
        auto show = fx->window->sharedValues().sessionState(peer, &SessionStates::showRemoteCursor);
        auto lock = fx->window->sharedValues().sessionState(peer, &SessionStates::showRemoteCursorLock);
        QVERIFY(show->value());
        QVERIFY(lock->value());
        // Show was off at build time: turning following off turns showing off again.
        findIn(list, QStringLiteral("Follow remote cursor"))->onChanged(false);
        // The change goes through the core, so it is waited for. The lock has to be released too,
        // or the user could not turn the cursor on alone.
        QTRY_VERIFY(!show->value());
        QVERIFY(!lock->value());
    }

    void keyboardToggles()
    {
        setPeer(QStringLiteral("Mac OS"), QStringLiteral("1.2.4"));
        // The session has no wheel setting of its own, so the value falls back to the user default
        // "Y" below; that is why the wheel toggle is expected to be true.
        core().override(QStringLiteral("session_get_reverse_mouse_wheel_sync"), QStringLiteral("[null, true]"));
        core().override(QStringLiteral("main_get_user_default_option"), QStringLiteral("[\"Y\", true]"));
        QList<TToggleMenu> list = toolbarKeyboardToggles(env());
        QCOMPARE(keysOf(list), (QStringList{"Swap control-command key", "Reverse mouse wheel", "swap-left-right-mouse"}));
        QCOMPARE(list.at(1).value, std::optional<bool>(true));
        // View-only keeps the toggles visible but disabled, while a refused keyboard permission,
        // tried last, removes them altogether, even with view-only still on.
        fm()->setViewOnlyState(true);
        for (const TToggleMenu &m : toolbarKeyboardToggles(env()))
            QVERIFY(!m.enabled());
        fm()->setPermissions(perms(QStringLiteral("keyboard")));
        QVERIFY(toolbarKeyboardToggles(env()).isEmpty());
    }

    // Covers which entries are offered and what pressing the first one does, written as a short
    // text that the test builds again from the recorded call.
    void privacyModeEntries_data()
    {
        QTest::addColumn<QString>("impls"); // JSON, empty: absent
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("display");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("call"); // what pressing the first entry does
        // A peer that says nothing about implementations gets the plain toggle, sent as an
        // ordinary option without an implementation name.
        QTest::newRow("absent") << ""
                                << "" << 0 << QStringList{"Privacy mode"} << "toggle privacy-mode";
        // An empty list is not the same as an absent one: the peer states that it has no
        // implementation, so nothing is offered.
        QTest::newRow("empty list") << "[]"
                                    << "" << 0 << QStringList{} << "";
        // A single implementation keeps the general name "Privacy mode" but is called by its own
        // key. Viewing all displays (-1) does not stand in the way.
        QTest::newRow("one impl, off") << R"([["mag", "privacy_mode_impl_mag_tip"]])"
                                       << "" << -1 << QStringList{"Privacy mode"} << "impl mag on";
        // The implementation is already active, so pressing the entry turns it off, although the
        // test passes true to onChanged as in the other rows.
        QTest::newRow("one impl, on") << R"([["mag", "privacy_mode_impl_mag_tip"]])"
                                      << "mag" << 0 << QStringList{"Privacy mode"} << "impl mag off";
        // With the second display shown, the press ends in a message asking to go to the first
        // one, and the core is not called.
        QTest::newRow("second display") << ""
                                        << "" << 1 << QStringList{"Privacy mode"}
                                        << "msgbox custom-nook-nocancel-hasclose info Please switch to Display 1 first";
        // With a choice of two, each entry goes by its own name and the second display is no
        // obstacle. The active one is the second; pressing the first asks for it to be turned on.
        QTest::newRow("two impls") << R"([["mag", "privacy_mode_impl_mag_tip"], ["virtual", "privacy_mode_impl_virtual_display_tip"]])"
                                   << "virtual" << 1 << QStringList{"privacy_mode_impl_mag_tip", "privacy_mode_impl_virtual_display_tip"}
                                   << "impl mag on";
    }
    void privacyModeEntries()
    {
        QFETCH(QString, impls);
        QFETCH(QString, active);
        QFETCH(int, display);
        QFETCH(QStringList, expected);
        QFETCH(QString, call);
        // The empty column leaves the key out, whereas "[]" puts in an empty array; the first two
        // rows depend on that difference.
        if (!impls.isEmpty()) {
            PeerInfo info = fm()->peerInfo();
            info.platformAdditions.insert(QStringLiteral("supported_privacy_mode_impl"), QJsonDocument::fromJson(impls.toUtf8()).array());
            fm()->setPeerInfo(info);
        }
        fx->window->sharedValues().sessionState(peer, &SessionStates::privacyMode)->setValue(active);
        {
            PeerInfo info = fm()->peerInfo();
            info.currentDisplay = display;
            fm()->setPeerInfo(info);
        }
        const QList<TToggleMenu> list = toolbarPrivacyMode(env());
        QCOMPARE(keysOf(list), expected);
        if (list.isEmpty())
            return;
        // Both rows of the choice exist here and "virtual" is active, so the second one has to be
        // ticked.
        if (expected.size() == 2)
            QCOMPARE(list.at(1).value, std::optional<bool>(true));
        core().clearCalls();
        // Remembered to show that a press which ends in the message box does not count as a
        // toggle.
        const QDateTime before = togglePrivacyModeTime();
        list.first().onChanged(true);
        if (call.startsWith(QLatin1String("msgbox"))) {
            QCOMPARE(hookCalls, QStringList{call});
            QCOMPARE(togglePrivacyModeTime(), before);
            return;
        }
        QTRY_VERIFY(!core().callNames().isEmpty());
        // A press that does reach the core records its time, which this check reads back.
        QVERIFY(privacyModeToggledRecently());
        if (call.startsWith(QLatin1String("toggle"))) {
            QCOMPARE(toggledOptions(), QStringList{"privacy-mode"});
        } else {
            // Rebuilds the row's text from the arguments of the call: implKey "mag" with on false
            // gives "impl mag off".
            const QJsonObject a = SessionFixture::args(QStringLiteral("session_toggle_privacy_mode")).first();
            QCOMPARE(
                QStringLiteral("impl %1 %2").arg(a.value(QStringLiteral("implKey")).toString(), a.value(QStringLiteral("on")).toBool() ? "on" : "off"),
                call);
        }
    }

    void virtualDisplays()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.3.0"));
        // Being Windows is not enough: the peer also has to report an installation and a virtual
        // display driver.
        QVERIFY(!showVirtualDisplayMenu(env()));
        {
            PeerInfo info = fm()->peerInfo();
            info.platformAdditions.insert(QStringLiteral("is_installed"), true);
            info.platformAdditions.insert(QStringLiteral("idd_impl"), QStringLiteral("tessavon_idd"));
            // The plugged-in displays are listed by number, counted from 1: the list 1, 3 ticks
            // the first and third of the four entries.
            info.platformAdditions.insert(QStringLiteral("tessavon_virtual_displays"), QJsonArray{1, 3});
            fm()->setPeerInfo(info);
        }
        QVERIFY(showVirtualDisplayMenu(env()));
        VirtualDisplayMenu menu = getVirtualDisplayMenuChildren(env());
        QCOMPARE(menu.kind, VirtualDisplayMenu::Kind::tessavonIdd);
        QList<bool> ticks;
        // The tick is an optional bool; no value is read as not ticked.
        for (const TToggleMenu &m : menu.displays)
            ticks << m.value.value_or(false);
        QCOMPARE(ticks, (QList<bool>{true, false, true, false}));
        QVERIFY(menu.plugOutAll.enabled());
        fx->window->sharedValues().sessionState(peer, &SessionStates::privacyMode)->setValue(QStringLiteral("mag"));
        // The menu was built before privacy mode was set, so this shows that the entries look at
        // the current value when asked, with no new build.
        QVERIFY(!menu.plugOutAll.enabled());
        QVERIFY(!menu.displays.first().enabled());

        // Cleared again, or the checks on the second driver would find its entries disabled for
        // the wrong reason.
        fx->window->sharedValues().sessionState(peer, &SessionStates::privacyMode)->setValue(QString());
        {
            PeerInfo info = fm()->peerInfo();
            info.platformAdditions.insert(QStringLiteral("idd_impl"), QStringLiteral("amyuni_idd"));
            // This driver reports how many displays are plugged in, not which. At 4 no more can be
            // added, while removing one or all is possible; at 0, tried below, it is the reverse.
            info.platformAdditions.insert(QStringLiteral("amyuni_virtual_displays"), 4);
            fm()->setPeerInfo(info);
        }
        menu = getVirtualDisplayMenuChildren(env());
        QVERIFY(!menu.plus.enabled() && menu.minus.enabled() && menu.plugOutAll.enabled());
        {
            PeerInfo info = fm()->peerInfo();
            info.platformAdditions.insert(QStringLiteral("amyuni_virtual_displays"), 0);
            fm()->setPeerInfo(info);
        }
        menu = getVirtualDisplayMenuChildren(env());
        QVERIFY(menu.plus.enabled() && !menu.minus.enabled() && !menu.plugOutAll.enabled());

        // The platform additions are still in place, since setPeer touches only platform and
        // version; the menu goes away because of the platform.
        setPeer(QStringLiteral("Linux"), QStringLiteral("1.3.0"));
        QVERIFY(!showVirtualDisplayMenu(env()));
    }

    // The modes offered are narrowed by three things: what the peer supports, the input source of
    // this side and whether the peer runs Wayland.
    void keyboardModes_data()
    {
        QTest::addColumn<QString>("inputSource");
        QTest::addColumn<QStringList>("supported");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all supported") << "Input source 1" << QStringList{"legacy", "map", "translate"} << false
                                       << QStringList{"legacy", "map", "translate"};
        // Source 2 offers a single mode: map when the peer supports it, and legacy otherwise, as
        // in the next row. Translate is dropped in both.
        QTest::newRow("source 2 with map") << "Input source 2" << QStringList{"legacy", "map", "translate"} << false << QStringList{"map"};
        QTest::newRow("source 2 legacy only") << "Input source 2" << QStringList{"legacy", "translate"} << false << QStringList{"legacy"};
        QTest::newRow("wayland peer") << "Input source 1" << QStringList{"legacy", "map"} << true << QStringList{"map"};
        // Unlike source 2, a Wayland peer has no fallback to legacy, so without map the list is
        // empty.
        QTest::newRow("wayland without map") << "Input source 1" << QStringList{"legacy"} << true << QStringList{};
    }
    void keyboardModes()
    {
        QFETCH(QString, inputSource);
        QFETCH(QStringList, supported);
        QFETCH(bool, wayland);
        QFETCH(QStringList, expected);
        fx->window->windowState().inputSource = inputSource;
        if (wayland) {
            PeerInfo info = fm()->peerInfo();
            info.platformAdditions.insert(QStringLiteral("is_wayland"), true);
            fm()->setPeerInfo(info);
        }
        // The core stores the opposite, whether a mode is unsupported, so a supported mode is
        // written as "N". For legacy and translate, map gets "Y" and the other two "N".
        for (const QString &mode : QStringList{"legacy", "map", "translate"})
            awaitTask(session->bind().sessionPeerOption(session->sessionId, QStringLiteral("keyboard_mode_unsupported:") + mode,
                                                        supported.contains(mode) ? QStringLiteral("N") : QStringLiteral("Y")));
        MenuEnv e = env();
        QStringList values;
        // No mode is stored, and the builder then takes legacy as the current one, even in rows
        // where legacy is not among the entries.
        core().override(QStringLiteral("session_get_keyboard_mode"), QStringLiteral("[0, null]"));
        const QList<TRadioMenu> list = awaitTask(toolbarKeyboardMode(e));
        for (const TRadioMenu &m : list) {
            values << m.value;
            QCOMPARE(m.groupValue, QStringLiteral("legacy"));
        }
        QCOMPARE(values, expected);
    }

    void translateModeIsBeta()
    {
        // Marks the three modes as supported, so that Translate mode is not filtered out before
        // its label can be checked.
        for (const QString &mode : QStringList{"legacy", "map", "translate"})
            awaitTask(session->bind().sessionPeerOption(session->sessionId, QStringLiteral("keyboard_mode_unsupported:") + mode, QStringLiteral("N")));
        core().override(QStringLiteral("session_get_keyboard_mode"), QStringLiteral("[0, \"map\"]"));
        // Every mode is offered only when the core takes the keyboard itself (source 1).
        WindowState &state = session->window().windowState();
        awaitTask(state.setInputSource(session->sessionId, QStringLiteral("Input source 1")));
        const QList<TRadioMenu> list = awaitTask(toolbarKeyboardMode(env()));
        // The list is finished by now, so changing the source again does not affect the entry
        // looked up below.
        awaitTask(state.setInputSource(session->sessionId, QStringLiteral("Input source 2")));
        const TRadioMenu *t = findIn(list, QStringLiteral("Translate mode"));
        QVERIFY(t);
        // The suffix belongs to the label and not to the key, which is why the entry is still
        // found as "Translate mode".
        QVERIFY(t->label.endsWith(QLatin1String(" beta")));
    }

    void viewModeAndInputSources()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.1.0"));
        // The entry stays in place for an older peer but is disabled; it depends on the version.
        QVERIFY(!toolbarViewMode(env()).enabled());
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.0"));
        fm()->setViewOnlyState(true);
        // Checked with view-only on: the entry has to stay usable then, as it is the way out of
        // the mode.
        QVERIFY(toolbarViewMode(env()).enabled());

        // The answer holds a JSON text inside a JSON array, hence the double escaping. One source
        // leaves nothing to choose, so no menu is offered.
        core().override(QStringLiteral("main_supported_input_source"),
                        QStringLiteral("[\"[[\\\"Input source 1\\\", \\\"input_source_1_tip\\\"]]\", true]"));
        QVERIFY(toolbarInputSource(env()).isEmpty());
        LogCapture log;
        // Text that cannot be decoded gives the same empty menu, but this time with a log line.
        core().override(QStringLiteral("main_supported_input_source"), QStringLiteral("[\"not json\", true]"));
        QVERIFY(toolbarInputSource(env()).isEmpty());
        QVERIFY(log.contains(QStringLiteral("Failed to decode not json, ")));
        // Two sources make a choice, so both rows appear; the view-only state set further up is
        // still on and disables them.
        core().override(QStringLiteral("main_supported_input_source"),
                        QStringLiteral("[\"[[\\\"Input source 1\\\", \\\"a\\\"], [\\\"Input source 2\\\", \\\"b\\\"]]\", true]"));
        const QList<TRadioMenu> list = toolbarInputSource(env());
        QCOMPARE(list.size(), 2);
        QVERIFY(!list.at(0).enabled()); // view-only
    }

    // Under load the keys typed right after choosing View Mode reached the peer: the flag
    // was set only after two calls to the core. It holds at once; the core's answer settles it.
    void viewModeHoldsTheKeysAtOnce()
    {
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.2.0"));
        fm()->setViewOnlyState(false);
        const TToggleMenu m = toolbarViewMode(env());
        QVERIFY(m.onChanged);
        m.onChanged(true);
        // Checked directly after the press, with no turn of the event loop in between. A waiting
        // check would also pass if the flag came late, which is the very delay this test rules
        // out.
        QVERIFY(fm()->viewOnly());
        // Keys are held back by the input model, so it has to agree with the session state at the
        // same moment.
        QVERIFY(session->inputModel()->isViewOnly());
        QTRY_VERIFY(!core().callsOf(QStringLiteral("session_toggle_option")).isEmpty());
    }

    // The keys are offered from 1.2.7 on, with 1.2.6 as the last version without them. The local
    // keyboard type is the opposite case: not for Android, but for Mac OS.
    void androidKeys()
    {
        setPeer(QStringLiteral("Android"), QStringLiteral("1.2.6"));
        QVERIFY(toolbarAndroidKeys(env()).isEmpty());
        setPeer(QStringLiteral("Android"), QStringLiteral("1.2.7"));
        QCOMPARE(keys(toolbarAndroidKeys(env())), (QStringList{"Back", "Home", "Apps", "Volume up", "Volume down", "Power"}));
        QVERIFY(!toolbarLocalKeyboardType(env()));
        setPeer(QStringLiteral("Mac OS"), QStringLiteral("1.2.7"));
        QVERIFY(toolbarLocalKeyboardType(env()));
    }

    // The window can be fitted to the picture only with the original style, a single tab and a
    // known screen, and only when the display plus the window's edges is smaller than the space
    // there is. The "fits" row needs 720 + 28 = 748 of 1040 in height.
    void windowAdjustTest_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<QSizeF>("display");
        QTest::addColumn<bool>("expected");
        QTest::newRow("fits") << "original" << 1 << true << false << QSizeF(1280, 720) << true;
        QTest::newRow("adaptive") << "adaptive" << 1 << true << false << QSizeF(1280, 720) << false;
        QTest::newRow("two tabs") << "original" << 2 << true << false << QSizeF(1280, 720) << false;
        QTest::newRow("screen unknown") << "original" << 1 << false << false << QSizeF(1280, 720) << false;
        QTest::newRow("too large") << "original" << 1 << true << false << QSizeF(1920, 1080) << false;
        // Exactly the available height is not enough (strictly greater).
        QTest::newRow("exact height") << "original" << 1 << true << false << QSizeF(1280, 1040 - 28) << false;
        // Fullscreen measures against the whole screen: 1050 + 28 = 1078 is below 1080, while the
        // 1040 left beside the taskbar area would not do.
        QTest::newRow("fullscreen uses the frame") << "original" << 1 << true << true << QSizeF(1900, 1050) << true;
    }
    void windowAdjustTest()
    {
        QFETCH(QString, style);
        QFETCH(int, tabs);
        QFETCH(bool, known);
        QFETCH(bool, fullscreen);
        QFETCH(QSizeF, display);
        QFETCH(bool, expected);
        std::optional<ScreenInfo> screen;
        // Without a known screen the optional stays empty and the answer has to be no.
        if (known)
            screen = ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0};
        // The edges are 0 wide and 28 high, so they count in height alone.
        QCOMPARE(windowCanBeAdjusted(style, tabs, screen, fullscreen, QSizeF(0, 28), display), expected);
    }

    // The new frame keeps the centre of the old one and is then pushed back inside the screen. In
    // the "centred" row the left side is 500 + (802 - 1026) / 2 = 388 and the top is 100 + (632 -
    // 828) / 2 = 2, so nothing has to be pushed.
    void adjustedFrame_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("fullscreen");
        QTest::addColumn<QRectF>("expected");
        // View 800x600 in a frame of 802x632 (decoration 2x32), displays 1024x768 at scale 1,
        // top edge 28: W = 1024 + 2 = 1026, H = 768 + 28 + 32 = 828.
        QTest::newRow("centred") << QRectF(500, 100, 802, 632) << 1.0 << false << QRectF(388, 2, 1026, 828);
        // Centring would give -112 and -98; both are raised to 0.
        QTest::newRow("clamped left/top") << QRectF(0, 0, 802, 632) << 1.0 << false << QRectF(0, 0, 1026, 828);
        // Centring gives 1188 and 502, which would end at 2214 and 1330. The frame moves back to
        // 894 and 212, so that it ends at 1920 and 1040.
        QTest::newRow("clamped right/bottom") << QRectF(1300, 600, 802, 632) << 1.0 << false << QRectF(1920 - 1026, 1040 - 828, 1026, 828);
        // The same frame in fullscreen is bounded by the full height of 1080 instead of 1040, so
        // its top is 252.
        QTest::newRow("fullscreen bounds") << QRectF(1300, 600, 802, 632) << 1.0 << true << QRectF(1920 - 1026, 1080 - 828, 1026, 828);
    }
    void adjustedFrame()
    {
        QFETCH(QRectF, frame);
        QFETCH(double, scale);
        QFETCH(bool, fullscreen);
        QFETCH(QRectF, expected);
        AdjustInput in;
        in.frame = frame;
        in.viewSize = QSizeF(800, 600);
        in.displaySize = QSizeF(1024, 768);
        in.canvasScale = 1;
        in.topToEdge = 28;
        // The first rectangle is the whole screen and the second the part a normal window may use;
        // fullscreen decides which one bounds the result.
        in.screen = ScreenInfo{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), scale};
        in.fullscreen = fullscreen;
        QCOMPARE(adjustedWindowFrame(in), expected);
    }

    // At scale 2 the frame is in physical pixels and the view and display sizes are logical, so
    // the result depends on converting at the right point.
    void adjustedFrameHiDpi()
    {
        AdjustInput in;
        // The decoration is what remains of the frame: 1604 - 2 * 800 = 4 and 1264 - 2 * 600 = 64.
        // Taking the logical view size from it directly would give far too much.
        in.frame = QRectF(0, 0, 1604, 1264); // physical pixels: view 800x600 logical at 2x plus 4x64
        in.viewSize = QSizeF(800, 600);
        in.displaySize = QSizeF(640, 480);
        in.canvasScale = 1;
        in.topToEdge = 28;
        in.screen = ScreenInfo{QRectF(0, 0, 3840, 2160), QRectF(0, 0, 3840, 2100), 2.0};
        const QRectF r = adjustedWindowFrame(in);
        // Works out to 1284 x 1080. The top edge of 28 is logical and is doubled with the display,
        // while the decoration is physical already and is added as it is.
        QCOMPARE(r.size(), QSizeF(640 * 2 + 4, (480 + 28) * 2 + 64));
        // (1604 - 1284) / 2 = 160, which lies inside the screen, so this is plain centring without
        // a push.
        QCOMPARE(r.left(), (1604 - r.width()) / 2);
    }

    void monitorMiniatureOfTwoDisplays()
    {
        // Two displays side by side, the second reported at scale 2 (drawn at half its size).
        RemoteDisplay a;
        a.width = 1920;
        a.height = 1080;
        RemoteDisplay b;
        b.x = 1920;
        b.width = 3840;
        b.height = 2160;
        // Its size is divided by this scale, so 3840 x 2160 is drawn as 1920 x 1080, as large as
        // the first; its x is used as given.
        b.scale = 2;
        const MonitorMiniature m = monitorMiniature({a, b});
        // The miniature is 32 high and the displays take three quarters of it: 1080 * s = 24,
        // which leaves a margin of 4 above and below.
        const double s = 32.0 / 1080 * 0.75;
        QCOMPARE(m.size.height(), 32.0);
        QCOMPARE(m.boxes.at(0), QRectF(4, 4, 1920 * s, 1080 * s));
        QCOMPARE(m.boxes.at(1).size(), QSizeF(1920 * s, 1080 * s));
        // The second box starts where the first ends: 1920 * s is about 42.7, plus the margin of
        // 4.
        QCOMPARE(m.boxes.at(1).left(), 1920 * s + 4);
        // Both displays side by side are 3840 units wide, about 85.3 in the miniature, plus a
        // margin of 4 on either side.
        QCOMPARE(m.size.width(), 3840 * s + 8);
        // With no displays there is no height to scale by, and the result has to be without boxes.
        QVERIFY(monitorMiniature({}).boxes.isEmpty());
    }

    // Displays are counted from 0 inside and from 1 in the text. From -1, all displays, the text
    // shows 0 and the next step leads to the first display; from the last one, or with a single
    // display, the step comes back to 0.
    void displayStepper_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("next");
        QTest::newRow("first of three") << 0 << 3 << "  1/3" << 1;
        QTest::newRow("last wraps") << 2 << 3 << "  3/3" << 0;
        QTest::newRow("all displays") << -1 << 3 << "  0/3" << 0;
        QTest::newRow("single display") << 0 << 1 << "  1/1" << 0;
    }
    void displayStepper()
    {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(int, next);
        QCOMPARE(cycleMonitorText(current, count), text);
        QCOMPARE(nextCycledDisplay(current, count), next);
    }

    // A value is two whole numbers around one x. A word, a letter among the digits or a third part
    // gives no value instead of a half-read size.
    void resolutionValues()
    {
        QCOMPARE(parseResolutionValue(QStringLiteral("1920x1080"))->width, 1920);
        QVERIFY(!parseResolutionValue(QStringLiteral("custom")));
        QVERIFY(!parseResolutionValue(QStringLiteral("19a0x1080")));
        QVERIFY(!parseResolutionValue(QStringLiteral("1x2x3")));
    }

    // Every entry's label is the translation of its key: a key missing from the English
    // dictionary would show raw (as "resolution_fit_local_tip" once did).
    void everyMenuKeyIsInTheEnglishDictionary()
    {
        QSet<QString> english;
        // Read from the source tree, through a path fixed when the test is compiled, so the test
        // needs that tree when it runs.
        QDir dir(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../core/data/lang/en"));
        for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            // The files are merged into one set, so a key may be in whichever of them; just the
            // keys matter, not the translations.
            for (auto it = o.begin(); it != o.end(); ++it)
                english.insert(it.key());
        }
        // A wrong path gives an empty file list and no error, so it is caught here instead of
        // showing up later as a long list of missing keys.
        QVERIFY(!english.isEmpty());
        // A peer that offers nearly everything.
        setPeer(QStringLiteral("Windows"), QStringLiteral("1.3.0"));
        {
            PeerInfo info = fm()->peerInfo();
            info.isSupportMultiUiSession = true;
            info.displaysCount = 2;
            info.features.privacyMode = true;
            info.platformAdditions.insert(QStringLiteral("is_installed"), true);
            info.platformAdditions.insert(QStringLiteral("supported_privacy_mode_impl"),
                                          QStringLiteral(R"([["privacy_mode_impl_mag","Privacy mode 1"]])"));
            fm()->setPeerInfo(info);
        }
        localScreens = 2;
        // Hides the helper function of the same name within this test, so the loops below collect
        // the keys themselves.
        QStringList keys;
        // Holds pointers to the window and session and no copy of the peer, so the same env serves
        // for the Android peer further down.
        const MenuEnv e = env();
        // Dividers carry no label and are skipped, or their keys would be looked up too.
        for (const TTextMenu &m : toolbarControls(e))
            if (!m.divider)
                keys << m.key;
        for (const TToggleMenu &m : awaitTask(toolbarDisplayToggle(e)))
            keys << m.key;
        for (const TToggleMenu &m : awaitTask(toolbarCursor(e)))
            keys << m.key;
        for (const TToggleMenu &m : toolbarKeyboardToggles(e))
            keys << m.key;
        for (const TRadioMenu &m : awaitTask(toolbarImageQuality(e)))
            keys << m.key;
        for (const TRadioMenu &m : awaitTask(toolbarViewStyle(e)))
            keys << m.key;
        for (const TRadioMenu &m : awaitTask(toolbarKeyboardMode(e)))
            keys << m.key;
        keys << toolbarViewMode(e).key;
        // The Android keys are offered to no other platform in these tests, so the peer is changed
        // once the other menus have been collected.
        setPeer(QStringLiteral("Android"), QStringLiteral("1.3.0"));
        for (const TTextMenu &m : toolbarAndroidKeys(e))
            keys << m.key;
        QStringList missing;
        // The const view keeps the loop from detaching the list. Entries with an empty key have
        // nothing to look up and are passed over.
        for (const QString &k : std::as_const(keys))
            if (!k.isEmpty() && !english.contains(k))
                missing << k;
        // Fails once with the full list of missing keys, so they can be added in one go.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    }
};

TESSAVON_TEST_MAIN(ToolbarMenusTest)
#include "toolbar_menus_test.moc"
