/*
 * Checks the one-time code functions in tvcore::totp: making a code, verifying one against a clock
 * time, and turning keys into base32 text and back. Qt Test runs each function ending in _data
 * first, then calls its namesake once per row, and QFETCH reads the columns by name and type.
 * Times are passed in as fixed numbers instead of being read from the system clock, so results
 * repeat. Most tests share one 20-byte ASCII key, which ties the six-digit codes to the
 * eight-digit SHA1 column of the vector table.
 */
#include "support/test_support.h"
#include "totp.h"

#include <QApplication>

// The one-time codes of two-factor authentication against the published test vectors.
class TotpTest : public QObject {
    Q_OBJECT
private slots:
    void publishedVectors_data()
    {
        QTest::addColumn<int>("algorithm");
        // Seconds need 64 bits here: the last vector, 20000000000, does not fit in 32.
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("expected");
        const int sha1 = QCryptographicHash::Sha1, sha256 = QCryptographicHash::Sha256, sha512 = QCryptographicHash::Sha512;
        const struct {
            qint64 time;
            // Codes are kept as text because leading zeros count, as in 07081804.
            const char *c1, *c256, *c512;
        } rows[] = {
            {59, "94287082", "46119246", "90693936"},         {1111111109, "07081804", "68084774", "25091201"},
            {1111111111, "14050471", "67062674", "99943326"}, {1234567890, "89005924", "91819424", "93441116"},
            {2000000000, "69279037", "90698825", "38618901"}, {20000000000, "65353130", "77737706", "47863826"},
        };
        // The time goes into the row name, so the 18 rows can be told apart when one fails.
        for (const auto &r : rows) {
            QTest::addRow("SHA1 %lld", r.time) << sha1 << r.time << QString::fromLatin1(r.c1);
            QTest::addRow("SHA256 %lld", r.time) << sha256 << r.time << QString::fromLatin1(r.c256);
            QTest::addRow("SHA512 %lld", r.time) << sha512 << r.time << QString::fromLatin1(r.c512);
        }
    }
    void publishedVectors()
    {
        QFETCH(int, algorithm);
        QFETCH(qint64, time);
        QFETCH(QString, expected);
        const auto algo = QCryptographicHash::Algorithm(algorithm);
        const QByteArray seed = "12345678901234567890";
        // The key length follows the digest length: 20 bytes for SHA1, 20 + 12 = 32 for SHA256,
        // and 3 * 20 + 4 = 64 for SHA512. The expected codes hold only for these repeated seeds.
        const QByteArray key = algo == QCryptographicHash::Sha1     ? seed
                               : algo == QCryptographicHash::Sha256 ? seed + seed.left(12)
                                                                    : seed + seed + seed + seed.left(4);
        QCOMPARE(tvcore::totp::code(key, time, 8, 30, algo), expected);
    }

    void sixDigitCodesAreTheLastSixDigits()
    {
        // With the default arguments, 94287082 from the SHA1 table shortens to 287082. The second
        // case, 07081804 to 081804, also proves that a leading zero survives.
        QCOMPARE(tvcore::totp::code("12345678901234567890", 59), QStringLiteral("287082"));
        QCOMPARE(tvcore::totp::code("12345678901234567890", 1111111109), QStringLiteral("081804"));
    }

    void verifyAcceptsOneStepOfClockDifferenceOnly_data()
    {
        QTest::addColumn<qint64>("codeTime");
        QTest::addColumn<bool>("accepted");
        // Verification happens at 1111111111, one second into 30-second step 37037037. Shifting by
        // 30 therefore lands in a direct neighbour, 37037036 or 37037038, and shifting by 60 lands
        // two steps away.
        QTest::newRow("same step") << qint64(1111111111) << true;
        QTest::newRow("one step earlier") << qint64(1111111111 - 30) << true;
        QTest::newRow("one step later") << qint64(1111111111 + 30) << true;
        QTest::newRow("two steps earlier") << qint64(1111111111 - 60) << false;
        QTest::newRow("two steps later") << qint64(1111111111 + 60) << false;
    }
    void verifyAcceptsOneStepOfClockDifferenceOnly()
    {
        QFETCH(qint64, codeTime);
        QFETCH(bool, accepted);
        const QByteArray key = "12345678901234567890";
        QCOMPARE(tvcore::totp::verify(key, tvcore::totp::code(key, codeTime), 1111111111), accepted);
    }

    void verifyRejectsMalformedCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QString();
        // The right code at this time is 050471. These rows drop its last digit, add one, or put
        // the letter O in place of zeros, so each is a near miss.
        QTest::newRow("too short") << QStringLiteral("05047");
        QTest::newRow("too long") << QStringLiteral("0504711");
        QTest::newRow("letters") << QStringLiteral("O5O471");
    }
    void verifyRejectsMalformedCodes()
    {
        QFETCH(QString, code);
        QVERIFY(!tvcore::totp::verify("12345678901234567890", code, 1111111111));
        QVERIFY(!tvcore::totp::verify(QByteArray(), code, 1111111111));
    }

    void verifyIgnoresBlanks()
    {
        const QByteArray key = "12345678901234567890";
        QString code = tvcore::totp::code(key, 1234567890);
        // The code for this time is 005924, so verify receives "005 924".
        code.insert(3, u' ');
        QVERIFY(tvcore::totp::verify(key, code, 1234567890));
    }

    void base32RoundTripsAndMatchesTheStandard_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("empty") << QByteArray() << QString();
        // Each character carries 5 bits, so one byte needs two characters and five bytes fill
        // exactly eight. Lengths 0 to 6 cover every possible remainder of a five-byte group, and
        // the encoder writes no padding.
        QTest::newRow("f") << QByteArray("f") << QStringLiteral("MY");
        QTest::newRow("fo") << QByteArray("fo") << QStringLiteral("MZXQ");
        QTest::newRow("foo") << QByteArray("foo") << QStringLiteral("MZXW6");
        QTest::newRow("foob") << QByteArray("foob") << QStringLiteral("MZXW6YQ");
        QTest::newRow("fooba") << QByteArray("fooba") << QStringLiteral("MZXW6YTB");
        QTest::newRow("foobar") << QByteArray("foobar") << QStringLiteral("MZXW6YTBOI");
    }
    void base32RoundTripsAndMatchesTheStandard()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, encoded);
        QCOMPARE(tvcore::totp::base32Encode(raw), encoded);
        // Starts false so that the check below passes only if decoding sets it.
        bool ok = false;
        QCOMPARE(tvcore::totp::base32Decode(encoded, &ok), raw);
        QVERIFY(ok);
        // Decoding must also take lower case and trailing padding, even for the empty row, where
        // the input is just "==".
        QCOMPARE(tvcore::totp::base32Decode(encoded.toLower() + QStringLiteral("=="), &ok), raw);
        QVERIFY(ok);
    }

    void base32RejectsOtherCharacters()
    {
        // Starts true so that decoding has to clear it. The digit 1 is outside the base32
        // alphabet, and the valid characters before it must not come back as a partial result.
        bool ok = true;
        QVERIFY(tvcore::totp::base32Decode(QStringLiteral("MZXW1"), &ok).isEmpty());
        QVERIFY(!ok);
    }
};

TESSAVON_TEST_MAIN(TotpTest)
#include "totp_test.moc"
