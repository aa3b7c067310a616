#include "support/test_support.h"

#include "foundation/platform_image.h"
#include "widgets/controls/platform_image_view.h"
#include "widgets/controls/common_controls.h"

#include <QFile>
#include <QLabel>
#include <QSet>

namespace {

// The image-format plugins mapped into this process.
int imagePluginsLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> plugins;
    for (const QByteArray &line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/"))
            plugins.insert(line.mid(line.indexOf('/')));
    return int(plugins.size());
}

} // namespace

// The program's own pictures, read without the image-format plugins (loading them all to ask
// which one knows a PNG was a visible part of the start-up time). This program reads no other
// picture, so that the plugins are not loaded by anything else first.
class PlatformImageTest : public QObject {
    Q_OBJECT
private slots:
    void ownPicturesReadWithoutImagePlugins_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("icon") << QStringLiteral(":/assets/icon.png") << QSize(256, 256);
        QTest::newRow("logo") << QStringLiteral(":/assets/logo.png") << QSize(600, 120);
        QTest::newRow("logo at 140") << QStringLiteral(":/assets/logo_140.png") << QSize(140, 28);
        QTest::newRow("missing") << QStringLiteral(":/assets/no-such-picture.png") << QSize();
    }

    void ownPicturesReadWithoutImagePlugins()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QCOMPARE(imagePluginsLoaded(), 0);
        const QImage image = readOwnPng(path);
        QCOMPARE(image.isNull(), !size.isValid());
        if (size.isValid())
            QCOMPARE(image.size(), size);
        QCOMPARE(imagePluginsLoaded(), 0);
    }

    // The icon is shipped at the sizes the tab bar shows it: the same pixels as the large icon
    // scaled down (what every start computed before), so a changed icon needs new copies.
    void shippedSmallIconsAreTheLargeOneScaled_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32 (16 at double density)") << 32;
    }

    void shippedSmallIconsAreTheLargeOneScaled()
    {
        QFETCH(int, size);
        const QImage large = readOwnPng(QStringLiteral(":/assets/icon.png"));
        const QImage expected = large.scaled(QSize(size, size), Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
        const QImage shipped = readOwnPng(QStringLiteral(":/assets/icon_%1.png").arg(size));
        QCOMPARE(shipped.convertToFormat(QImage::Format_ARGB32), expected);
        std::unique_ptr<QWidget> icon(loadIcon(size));
        const QPixmap shown = static_cast<QLabel *>(icon.get())->pixmap();
        QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32), expected);
    }

    void iconAndLogoShowWithoutImagePlugins_data()
    {
        QTest::addColumn<int>("logoWidth");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("shipped size") << 140 << 1.0;
        QTest::newRow("shipped double size") << 140 << 2.0;
        QTest::newRow("scaled from the largest") << 100 << 1.0;
    }

    void iconAndLogoShowWithoutImagePlugins()
    {
        QFETCH(int, logoWidth);
        QFETCH(qreal, ratio);
        std::unique_ptr<QWidget> icon(loadIcon(16));
        const QPixmap iconPicture = static_cast<QLabel *>(icon.get())->pixmap();
        QVERIFY(!iconPicture.isNull());
        QCOMPARE(iconPicture.deviceIndependentSize().toSize(), QSize(16, 16));
        const QPixmap logo = logoPixmap(logoWidth, ratio);
        QVERIFY(!logo.isNull());
        QCOMPARE(logo.width(), qRound(logoWidth * ratio));
        QCOMPARE(logo.devicePixelRatio(), ratio);
        QCOMPARE(imagePluginsLoaded(), 0);
    }
};

TESSAVON_TEST_MAIN(PlatformImageTest)
#include "platform_image_test.moc"
