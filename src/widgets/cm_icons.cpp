/*
 * Loads a named SVG and tints it in one colour, keeping its transparency.
 */
#include "widgets/cm_icons.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap cmPixmap(const QString &name, const QColor &color, int size, qreal dpr)
{
    // Size 24 at a ratio of 2 gives 48 by 48 real pixels, still laid out as 24.
    QPixmap pm(QSize(size, size) * dpr);
    pm.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/assets/cm/%1.svg").arg(name));
    QPainter p(&pm);
    renderer.render(&p);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QIcon cmIcon(const QString &name, const QColor &color, int size) { return QIcon(cmPixmap(name, color, size)); }
