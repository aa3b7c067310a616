#pragma once

#include <QString>

class QWidget;

// A view of the platform's vector image at size x size; an empty box for no platform.
QWidget *getPlatformImage(const QString &platform, int size = 50, QWidget *parent = nullptr);

// The program icon at size x size (the PNG, or the vector image when the PNG cannot be
// loaded).
QWidget *loadIcon(int size, QWidget *parent = nullptr);
