/*
 * Turns raw RGBA buffers into Qt cursors held in one process-wide hash, where a lookup that finds
 * nothing yields the arrow.
 */
#include "foundation/native/custom_cursor.h"

#include <QImage>
#include <QPixmap>
#include <cmath>

CustomCursors &CustomCursors::instance()
{
    static CustomCursors cursors;
    return cursors;
}

bool CustomCursors::registerCursor(const QString &key, const QByteArray &rgba, int width, int height, double hotX, double hotY)
{
    // Widened to qsizetype before multiplying, so the byte count is not worked out in int.
    if (width <= 0 || height <= 0 || rgba.size() < qsizetype(width) * height * 4)
        return false;
    // Copied: the buffer belongs to the caller's cursor data, which changes with its scale.
    const QImage image = QImage(reinterpret_cast<const uchar *>(rgba.constData()), width, height, width * 4, QImage::Format_RGBA8888).copy();
    // The hot spot must lie inside the image: in one 32 pixels wide, a hotX of 40.2 becomes 31.
    const int x = std::clamp(int(std::lround(hotX)), 0, width - 1);
    const int y = std::clamp(int(std::lround(hotY)), 0, height - 1);
    _cursors.insert(key, QCursor(QPixmap::fromImage(image), x, y));
    return true;
}

QCursor CustomCursors::cursor(const QString &key) const
{
    return _cursors.value(key, QCursor(Qt::ArrowCursor));
}

void CustomCursors::deleteCursor(const QString &key)
{
    _cursors.remove(key);
}
