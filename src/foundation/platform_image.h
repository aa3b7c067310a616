#pragma once

#include <QImage>
#include <QString>

// Makes the shared assets (":/assets/...") available; cheap after the first call.
void registerCommonAssets();

// The short name of a platform's image: "mac", "linux", "android", else "win" (names are
// compared exactly).
QString platformImageName(const QString &platform);

// A PNG picture of the program's own (a resource path), read by the toolkit's built-in decoder:
// reading a picture of unstated kind loads every image-format plugin to ask each whether it
// knows it, a visible part of the start-up time. A null image when it cannot be read.
QImage readOwnPng(const QString &path);

// A vector picture (SVG) of the program's own (a resource path) or a document given whole, drawn
// into an image of `pixels`: the whole picture stretched to that size, as a renderer drawn onto
// a whole device draws it. Read by the toolkit's SVG image plugin, so that the SVG library is
// mapped when the first vector picture is drawn, not at every start. A null image when it
// cannot be read.
QImage readSvg(const QString &path, QSize pixels);
QImage readSvgDocument(const QByteArray &document, QSize pixels);
// The picture's own size (its width and height, else its view box); invalid when unreadable.
QSize svgSize(const QString &path);

// A picture of a hard drive, for drive entries of file lists; decoded once.
const QImage &iconHardDrive();
