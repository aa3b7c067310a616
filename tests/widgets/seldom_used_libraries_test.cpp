#include "support/test_support.h"

#include "foundation/platform_image.h"
#include "widgets/dialogs/custom_password.h"
#include "widgets/account/two_factor_dialogs.h"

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

// The QR encoder and the password-strength estimator serve two dialogs, the SVG library the
// vector pictures that the first picture of the main window does not show: a start of the
// program does not map them (nor relocate their tables); the first QR code, estimate or vector
// picture does, and works. Each test of this folder runs in a process of its own, so nothing
// here ran them before.
class SeldomUsedLibrariesTest : public QObject {
    Q_OBJECT
private slots:
    void mappedAtFirstUse_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::newRow("QR encoder") << QByteArray("libqrencode.so");
        QTest::newRow("password strength") << QByteArray("libzxcvbn.so");
        QTest::newRow("vector pictures") << QByteArray("libQt6Svg.so");
    }
    void mappedAtFirstUse()
    {
        QFETCH(QByteArray, library);
        QVERIFY2(!seldomUsedLibraryMapped(library), library + " is mapped before its first use");
        if (library.startsWith("libqrencode")) {
            const QImage code = qrCodeImage(QStringLiteral("otpauth://totp/Tessavon:alice?secret=JBSWY3DPEHPK3PXP&issuer=Tessavon"));
            QVERIFY(!code.isNull());
            // A version-4 or larger symbol (33 modules or more) with its quiet zone of 4.
            QCOMPARE_GE(code.width(), 33 + 8);
            QCOMPARE(code.width(), code.height());
            // The finder pattern's dark corner module sits just inside the quiet zone.
            QCOMPARE(code.pixel(4, 4), qRgb(0, 0, 0));
            QCOMPARE(code.pixel(3, 3), qRgb(255, 255, 255));
        } else if (library.startsWith("libQt6Svg")) {
            // The whole picture is stretched to the size asked for: its upper half red.
            const QImage half = readSvgDocument(
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"5\" fill=\"#ff0000\"/></svg>",
                QSize(20, 40));
            QCOMPARE(half.size(), QSize(20, 40));
            QCOMPARE(half.pixel(10, 5), qRgb(255, 0, 0));
            QCOMPARE(half.pixel(10, 18), qRgb(255, 0, 0));
            QCOMPARE(qAlpha(half.pixel(10, 22)), 0);
            QVERIFY(readSvgDocument("not a picture", QSize(20, 20)).isNull());
            registerCommonAssets();
            QCOMPARE(svgSize(QStringLiteral(":/assets/kb_layout_iso.svg")).isValid(), true);
            const QImage linux = readSvg(QStringLiteral(":/assets/linux.svg"), QSize(48, 48));
            QCOMPARE(linux.size(), QSize(48, 48));
            QVERIFY(readSvg(QStringLiteral(":/assets/no-such-picture.svg"), QSize(48, 48)).isNull());
        } else {
            QCOMPARE(passwordStrength(QStringLiteral("password")), 0.0);
            QCOMPARE_GT(passwordStrength(QStringLiteral("kT9#vQ2!mZ7$wL4@pX")), 0.9);
        }
        QVERIFY2(seldomUsedLibraryMapped(library), library + " is not mapped after its use");
    }
};

TESSAVON_TEST_MAIN(SeldomUsedLibrariesTest)
#include "seldom_used_libraries_test.moc"
