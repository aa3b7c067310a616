/*
 * Opens the two-factor, bot token and trusted-device dialogs over a plain root widget and checks
 * them against a test core that records calls and can answer with prepared replies. Most tests
 * follow one path: prepare the core, await the function that opens the dialog, find widgets by
 * object name under root, act on them, then compare the widgets with the recorded calls. The
 * opening functions return while their dialog is still up, so later results are polled with the
 * QTRY macros. A few tests call the helpers for the link, the QR image and the removal request
 * directly.
 */
#include "support/test_support.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/account/two_factor_dialogs.h"
#include "widgets/account/verification_code_field.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QPushButton>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableWidget>
#include <QtEndian>

#include "support/authenticator_code.h"

// Qt Test runs init() and cleanup() around each test function and each data row, so every row
// starts with a new window context and root widget.
class TwoFactorDialogsTest : public QObject {
    Q_OBJECT
private:
    // Declared before root, so that destroying the test object also takes root down first, the
    // order cleanup() uses.
    std::unique_ptr<WindowContext> window;
    // Stands in for the main window: it is set as the overlay, so dialogs become its descendants
    // and findChild() on it reaches their widgets.
    std::unique_ptr<QWidget> root;
    // Valid only between init() and cleanup(), because it dereferences the window context.
    TessavonImpl &impl() { return window->coreBridge().binding(); }

private slots:
    void init()
    {
        // Comes before the window context is built, so that its start-up calls already meet a core
        // without replies or records from the test before.
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        root = std::make_unique<QWidget>();
        root->resize(900, 800);
        root->show();
        window->rootOverlay().setOverlay(root.get());
        // change2fa() opens the enabling dialog or turns the feature off depending on the current
        // state, so the stored option is written anew for each test.
        awaitTask(impl().mainSetOption("2fa", ""));
    }
    void cleanup()
    {
        // The dialogs go first, while the root widget they live in and the window context they
        // were opened with both still exist.
        window->dialogManager().dismissAll();
        root.reset();
        window.reset();
    }

    // The rows cover a secret followed by another parameter, one that ends the link, and a link
    // without any.
    void secretOfTheLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("secret");
        QTest::newRow("middle") << "otpauth://totp/T:1?secret=ABC234&issuer=T"
                                << "ABC234";
        QTest::newRow("last") << "otpauth://totp/T:1?issuer=T&secret=XYZ"
                              << "XYZ";
        QTest::newRow("none") << "otpauth://totp/T:1?issuer=T"
                              << "";
    }
    void secretOfTheLink()
    {
        QFETCH(QString, url);
        QFETCH(QString, secret);
        // value_or() turns the optional into a string, so all three rows share one comparison; the
        // null string it falls back to compares equal to an empty one.
        QCOMPARE(secretOfAuthenticatorUrl(url).value_or(QString()), secret);
    }

    void qrCodeEncodesTheLink()
    {
        const QImage image = qrCodeImage("otpauth://totp/Tessavon:123?secret=ABCDEFGH&issuer=Tessavon");
        QVERIFY(!image.isNull());
        QCOMPARE(image.width(), image.height());
        // Finder pattern: the top-left module inside the quiet zone is dark.
        QCOMPARE(image.pixel(4, 4), qRgb(0, 0, 0));
        // White in the corner and black at (4, 4) together bound the quiet zone: it is at least
        // one and at most four pixels wide.
        QCOMPARE(image.pixel(0, 0), qRgb(255, 255, 255));
    }

    // Goes through the whole cycle in one window: an incomplete code, a wrong one, the right one,
    // then turning the feature off again.
    void enablingTwoFactorChecksACodeWithTheCore()
    {
        // Must exist before the dialog opens, or lines written while the secret is created would
        // escape the check further down.
        LogCapture log;
        // Counts completions over both change2fa() calls: 0 after the wrong code, 1 after the
        // right one, 2 once the feature is off.
        int done = 0;
        awaitTask(change2fa(*window, [&] { ++done; }));
        QTRY_VERIFY(root->findChild<QWidget *>("enable2faDialog"));
        const QString secret = root->findChild<QLabel *>("twoFactorSecret")->text();
        // The secret is Base32 text with five bits to a character, so 16 characters carry 80 bits.
        QCOMPARE_GE(secret.size(), 16);
        auto *field = root->findChild<Dialog2FaField *>("twoFactorCodeField");
        auto *ok = root->findChild<QPushButton *>("okButton");
        // Five digits are one short of a code, so OK has to stay disabled.
        field->lineEdit()->setText("12345");
        QVERIFY(!ok->isEnabled());
        // A wrong code: the message shows at once and the next edit removes it.
        const QString good = authenticator::codeNow(secret);
        // Half the range is added modulo one million, so the result always differs from the good
        // code. 700000 becomes 200000, and 500012 becomes 12, which the zero padding turns into
        // 000012 to keep six digits.
        const QString wrong = QStringLiteral("%1").arg((good.toInt() + 500000) % 1000000, 6, 10, QLatin1Char('0'));
        // OK is not clicked here or for the good code: a sixth digit in the field is enough to
        // start the check.
        field->lineEdit()->setText(wrong);
        auto *error = root->findChild<QLabel *>("twoFactorError");
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(done, 0);
        field->lineEdit()->setText(wrong.left(5));
        QVERIFY(!error->isVisible());
        // The right code turns the feature on.
        field->lineEdit()->setText(good);
        QTRY_COMPARE(done, 1);
        // The lookup fails only once the dialog has left the widget tree; a dialog that was merely
        // hidden would still be found.
        QTRY_VERIFY(!root->findChild<QWidget *>("enable2faDialog"));
        QVERIFY(impl().mainHasValid2FaSync());
        // The secret never reaches the log.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
        // Turning it off needs no dialog and clears the trusted devices.
        CoreTestApi::instance().clearCalls();
        // The results are compared without polling, so the callback and the core's change must
        // both be finished when this task ends.
        awaitTask(change2fa(*window, [&] { ++done; }));
        QCOMPARE(done, 2);
        QVERIFY(!impl().mainHasValid2FaSync());
        QCOMPARE(CoreTestApi::instance().callsOf("main_clear_trusted_devices").size(), 1);
    }

    // The key under the QR code lay over the code's white box (in the dark look the middle of
    // the key was white on white): only a camera could take the key.
    void theKeyStandsClearOfTheQrCode_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("English, light") << "en" << false;
        QTest::newRow("German, dark") << "de" << true;
    }
    void theKeyStandsClearOfTheQrCode()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        // Language and theme are set before the dialog is opened, so that it is built and laid out
        // with them.
        awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), language));
        MyTheme::apply(*testServices(), dark ? ThemeMode::dark : ThemeMode::light);
        // A failing QVERIFY returns from the function at once; the guard still restores language
        // and theme then, and does so before cleanup() destroys the window that impl() needs.
        auto restore = qScopeGuard([this] {
            awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), QString()));
            MyTheme::apply(*testServices(), ThemeMode::light);
        });
        awaitTask(change2fa(*window, [] {}));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = root->findChild<QWidget *>("enable2faDialog")) && dialog->isVisible());
        auto *qr = root->findChild<QWidget *>("twoFactorQrCode");
        auto *key = root->findChild<QLabel *>("twoFactorSecret");
        auto *field = root->findChild<QWidget *>("twoFactorCodeField");
        QVERIFY(qr && key && field);
        // Maps a widget into the dialog's coordinates, since the three widgets may have different
        // parents and their own positions could not be compared.
        auto in = [dialog](QWidget *w) { return QRect(w->mapTo(dialog, QPoint()), w->size()); };
        // The key, whole, between the code and the field, on the dialog's own background.
        QTRY_VERIFY2(in(key).top() > in(qr).bottom() && in(field).top() > in(key).bottom(),
                     qPrintable(QStringLiteral("code %1..%2, key %3..%4, field from %5")
                                    .arg(in(qr).top())
                                    .arg(in(qr).bottom())
                                    .arg(in(key).top())
                                    .arg(in(key).bottom())
                                    .arg(in(field).top())));
        // Together with the width check below this shows the key uncut: the label has room for a
        // full line of text, and the line fits its width.
        QCOMPARE_GE(key->height(), key->fontMetrics().height());
        QCOMPARE_LE(key->fontMetrics().horizontalAdvance(key->text()), key->width());
        const QImage shot = dialog->grab().toImage();
        const QColor text = key->palette().color(QPalette::WindowText);
        // One pixel inside the label's left edge at half height, taken from the rendered dialog,
        // gives what is really painted behind the key and not what the palette claims.
        const QColor behind = shot.pixelColor(in(key).left() + 1, in(key).center().y());
        // Weighted brightness from 0 for black to 1 for white, with green counting most. White on
        // white differs by 0 and fails the limit of 0.4; black on white differs by 1.
        auto lum = [](const QColor &c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); };
        QVERIFY2(std::abs(lum(text) - lum(behind)) > 0.4, qPrintable(text.name() + QStringLiteral(" on ") + behind.name()));
    }

    void refusedBotTokenStaysInTheField()
    {
        LogCapture log;
        // The second element of the reply is the text that must appear in botError below.
        CoreTestApi::instance().override("main_verify_bot", R"([0, "invalid token"])", 1);
        // Holding the call keeps the dialog in its waiting state, so the progress display can be
        // observed before the answer is let through.
        CoreTestApi::instance().hold("main_verify_bot", true);
        int done = 0;
        awaitTask(changeBot(*window, [&] { ++done; }));
        QTRY_VERIFY(root->findChild<QWidget *>("botDialog"));
        auto *field = root->findChild<QWidget *>("botTokenField")->findChild<QLineEdit *>();
        auto *ok = root->findChild<QPushButton *>("okButton");
        ok->click(); // empty: nothing happens
        QCOMPARE(CoreTestApi::instance().callsOf("main_verify_bot").size(), 0);
        // The blanks are deliberate: the core must receive the token trimmed, while the field
        // keeps exactly what was typed so the user can correct it.
        field->setText(" 123:abc ");
        ok->click();
        QTRY_VERIFY(root->findChild<QWidget *>("botProgress")->isVisible());
        // With OK hidden during the check, the same token cannot be sent a second time by another
        // click.
        QVERIFY(!ok->isVisible());
        CoreTestApi::instance().hold("main_verify_bot", false);
        QTRY_VERIFY(root->findChild<QLabel *>("botError")->isVisible());
        QCOMPARE(root->findChild<QLabel *>("botError")->text(), QStringLiteral("invalid token"));
        QCOMPARE(field->text(), QStringLiteral(" 123:abc "));
        QCOMPARE(done, 0);
        QCOMPARE(CoreTestApi::instance().callsOf("main_verify_bot").first().value("args").toObject().value("token").toString(),
                 QStringLiteral("123:abc"));
        // The search is for the trimmed token, so a line holding the typed form with its blanks
        // would be caught as well.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("123:abc"), qPrintable(line));
    }

    void trustedDevicesAreDeletedAfterAConfirmation()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The device list is JSON text inside a JSON string, so its quotes carry an extra
        // backslash. One arg() call replaces every %1, which gives all three devices the same
        // time.
        const QString devices =
            QStringLiteral("[{\\\"hwid\\\":[1,2],\\\"time\\\":%1,\\\"id\\\":\\\"111\\\",\\\"name\\\":\\\"anna\\\",\\\"platform\\\":\\\"Windows\\\"},"
                           "{\\\"hwid\\\":[3],\\\"time\\\":%1,\\\"id\\\":\\\"222\\\",\\\"name\\\":\\\"ben\\\",\\\"platform\\\":\\\"Linux\\\"},"
                           "{\\\"hwid\\\":[4],\\\"time\\\":%1,\\\"id\\\":\\\"333\\\",\\\"name\\\":\\\"cleo\\\",\\\"platform\\\":\\\"Mac OS\\\"}]")
                .arg(now);
        CoreTestApi::instance().override("main_get_trusted_devices", QStringLiteral("[0, \"%1\"]").arg(devices), 1);
        awaitTask(manageTrustedDeviceDialog(*window));
        QTRY_VERIFY(root->findChild<QTableWidget *>("trustedDevicesTable"));
        auto *table = root->findChild<QTableWidget *>("trustedDevicesTable");
        QCOMPARE(table->rowCount(), 3);
        // The days remaining count down from the device's time, so a device stamped just now shows
        // the full 90.
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("90"));
        auto *del = root->findChild<QPushButton *>("deleteButton");
        QVERIFY(!del->isEnabled());
        // Looks the box up by row on each call, because rows shift when devices are deleted: row 0
        // is a different device after the first removal.
        auto box = [&](int row) { return qobject_cast<QCheckBox *>(table->cellWidget(row, 0)); };
        auto *all = root->findChild<QCheckBox *>("selectAllDevices");
        box(0)->setChecked(true);
        box(2)->setChecked(true);
        QTRY_VERIFY(del->isEnabled());
        // Two of three devices are ticked, which must not count as all selected.
        QVERIFY(!all->isChecked());
        del->click();
        QTRY_VERIFY(root->findChild<QWidget *>("commonConfirmDialog"));
        // OK is searched inside the confirmation and not from root, where another dialog's button
        // of that name could be found first.
        root->findChild<QWidget *>("commonConfirmDialog")->findChild<QPushButton *>("okButton")->click();
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_remove_trusted_devices").size(), 1);
        // Rows 0 and 2 were ticked, so their hardware ids [1,2] and [4] are sent, and [3] stays
        // out.
        QCOMPARE(CoreTestApi::instance().callsOf("main_remove_trusted_devices").first().value("args").toObject().value("json").toString(),
                 QStringLiteral("[[1,2],[4]]"));
        QTRY_COMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("222"));
        // Every device selected: the clear-all operation.
        all->setChecked(true);
        QTRY_VERIFY(box(0)->isChecked());
        root->findChild<QPushButton *>("deleteButton")->click();
        QTRY_VERIFY(root->findChild<QWidget *>("commonConfirmDialog"));
        root->findChild<QWidget *>("commonConfirmDialog")->findChild<QPushButton *>("okButton")->click();
        // Although only one device is left, ticking everything leads to the clear-all call and not
        // to a removal list with one entry.
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_clear_trusted_devices").size(), 1);
        QTRY_COMPARE(table->rowCount(), 0);
        // An empty table must not leave the box ticked, as there is nothing selected any more.
        QVERIFY(!all->isChecked());
    }

    // The table was wider than its dialog: columns hid behind a sideways scroll bar.
    void trustedDevicesTableFitsItsDialog()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString devices = QStringLiteral("[{\\\"hwid\\\":[1,2],\\\"time\\\":%1,\\\"id\\\":\\\"111222333\\\",\\\"name\\\":\\\"anna-"
                                               "workstation\\\",\\\"platform\\\":\\\"Windows\\\"}]")
                                    .arg(now);
        CoreTestApi::instance().override("main_get_trusted_devices", QStringLiteral("[0, \"%1\"]").arg(devices), 1);
        awaitTask(manageTrustedDeviceDialog(*window));
        QTableWidget *table = nullptr;
        QTRY_VERIFY((table = root->findChild<QTableWidget *>("trustedDevicesTable")) && table->isVisible());
        QTRY_COMPARE(table->rowCount(), 1);
        QHeaderView *header = table->horizontalHeader();
        // The header's length is the sum of its sections, so this asks whether all columns fit the
        // visible width.
        QTRY_COMPARE_LE(header->length(), table->viewport()->width());
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        // Column 0 holds only the tick box and is left out; the four text columns must not be
        // squeezed below 60 pixels to make the table fit.
        for (int c = 1; c < 5; ++c)
            QVERIFY2(header->sectionSize(c) >= 60, qPrintable(QString::number(header->sectionSize(c))));
        // The select-all box stands inside the first header section.
        auto *all = root->findChild<QCheckBox *>("selectAllDevices");
        const QRect box = all->geometry();
        // right() is the last pixel inside, hence the strict comparison: a section of width 40
        // that starts at 0 covers 0 to 39.
        QVERIFY2(box.left() >= header->sectionViewportPosition(0) && box.right() < header->sectionViewportPosition(0) + header->sectionSize(0),
                 qPrintable(QStringLiteral("%1..%2 in a section %3 wide").arg(box.left()).arg(box.right()).arg(header->sectionSize(0))));
        QVERIFY(box.top() >= 0 && box.bottom() < header->height());
    }

    // At scale 2 the header read "Days remaininc" (in German "erbleibende Tag") and names were
    // cut to "Jonas-...", in a dialog of fixed width. The dialog grows with its table up to the
    // window's width; past that the table is scaled down as a whole; no text is cut.
    void trustedDevicesTableShowsEveryTextWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("English, wide window") << "en" << 1200;
        QTest::newRow("German, wide window") << "de" << 1200;
        QTest::newRow("German, narrow window") << "de" << 520;
    }
    void trustedDevicesTableShowsEveryTextWhole()
    {
        QFETCH(QString, language);
        QFETCH(int, windowWidth);
        awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), language));
        auto restore = qScopeGuard([this] { awaitTask(impl().mainSetLocalOption(QStringLiteral("lang"), QString())); });
        // Set before the dialog opens, because the window's width limits how far the dialog can
        // grow.
        root->resize(windowWidth, 800);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString devices = QStringLiteral("[{\\\"hwid\\\":[1,2],\\\"time\\\":%1,\\\"id\\\":\\\"842150397\\\",\\\"name\\\":\\\"Jonas-Workstation-"
                                               "Buero\\\",\\\"platform\\\":\\\"Windows\\\"},"
                                               "{\\\"hwid\\\":[3],\\\"time\\\":%1,\\\"id\\\":\\\"507913284\\\",\\\"name\\\":\\\"build-runner-02."
                                               "internal\\\",\\\"platform\\\":\\\"Mac OS\\\"}]")
                                    .arg(now);
        CoreTestApi::instance().override("main_get_trusted_devices", QStringLiteral("[0, \"%1\"]").arg(devices), 1);
        awaitTask(manageTrustedDeviceDialog(*window));
        QTableWidget *table = nullptr;
        QTRY_VERIFY((table = root->findChild<QTableWidget *>("trustedDevicesTable")) && table->isVisible());
        QTRY_COMPARE(table->rowCount(), 2);
        QHeaderView *header = table->horizontalHeader();
        // Collects every title and cell text that does not fit, so a failure names the texts. Each
        // needs 4 pixels beyond its own width: a title 90 wide needs a section of at least 94.
        auto cut = [table, header] {
            QStringList out;
            if (header->length() > table->viewport()->width())
                out << QStringLiteral("the columns are wider than the table");
            for (int c = 1; c < 5; ++c) {
                const QString title = table->horizontalHeaderItem(c)->text();
                if (header->fontMetrics().horizontalAdvance(title) + 4 > header->sectionSize(c))
                    out << title;
                for (int r = 0; r < table->rowCount(); ++r)
                    if (table->fontMetrics().horizontalAdvance(table->item(r, c)->text()) + 4 > header->sectionSize(c))
                        out << table->item(r, c)->text();
            }
            return out;
        };
        // The list is worked out again on each try, as column widths and font may still change
        // after the table is filled.
        QTRY_VERIFY2(cut().isEmpty(), qPrintable(cut().join(QStringLiteral(", "))));
        // Header and cells must be scaled by the same amount, or titles and contents would no
        // longer match.
        QCOMPARE(header->font(), table->font());
        if (windowWidth > 1000) {
            // Room enough: not scaled, and wider than the 500 a dialog's content takes at most.
            QCOMPARE(table->font(), root->font());
            // Only the German row has to pass 500; the English texts may fit in less, so nothing
            // is asked of them.
            if (language == QLatin1String("de"))
                QVERIFY2(table->width() > 500, qPrintable(QString::number(table->width())));
        } else {
            // At 520 the table cannot grow enough, so its font must differ from the window's,
            // which shows that it was scaled.
            QCOMPARE_NE(table->font(), root->font());
            // mapTo() needs root to be an ancestor of the table, so this comes before the right
            // edge is measured in root's coordinates.
            QCOMPARE(table->window(), root.get());
            QCOMPARE_LE(table->mapTo(root.get(), QPoint(table->width(), 0)).x(), root->width());
        }
    }

    void removalRequestIsAnArrayOfByteArrays()
    {
        // Bytes are written as unsigned numbers: 0xff gives 255 and not -1, and "a" gives 97. The
        // explicit length 2 sets the size of the first id.
        QCOMPARE(trustedDeviceRemovalJson({QByteArray("\x01\xff", 2), QByteArray("a")}), QStringLiteral("[[1,255],[97]]"));
    }
};

TESSAVON_TEST_MAIN(TwoFactorDialogsTest)
#include "two_factor_dialogs_test.moc"
