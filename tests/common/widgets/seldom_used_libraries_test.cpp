#include "support/test_support.h"

#include "common/widgets/custom_password.h"
#include "common/widgets/two_factor_dialogs.h"

#include <QFile>
#include <QImage>

namespace {

// Whether a shared object whose file name starts with `name` is mapped into this process.
bool seldomUsedLibraryMapped(const QByteArray &name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.mid(line.lastIndexOf('/') + 1).startsWith(name))
            return true;
    return false;
}

} // namespace

// The QR encoder and the password-strength estimator serve two dialogs: a start of the program
// does not map them (nor relocate their tables); the first QR code or estimate does, and works.
// Each test of this folder runs in a process of its own, so nothing here ran them before.
class SeldomUsedLibrariesTest : public QObject {
    Q_OBJECT
private slots:
    void mappedAtFirstUse_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::newRow("QR encoder") << QByteArray("libqrencode.so");
        QTest::newRow("password strength") << QByteArray("libzxcvbn.so");
    }
    void mappedAtFirstUse()
    {
        QFETCH(QByteArray, library);
        QVERIFY2(!seldomUsedLibraryMapped(library), library + " is mapped before its first use");
        if (library.startsWith("libqrencode")) {
            const QImage code = qrCodeImage(QStringLiteral("otpauth://totp/Tessavon:alice?secret=JBSWY3DPEHPK3PXP&issuer=Tessavon"));
            QVERIFY(!code.isNull());
            // A version-4 or larger symbol (33 modules or more) with its quiet zone of 4.
            QVERIFY(code.width() >= 33 + 8);
            QCOMPARE(code.width(), code.height());
            // The finder pattern's dark corner module sits just inside the quiet zone.
            QCOMPARE(code.pixel(4, 4), qRgb(0, 0, 0));
            QCOMPARE(code.pixel(3, 3), qRgb(255, 255, 255));
        } else {
            QCOMPARE(passwordStrength(QStringLiteral("password")), 0.0);
            QVERIFY(passwordStrength(QStringLiteral("kT9#vQ2!mZ7$wL4@pX")) > 0.9);
        }
        QVERIFY2(seldomUsedLibraryMapped(library), library + " is not mapped after its use");
    }
};

TESSAVON_TEST_MAIN(SeldomUsedLibrariesTest)
#include "seldom_used_libraries_test.moc"
