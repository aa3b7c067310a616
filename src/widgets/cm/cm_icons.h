#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// An icon of the connection manager's set (":/assets/cm/<name>.svg") drawn in one colour.
QPixmap cmPixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 2.0);
QIcon cmIcon(const QString &name, const QColor &color, int size);
