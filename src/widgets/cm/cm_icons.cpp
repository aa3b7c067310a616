/*
 * Turns an SVG of the connection manager into a pixmap or icon of one colour, using the drawing
 * only for its shape.
 */
#include "widgets/cm/cm_icons.h"

#include "foundation/platform_image.h"

#include <QPainter>

QPixmap cmPixmap(const QString &name, const QColor &color, int size, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.drawImage(0, 0, readSvg(QStringLiteral(":/assets/cm/%1.svg").arg(name), pm.size()));
    // SourceIn keeps the alpha already painted and replaces its colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QIcon cmIcon(const QString &name, const QColor &color, int size)
{
    return QIcon(cmPixmap(name, color, size));
}
