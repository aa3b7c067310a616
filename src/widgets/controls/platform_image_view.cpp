/*
 * Makes fixed-size labels that show a picture from the program's own assets: a platform's vector
 * image or the program icon. Both makers start from the same empty label and read the picture at
 * the pixel size of the screen, so it stays sharp when the display is scaled.
 */
#include "widgets/controls/platform_image_view.h"

#include "foundation/platform_image.h"

#include <QLabel>
#include <QPixmap>

namespace {

// Renders at physical pixels and then marks the pixmap with the ratio: size 50 at ratio 2 gives
// 100 x 100 pixels shown as 50 x 50. If the image cannot be read, a transparent pixmap of the same
// size takes its place.
QPixmap renderPlatformSvg(const QString &path, int size, qreal dpr)
{
    QPixmap pixmap = QPixmap::fromImage(readSvg(path, QSize(size, size) * dpr));
    if (pixmap.isNull()) {
        pixmap = QPixmap(QSize(size, size) * dpr);
        pixmap.fill(Qt::transparent);
    }
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

QLabel *platformImageLabel(int size, QWidget *parent)
{
    // Done before any label is handed out, as the callers read from the ":/assets/" paths right
    // after.
    registerCommonAssets();
    auto *label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QWidget *getPlatformImage(const QString &platform, int size, QWidget *parent)
{
    auto *label = platformImageLabel(size, parent);
    label->setObjectName(QStringLiteral("platformImage"));
    if (!platform.isEmpty()) {
        const QString path = QStringLiteral(":/assets/") + platformImageName(platform) + QStringLiteral(".svg");
        label->setPixmap(renderPlatformSvg(path, size, label->devicePixelRatioF()));
        label->setProperty("assetPath", path);
    }
    return label;
}

QWidget *loadIcon(int size, QWidget *parent)
{
    auto *label = platformImageLabel(size, parent);
    label->setObjectName(QStringLiteral("appIcon"));
    const qreal dpr = label->devicePixelRatioF();
    // Shipped at the sizes the tab bar shows it, as the large picture scaled down gives them
    // (decoding and scaling the large one was a part of every start); others are scaled.
    const int pixels = qRound(size * dpr);
    QImage shipped;
    if (pixels == 16 || pixels == 32)
        shipped = readOwnPng(QStringLiteral(":/assets/icon_%1.png").arg(pixels));
    // The large picture is decoded only when no ready one was loaded.
    const QImage png = shipped.isNull() ? readOwnPng(QStringLiteral(":/assets/icon.png")) : QImage();
    if (!shipped.isNull() || !png.isNull()) {
        QPixmap pixmap =
            QPixmap::fromImage(!shipped.isNull() ? shipped : png.scaled(QSize(size, size) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        label->setPixmap(pixmap);
    } else {
        // Last resort when neither PNG could be read.
        label->setPixmap(renderPlatformSvg(QStringLiteral(":/assets/icon.svg"), size, label->devicePixelRatioF()));
    }
    return label;
}
