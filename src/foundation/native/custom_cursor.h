#pragma once

#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QString>

// Mouse cursors made from RGBA pixel buffers, registered under a key. One registry per
// process, like the platform's own cursor table.
class CustomCursors {
public:
    static CustomCursors &instance();

    // Registers (or replaces) a cursor from width*height RGBA pixels with its hot spot.
    // A buffer too small for the size registers nothing and returns false.
    bool registerCursor(const QString &key, const QByteArray &rgba, int width, int height, double hotX, double hotY);
    bool contains(const QString &key) const { return _cursors.contains(key); }
    // The cursor registered under the key; the arrow when there is none.
    QCursor cursor(const QString &key) const;
    void deleteCursor(const QString &key);
    int count() const { return int(_cursors.size()); }

private:
    CustomCursors() = default;
    QHash<QString, QCursor> _cursors;
};
