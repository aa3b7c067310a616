/*
 * Opens the proxy dialog and the server settings dialog in a real window, fills in their fields by
 * object name and checks what reaches the core. A fresh window context and root widget are built
 * before a test function's run and torn down after it, and the dialogs appear as children of that
 * root. A dialog counts as closed once its named widget can no longer be found. Settings are then
 * read back through the core binding, and the log is captured where a secret must stay out of it.
 */
#include "support/test_support.h"

#include "foundation/root_overlay.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/server_settings_dialog.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

class ServerSettingsDialogTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;
    std::unique_ptr<QWidget> root;
    // Goes through the current window, so it may be used only between init and cleanup.
    TessavonImpl &impl() { return window->coreBridge().binding(); }
    template <class T>
    T *find(const QString &name) const
    {
        // Searches the whole tree below the root and gives null when nothing has that name. The
        // tests rely on both: they wait for a field before using it, and take null as the sign
        // that the dialog has closed.
        return root->findChild<T *>(name);
    }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        // The core bridge must have finished starting before a test opens a dialog, since the
        // dialogs' settings are set and read through it.
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        root = std::make_unique<QWidget>();
        root->resize(900, 700);
        root->show();
        // The overlay gets a bare pointer; the root stays owned by this class and is deleted in
        // cleanup.
        window->rootOverlay().setOverlay(root.get());
    }
    void cleanup()
    {
        // Dialogs are dismissed first, while the root they stand in and the window that manages
        // them both still exist. The window goes last.
        window->dialogManager().dismissAll();
        root.reset();
        window.reset();
    }

    void proxyAddressIsTestedWithoutItsScheme_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("tested");
        QTest::newRow("plain") << "proxy.example:1080"
                               << "proxy.example:1080";
        QTest::newRow("scheme") << "socks5://proxy.example:1080"
                                << "proxy.example:1080";
        QTest::newRow("two schemes") << "http://a://b"
                                     << "a";
    }
    void proxyAddressIsTestedWithoutItsScheme()
    {
        QFETCH(QString, address);
        QFETCH(QString, tested);
        QCOMPARE(proxyAddressToTest(address), tested);
    }

    void proxyIsStoredTrimmedAndItsPasswordNeverLogged()
    {
        // Capturing starts before the dialog opens, so lines written while opening, testing and
        // saving are all searched for the password.
        LogCapture log;
        awaitTask(changeSocks5Proxy(*window));
        QTRY_VERIFY(find<QLineEdit>("proxyAddressField"));
        find<QLineEdit>("proxyAddressField")->setText("  socks5://127.0.0.1:1080 ");
        find<QLineEdit>("proxyUsernameField")->setText(" anna ");
        find<QLineEdit>("proxyPasswordField")->setText("Pr0xy-Secret");
        saveShot(root, QStringLiteral("proxy-dialog"));
        QCOMPARE(find<QLineEdit>("proxyPasswordField")->echoMode(), QLineEdit::Password);
        find<QPushButton>("okButton")->click();
        // Saving goes on after the click, so the recorded call and the stored values are read only
        // once the dialog has gone.
        QTRY_VERIFY(!find<QWidget>("proxyDialog"));
        QCOMPARE(CoreTestApi::instance().callsOf("main_test_if_valid_server").last().value("args").toObject().value("server").toString(),
                 QStringLiteral("127.0.0.1:1080"));
        const QStringList stored = awaitTask(impl().mainGetSocks());
        QCOMPARE(stored, (QStringList{"socks5://127.0.0.1:1080", "anna", "Pr0xy-Secret"}));
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("Pr0xy-Secret"), qPrintable(line));
        // Opened again: the stored values, the password hidden.
        awaitTask(changeSocks5Proxy(*window));
        QTRY_VERIFY(find<QLineEdit>("proxyAddressField"));
        QCOMPARE(find<QLineEdit>("proxyAddressField")->text(), QStringLiteral("socks5://127.0.0.1:1080"));
        QCOMPARE(find<QLineEdit>("proxyPasswordField")->echoMode(), QLineEdit::Password);
        window->dialogManager().dismissAll();
        awaitTask(impl().mainSetSocks("", "", ""));
    }

    // Once Tab had taken the focus from the server field, Enter did nothing in the fields.
    void enterSubmitsTheProxyFromAnyField()
    {
        awaitTask(changeSocks5Proxy(*window));
        QTRY_VERIFY(find<QLineEdit>("proxyAddressField"));
        // The keys below go to whichever widget has the focus, so typing must wait until the
        // address field has it.
        QTRY_COMPARE(QApplication::focusWidget(), find<QLineEdit>("proxyAddressField"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("127.0.0.1:1081"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), find<QLineEdit>("proxyUsernameField"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bert"));
        // The focus is in the user name field by now, so this shows that Enter submits from a
        // field other than the first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!find<QWidget>("proxyDialog"));
        QCOMPARE(awaitTask(impl().mainGetSocks()), (QStringList{"127.0.0.1:1081", "bert", ""}));
        awaitTask(impl().mainSetSocks("", "", ""));
    }

    void serverFieldsAreValidatedBeforeAnythingIsStored_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<bool>("stored");
        QTest::newRow("no scheme") << "api.example.com" << false;
        QTest::newRow("ftp") << "ftp://api.example.com" << false;
        QTest::newRow("https, trailing slash removed") << "https://api.example.com/" << true;
        QTest::newRow("empty") << "" << true;
    }
    void serverFieldsAreValidatedBeforeAnythingIsStored()
    {
        QFETCH(QString, api);
        QFETCH(bool, stored);
        // A known old value lets a refused entry be told from a stored one: after a refusal
        // exactly this value must still be there.
        awaitTask(impl().mainSetOption("api-server", "https://old.example"));
        awaitTask(showServerSettings(window->dialogManager()));
        QTRY_VERIFY(find<QLineEdit>("apiServerField"));
        QCOMPARE(find<QLineEdit>("apiServerField")->text(), QStringLiteral("https://old.example"));
        find<QLineEdit>("apiServerField")->setText(api);
        find<QPushButton>("okButton")->click();
        if (stored) {
            QTRY_VERIFY(!find<QWidget>("serverSettingsDialog"));
            QString expected = api;
            if (expected.endsWith(u'/'))
                expected.chop(1);
            QCOMPARE(impl().mainGetOptionSync("api-server"), expected);
        } else {
            // A refusal shows the error under the field and leaves the dialog open for correction.
            QTRY_VERIFY(find<QLabel>("apiServerFieldError")->isVisible());
            QVERIFY(find<QWidget>("serverSettingsDialog"));
            QCOMPARE(impl().mainGetOptionSync("api-server"), QStringLiteral("https://old.example"));
        }
    }

    // Fault mended: the exported configuration (with its key) was written to the log.
    void exportGoesToTheClipboardNotTheLog()
    {
        LogCapture log;
        awaitTask(showServerSettings(window->dialogManager()));
        QTRY_VERIFY(find<QLineEdit>("keyField"));
        find<QLineEdit>("idServerField")->setText("id.example");
        find<QLineEdit>("keyField")->setText("SecretKey123=");
        find<QToolButton>("exportServerConfig")->click();
        // Read straight after the click without waiting, so the export must fill the clipboard
        // within the click itself.
        const QString text = QGuiApplication::clipboard()->text();
        // An empty text is contained in any line, so the log check below would mean nothing
        // without this.
        QVERIFY(!text.isEmpty());
        const auto decoded = ServerConfig::decode(text);
        QVERIFY(decoded);
        QCOMPARE(decoded->key, QStringLiteral("SecretKey123="));
        for (const QString &line : log.lines()) {
            // The exported text is an encoded form, so the log is searched for it as well as for
            // the plain key.
            QVERIFY2(!line.contains(text), qPrintable(line));
            QVERIFY2(!line.contains("SecretKey123"), qPrintable(line));
        }
        // Import of what was exported fills the fields again.
        find<QLineEdit>("keyField")->clear();
        // The clipboard still holds the exported text. The key field was cleared just before, so
        // the key seen next can come only from the import.
        find<QToolButton>("importServerConfig")->click();
        QTRY_COMPARE(find<QLineEdit>("keyField")->text(), QStringLiteral("SecretKey123="));
    }
};

TESSAVON_TEST_MAIN(ServerSettingsDialogTest)
#include "server_settings_dialog_test.moc"
