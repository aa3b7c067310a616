/*
 * Drives one main window against the core and checks the identity values, passwords, second factor
 * and stored secrets it hands out. The entry function writes a scenario file and prepares the
 * environment with it before the application and the window exist, so the core starts from known
 * data. The slots share that window and one data directory and run in the order they are declared,
 * so most of them put back the options and passwords they set. Most calls give a task that is
 * waited for on the spot; what the core does afterwards is seen by polling or through recorded
 * events.
 */
#include "core_test_helpers.h"
#include "totp.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QPasswordDigestor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>

// This computer's identity, its service and its secrets, through the real bridge.
class IdentityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestWindow> _main;

    TessavonImpl &core() { return _main->core(); }

    // A status of one blank means the change is still being worked on. The last status read is
    // returned, so after a timeout the caller gets " ", which matches neither the empty string of
    // a success nor an error text, and its comparison fails.
    QString pollChangeIdStatus()
    {
        QString status = QCoro::waitFor(core().mainGetAsyncStatus());
        QElapsedTimer timer;
        timer.start();
        while (status == QLatin1String(" ") && timer.elapsed() < scaledTimeout(10000)) {
            QTest::qWait(100);
            status = QCoro::waitFor(core().mainGetAsyncStatus());
        }
        return status;
    }

    // Takes what follows "secret=" up to the next "&" or the end: "secret=ABC&digits=6" gives
    // "ABC". Without a match the result is an empty string.
    QString secretOf(const QString &otpauth)
    {
        static const QRegularExpression secret(QStringLiteral("secret=([^&]+)"));
        return secret.match(otpauth).captured(1);
    }

private slots:
    void initTestCase() { _main = std::make_unique<TestWindow>(DesktopType::main, QStringLiteral("main")); }

    // Has to run before the id is changed below, as it expects the generated form: nine digits
    // without a leading zero, 100000000 to 999999999.
    void idIsNineDigitsAndStaysTheSameAcrossProcesses()
    {
        const QString id = QCoro::waitFor(core().mainGetMyId());
        QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{8}$")).match(id).hasMatch(), qPrintable(id));
        QCOMPARE(QCoro::waitFor(core().mainGetMyId()), id);
        // The id is no secret: it is looked for as plain bytes in the stored file.
        QVERIFY(coreFiles().value(QStringLiteral("identity.json")).contains(id.toUtf8()));
        const QString uuid = QCoro::waitFor(core().mainGetUuid());
        QVERIFY(!QUuid(uuid).isNull());
        QCOMPARE(QCoro::waitFor(core().mainGetUuid()), uuid);
    }

    void changeIdIsPendingThenSucceeds()
    {
        QCoro::waitFor(core().mainChangeId(QStringLiteral("office-pc_01")));
        // Read straight after the call, without polling, to show that the change returns before
        // its outcome is known.
        QCOMPARE(QCoro::waitFor(core().mainGetAsyncStatus()), QStringLiteral(" "));
        QCOMPARE(pollChangeIdStatus(), QString());
        QCOMPARE(QCoro::waitFor(core().mainGetMyId()), QStringLiteral("office-pc_01"));
    }

    // Every row must leave the id as it was. The rows with the tip text each break a rule of form;
    // "taken" has a good form and fails on the name itself.
    void changeIdReportsAnErrorAndKeepsTheId_data()
    {
        QTest::addColumn<QString>("newId");
        QTest::addColumn<QString>("error");
        // The scenario reserves "takenname" in small letters, so this row also shows that case is
        // ignored when names are compared.
        QTest::newRow("taken") << "TakenName"
                               << "Not available";
        QTest::newRow("starts with a digit") << "1abcdef"
                                             << "id_change_tip";
        // Five characters here and seventeen in the next row, so accepted lengths lie within 6 to
        // 16.
        QTest::newRow("too short") << "abcde"
                                   << "id_change_tip";
        QTest::newRow("too long") << "abcdefghijklmnopq"
                                  << "id_change_tip";
        // Seven characters, so it is the blank and not the length that is refused.
        QTest::newRow("blank inside") << "abc def"
                                      << "id_change_tip";
    }
    void changeIdReportsAnErrorAndKeepsTheId()
    {
        QFETCH(QString, newId);
        QFETCH(QString, error);
        // Read from the core and not written out, so the slot does not depend on which id the
        // slots before have left.
        const QString before = QCoro::waitFor(core().mainGetMyId());
        QCoro::waitFor(core().mainChangeId(newId));
        QCOMPARE(pollChangeIdStatus(), error);
        QCOMPARE(QCoro::waitFor(core().mainGetMyId()), before);
    }

    void serviceIsStoppedUntilStarted()
    {
        auto status = [this] { return QJsonDocument::fromJson(QCoro::waitFor(core().mainGetConnectStatus()).toUtf8()).object(); };
        QCOMPARE(status().value(QStringLiteral("status_num")).toInt(), -1);
        // toInt() would give 0 for a missing field too, so the type is checked to show that the
        // count is really there.
        QVERIFY(status().value(QStringLiteral("video_conn_count")).isDouble());
        QCoro::waitFor(core().mainCheckConnectStatus());
        QCoro::waitFor(core().mainStartService());
        QCOMPARE(status().value(QStringLiteral("status_num")).toInt(), 1);
        QCoro::waitFor(core().mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
        QCOMPARE(status().value(QStringLiteral("status_num")).toInt(), -1);
        // Clearing the option is enough to bring the service back; no second mainStartService() is
        // needed.
        QCoro::waitFor(core().mainSetOption(QStringLiteral("stop-service"), QString()));
        QCOMPARE(status().value(QStringLiteral("status_num")).toInt(), 1);
    }

    void temporaryPasswordFollowsTheLengthOptionWhenRenewed()
    {
        const QString first = QCoro::waitFor(core().mainGetTemporaryPassword());
        QCOMPARE(first.size(), 6);
        // Reading must not renew the password: two reads in a row give the same one.
        QCOMPARE(QCoro::waitFor(core().mainGetTemporaryPassword()), first);
        QCoro::waitFor(core().mainSetOption(QStringLiteral("temporary-password-length"), QStringLiteral("10")));
        // The new length is checked after an explicit renewal, since the password already made has
        // the old one.
        QCoro::waitFor(core().mainUpdateTemporaryPassword());
        const QString second = QCoro::waitFor(core().mainGetTemporaryPassword());
        QCOMPARE(second.size(), 10);
        QCOMPARE_NE(second, first);
        QCoro::waitFor(core().mainSetOption(QStringLiteral("temporary-password-length"), QString()));
    }

    void permanentPasswordAndPinRoundTripAcrossProcesses()
    {
        // Blanks around the password are cut off before it is stored, and the same goes for the
        // PIN below. The blanks are there to test just that.
        QCoro::waitFor(core().mainSetPermanentPassword(QStringLiteral("  Secret-Pw9x  ")));
        QCOMPARE(QCoro::waitFor(core().mainGetPermanentPassword()), QStringLiteral("Secret-Pw9x"));
        // Unlike the password call, this one answers at once with an error key; an empty string
        // means the PIN was taken.
        QCOMPARE(core().mainSetUnlockPin(QStringLiteral(" 482913 ")), QString());
        QCOMPARE(core().mainGetUnlockPin(), QStringLiteral("482913"));
        // Another process reads both values back, which shows they come from the store and not
        // from this process's memory.
        QCOMPARE(runProbe({QStringLiteral("cm"), QStringLiteral("secret-reads")}),
                 (QStringList{QStringLiteral("permanent=Secret-Pw9x"), QStringLiteral("pin=482913")}));

        // A refused PIN must not disturb the stored one, hence the second look at 482913.
        QCOMPARE(core().mainSetUnlockPin(QStringLiteral("12")), QStringLiteral("pin_too_short_tip"));
        QCOMPARE(core().mainGetUnlockPin(), QStringLiteral("482913"));
        // An empty PIN removes the stored one and is not refused as too short.
        QCOMPARE(core().mainSetUnlockPin(QString()), QString());
        QCOMPARE(core().mainGetUnlockPin(), QString());
        QCoro::waitFor(core().mainSetPermanentPassword(QString()));
        QCOMPARE(QCoro::waitFor(core().mainGetPermanentPassword()), QString());
        QCOMPARE_GE(core().mainMaxEncryptLen(), 8);
    }

    // The scenario carries a hash of "Preset-Pw1" and no password, so the core has to derive the
    // same hash from the stored password to recognise it. With no password set, or another one,
    // the answer is no.
    void presetPasswordIsRecognisedByItsHashOnly()
    {
        QVERIFY(!QCoro::waitFor(core().isPresetPassword()));
        QCoro::waitFor(core().mainSetPermanentPassword(QStringLiteral("Preset-Pw1")));
        QVERIFY(QCoro::waitFor(core().isPresetPassword()));
        QCoro::waitFor(core().mainSetPermanentPassword(QStringLiteral("Other-Pw22")));
        QVERIFY(!QCoro::waitFor(core().isPresetPassword()));
        QCoro::waitFor(core().mainSetPermanentPassword(QString()));
    }

    void twoFactorSetUpVerifiesRealCodes()
    {
        QVERIFY(!core().mainHasValid2FaSync());
        const QString link = QCoro::waitFor(core().mainGenerate2Fa());
        QVERIFY2(link.startsWith(QStringLiteral("otpauth://totp/")), qPrintable(link));
        const QString secret = secretOf(link);
        bool ok = false;
        const QByteArray key = tvcore::totp::base32Decode(secret, &ok);
        QVERIFY(ok);
        // Twenty bytes are 160 bits, which is 32 characters of Base32 in the link.
        QCOMPARE(key.size(), 20);

        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // A code ten minutes old, 20 steps back at the usual TOTP step of 30 seconds, lies far
        // outside what a clock difference could excuse.
        const QString wrong = tvcore::totp::code(key, now - 600);
        QVERIFY(!QCoro::waitFor(core().mainVerify2Fa(wrong)));
        QVERIFY(!core().mainHasValid2FaSync());
        // The same key still works after the wrong code, so a failed try does not end the set-up.
        // The blanks stand for a code pasted carelessly.
        QVERIFY(QCoro::waitFor(core().mainVerify2Fa(QStringLiteral(" ") + tvcore::totp::code(key, now) + QStringLiteral(" "))));
        QVERIFY(core().mainHasValid2FaSync());

        // Switching off: the option "2fa" is cleared.
        QCoro::waitFor(core().mainSetOption(QStringLiteral("2fa"), QString()));
        QVERIFY(!core().mainHasValid2FaSync());
    }

    // Generating again replaces the secret that waits to be confirmed. A code that is right for
    // the first key and the current time must then be refused, and the second factor stays off.
    void twoFactorCodeOfAnEarlierSetUpIsRefused()
    {
        const QByteArray first = tvcore::totp::base32Decode(secretOf(QCoro::waitFor(core().mainGenerate2Fa())));
        QCoro::waitFor(core().mainGenerate2Fa());
        QVERIFY(!QCoro::waitFor(core().mainVerify2Fa(tvcore::totp::code(first, QDateTime::currentSecsSinceEpoch()))));
        QVERIFY(!core().mainHasValid2FaSync());
    }

    void botTokenIsCheckedAndKeptOnlyAsAHash()
    {
        QVERIFY(!core().mainHasValidBotSync());
        QCOMPARE(QCoro::waitFor(core().mainVerifyBot(QStringLiteral("not a token"))), QStringLiteral("invalid_bot_token_tip"));
        QVERIFY(!core().mainHasValidBotSync());
        QCOMPARE(QCoro::waitFor(core().mainVerifyBot(QStringLiteral("123456:AAbbCCddEEffGGhhIIjjKK_-LL"))), QString());
        QVERIFY(core().mainHasValidBotSync());
        // Only the letters of the token are searched for, without the number before the colon, and
        // in every file, secrets.json included.
        for (const auto &content : coreFiles())
            QVERIFY(!content.contains("AAbbCCddEEffGGhhIIjjKK"));
        QCoro::waitFor(core().mainSetOption(QStringLiteral("bot"), QString()));
        QVERIFY(!core().mainHasValidBotSync());
    }

    void trustedDevicesAreListedRemovedAndCleared()
    {
        auto devices = [this] {
            const QString text = QCoro::waitFor(core().mainGetTrustedDevices());
            // With no devices the core answers an empty text, not "[]", so that case is turned
            // into an empty array here.
            return text.isEmpty() ? QJsonArray() : QJsonDocument::fromJson(text.toUtf8()).array();
        };
        const QJsonArray seeded = devices();
        QCOMPARE(seeded.size(), 3);
        const QJsonObject first = seeded.at(0).toObject();
        for (const char *key : {"hwid", "time", "id", "name", "platform"})
            QVERIFY2(first.contains(QLatin1String(key)), key);
        // The argument is a list of hardware ids, each itself a list of bytes, hence the double
        // brackets. Of the three seeded devices, [4,5,6] and [7,8,9] remain.
        QCoro::waitFor(core().mainRemoveTrustedDevices(QStringLiteral("[[1,2,3]]")));
        const QJsonArray left = devices();
        QCOMPARE(left.size(), 2);
        for (const QJsonValue &d : left)
            QCOMPARE_NE(d.toObject().value(QStringLiteral("hwid")).toArray(), QJsonArray({1, 2, 3}));
        QCoro::waitFor(core().mainClearTrustedDevices());
        QCOMPARE(QCoro::waitFor(core().mainGetTrustedDevices()), QString());
    }

    void versionAndUpdateCheck()
    {
        QCOMPARE(QCoro::waitFor(core().mainGetVersion()), QStringLiteral("1.3.0"));
        QVERIFY(!QCoro::waitFor(core().mainGetBuildDate()).isEmpty());
        QVERIFY(!QCoro::waitFor(core().mainGetFingerprint()).isEmpty());
        QCOMPARE(core().mainGetNewVersion(), QStringLiteral("1.4.0"));
        // Recording starts before the call, or an event that came quickly would be missed. The
        // address arrives with the event and not as the result of the call.
        auto *finished = _main->record(QStringLiteral("check_software_update_finish"));
        QCoro::waitFor(core().mainGetSoftwareUpdateUrl());
        QTRY_COMPARE(finished->size(), 1);
        QCOMPARE(finished->first().value(QStringLiteral("url")).toString(), QStringLiteral("https://example.org/download/1.4.0"));
    }

    // Runs last: everything above put secrets through the core.
    void noSecretInTheClearInStoreFilesOrTheLog()
    {
        QCoro::waitFor(core().mainSetPermanentPassword(QStringLiteral("Clear-Pw77q")));
        core().mainSetUnlockPin(QStringLiteral("975318"));
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("token-9d8c7b6a")));
        const QString link = QCoro::waitFor(core().mainGenerate2Fa());
        const QString secret = secretOf(link);
        const QByteArray key = tvcore::totp::base32Decode(secret);
        // Confirming the code switches the second factor on, so its secret has really been put to
        // use before the files are searched.
        QVERIFY(QCoro::waitFor(core().mainVerify2Fa(tvcore::totp::code(key, QDateTime::currentSecsSinceEpoch()))));
        const QString otp = QCoro::waitFor(core().mainGetTemporaryPassword());

        const QStringList secrets{QStringLiteral("Clear-Pw77q"), QStringLiteral("975318"), QStringLiteral("token-9d8c7b6a"), secret, otp};
        // Taken after all the secrets are set; an earlier copy of the files would prove nothing.
        const auto files = coreFiles();
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (it.key() == QLatin1String("secrets.json"))
                continue; // the one file for secrets the interface reads back
            for (const QString &s : secrets)
                QVERIFY2(!it.value().contains(s.toUtf8()), qPrintable(it.key()));
        }
        // Makes sure the file left out of the loop exists under that name, as the permission check
        // below relies on it.
        QVERIFY(files.contains(QStringLiteral("secrets.json")));
        const auto perms = QFileInfo(QDir(coreDataDir()).filePath(QStringLiteral("secrets.json"))).permissions();
        // Qt reports the owner's rights and those of the current user separately, so both pairs
        // are masked out. Mode 0600 leaves nothing; 0640 would leave ReadGroup and fail.
        QCOMPARE(perms & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser), QFile::Permissions());
        const QString log = CoreTestApi::instance().log();
        for (const QString &s : secrets)
            QVERIFY2(!log.contains(s), qPrintable(s));
    }

    // A value of the identity made on first use is written, and synced to the disk, by a
    // worker of the core: the caller (the window thread) comes back at once, before the store
    // holds it, and the answer follows. It used to be written while the caller waited.
    void aNewIdentityValueIsStoredOffTheCallersThread_data()
    {
        // "op" names the call to hold back, "key" the field it fills in identity.json. They differ
        // for the fingerprint, where the stored field is the public key.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("key");
        QTest::newRow("uuid") << "main_get_uuid"
                              << "uuid";
        QTest::newRow("fingerprint") << "main_get_fingerprint"
                                     << "public_key";
        QTest::newRow("id") << "main_get_my_id"
                            << "id";
    }
    void aNewIdentityValueIsStoredOffTheCallersThread()
    {
        QFETCH(QString, op);
        QFETCH(QString, key);
        auto call = [&] {
            if (op == QLatin1String("main_get_uuid"))
                return core().mainGetUuid();
            if (op == QLatin1String("main_get_fingerprint"))
                return core().mainGetFingerprint();
            return core().mainGetMyId();
        };
        // Made before, then taken out of the store (as on a first start).
        const QString before = QCoro::waitFor(call());
        const QString path = QDir(coreDataDir()).filePath(QStringLiteral("identity.json"));
        // Looks into the file directly, because asking the core would itself make the missing
        // value. A file that cannot be opened and a missing field both read as empty.
        auto storedValue = [&] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return QString();
            return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
        };
        // Without a value here, finding the field empty later on would show nothing.
        QVERIFY(!storedValue().isEmpty());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonObject identity = QJsonDocument::fromJson(file.readAll()).object();
            identity.remove(key);
            // QSaveFile puts the new text in place in one step at commit(), so a reader never
            // meets a half-written file. The other fields are kept.
            QSaveFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QJsonDocument(identity).toJson());
            QVERIFY(out.commit());
        }
        CoreTestApi::instance().hold(op, true);
        // A failing check returns from the slot early; the guard then still lifts the hold, which
        // would otherwise block this call for the rest of the run.
        auto release = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        QString answer;
        bool answered = false;
        // The lambda captures nothing and gets all it needs as arguments: the lambda object is
        // gone at the end of this statement while the coroutine is still suspended, whereas
        // arguments are kept in the coroutine's frame.
        auto waiting = [](Task<QString> task, QString *to, bool *done) -> Task<void> {
            *to = co_await std::move(task);
            *done = true;
        }(call(), &answer, &answered);
        QVERIFY(!answered);
        QVERIFY(storedValue().isEmpty());
        // The hold is lifted by hand next, so the guard must not do it a second time.
        release.dismiss();
        CoreTestApi::instance().hold(op, false);
        QTRY_VERIFY(answered);
        QCoro::waitFor(std::move(waiting));
        QVERIFY(!answer.isEmpty());
        QVERIFY(!storedValue().isEmpty());
        // A second call has to give the stored value again and not make another.
        QCOMPARE(QCoro::waitFor(call()), answer);
        if (key != QLatin1String("id")) // (the same fingerprint for the same key)
            QCOMPARE_NE(answer, before);
    }
};

// Order matters: the scenario has to be complete on disk before the environment is prepared with
// its path, and that comes before the application and the window.
TESSAVON_TEST_ENTRY(IdentityTest)
{
    // The preset password is given as a hash of "Preset-Pw1" in the core's own format
    // (PBKDF2-SHA256), so the scenario holds no password.
    const QByteArray salt = "0123456789abcdef";
    // Four fields joined by "$": scheme, rounds, salt and hash. The 16 bytes of salt become 24
    // characters of Base64, the 32 bytes of hash 44.
    const QByteArray presetHash = "pbkdf2-sha256$1000$" + salt.toBase64() + '$' +
                                  QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "Preset-Pw1", salt, 1000, 32).toBase64();
    // Static, as the file is deleted with its object and has to stay for as long as the core may
    // read it. open() is what gives it its name.
    static QTemporaryFile scenario;
    scenario.open();
    scenario.write(QByteArray(R"({
        "taken_ids": ["takenname"],
        "new_version": "1.4.0",
        "update_url": "https://example.org/download/1.4.0",
        "preset_password_hash": "PRESET_HASH",
        "trusted_devices": [
            {"hwid": [1, 2, 3], "time": 1700000000000, "id": "318204756", "name": "anna", "platform": "Windows"},
            {"hwid": [4, 5, 6], "time": 1700000500000, "id": "507913284", "name": "build", "platform": "Linux"},
            {"hwid": [7, 8, 9], "time": 1700000900000, "id": "842150397", "name": "jonas", "platform": "Mac OS"}
        ]
    })")
                       .replace("PRESET_HASH", presetHash));
    // The file stays open, so without this the text could still sit in the buffer when the file is
    // read by name.
    scenario.flush();
    prepareTestEnvironment(scenario.fileName());
    QApplication app(argc, argv);
    // Declared after the application, so the test object and its window are destroyed before it.
    IdentityTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "identity_test.moc"
