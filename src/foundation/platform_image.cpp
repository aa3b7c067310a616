/*
 * Decodes pictures into QImage from three sources: resource or file paths, SVG documents held in
 * memory, and one PNG embedded in the code. The functions that take a path first make sure the
 * bundled resources are registered, then let QImageReader do the decoding. Both SVG readers end in
 * one shared helper, which fixes the output size and pixel format. Failure is reported by a null
 * image or an invalid size, not by an exception.
 */
#include "foundation/platform_image.h"

#include <QImageReader>
#include <QBuffer>

// Cheap to call before every read: the static local runs the registration on the first call only,
// and C++ makes that initialisation thread-safe.
void registerCommonAssets()
{
    // The assets live in the interface library; a static library registers them itself.
    static const bool done = [] {
        // Q_INIT_RESOURCE declares an external function, so it must be expanded outside any
        // namespace; moving this function into the one below would break the link.
        Q_INIT_RESOURCE(common_assets);
        return true;
    }();
    (void)done;
}

namespace {

// A 200 x 200 PNG picture of a hard drive, as standard base64.
const char kHardDrivePng[] = "iVBORw0KGgoAAAANSUhEUgAAAMgAAADICAYAAACtWK6eAAAACXBIWXMAAA7EAAAOxAGVKw4bAAAKuklEQVR4nO3d228c5RnH8d87"
                             "Mzu767W9PpKEJAWTAAVyIOGQQC+AHiRuQOEiF+SqgJSLcEP/gDYKfwGibSqFQytVBSEuwk1v2iJAQoVAU8RBETQkHEwUJ7G9Pu5x"
                             "Zt9erB0M8TpeZ8b2rr8fayXvenbesfQ8O8/z7ruzEgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABANs1ID7z94MOsFqe3GaJOxZqOV7VipY8HqY2QmrbHnrNV3gVf89PVjx8ZX5jiW0f5D"
                             "h9oTBe+AMXrMSr+QlFjO8dG0KkZ601odr6SDV14/enRquQZelgR58PBh7/pvc0/K6FlJ65ZjTLQmIw1J5nfnNnf9+e0jR4JlGC9e"
                             "B556+gZZ97ikXXMfdxyj7u5upVJtSqWT8lwv7kNBEwnCQMVCScViXqOjY7K2+uNNPpIJH3vlpT9+E+dxxJogjz/5zH1G9g3JXjf7"
                             "WF9fnwYGBtTf3y/PIylwdUEQ6NKlSzp79qxGRkbm/MVctDL7Xn35uffiGju2BKklR/UtSUlJymQy2r5jh/r6+mTMis0NoIlZazU8"
                             "fEmffvKppqenZx8uWTkPxZUksURqrazyPpg9c/T39+uuu+5SIkFPjmtXrlT03/+c1KXhSzOPmIsywb1xlFtu1Dt88PBhr2O89Kak"
                             "rVItOe7Zs0euG/lQWKNc19X1mzZqLJdTPp+XpIzkPND76MMvff3OO1c0K9ci8iZg4+DYE3amIc9kMtq9e7ccSbJ23u39hKf2TJvS"
                             "qaRc15FxKL/WMlu1CsOqCsWSpqbzKlfmn6hyJO3evVvvvvvubLm1a8O3uV9LejHK44k0GvcfOtSeKHpfamYq9949e9Xf1zf/wMao"
                             "p6tDHe1tUR4CWszkVF6jY5OydV5gh4cv6cSJE5JqU8DlVHBzlO+TOFHtSJISBe+AZpKjt7dXfb09kuwVN2Okdf1dJAeuqqO9Tev6"
                             "u1Sb17kylnp7e9XT06OZv673i4nHoxw/0hJr5h1ySdINN94oycxbWfV0dSrpJ+tVXcAPJP2kurOdGsnNt9rE6MaBAY2OjkqSrPSY"
                             "pBeiGjuyznn/wYNZp+r9SZLrOEbbtm2ft5/wE556e7JRDYs1wvcTyhcKCqtX9uDpVFpnz36l2llFN/70np3Pnzp5shTFuJGVWF6Q"
                             "2q6ZtVXZbFdt1urKM6LaM5RVWJr2TNu8MeW6rrq6Lr/oJvzQ3xbVmJGVWMZok2ZKplQqLav566d0ypfq/A1YSDrl14+rdFq5XK52"
                             "p+puimrM6BKktmRdkpRMJevmwOUzC9CghWLH95OXf68auzGqMSNLkLmf53Bdt26m17YFlqZeXLne9+20kTqjGi+e1YKz9eE8giBU"
                             "gkWKWIIgCOu/usb0qhtTpNq6mZ4vFJXtyMQzLFpavlBcoDKJJ0NiSRCruitLNDGZVycJ0nJCBRpyBpUzwyqZgiQpadPqtn1aX90s"
                             "N4JQm5jM142ruMr2GGud+Q+5XClrYnJanR1M97aKCZPTV+4XKqn4g8fzZkp5M6VhZ0gD4a3qtN1LH2Myr3KlfK2H2rDYepCF3iUf"
                             "Hh2X53kzU75oZhMmpy/cjxfcpqSiPnc/1q3Bneq0XQ2PUSiWNTw6vvDKi2brQRb6b6y1GrowrN7uLOVWEwtNoK+9Lxa9/dfe57qj"
                             "crdcu/iwm5ic1khuvO5ixe81Ww9ytW2s1aXRMY1PTauzvU3pdEqe68rh04ZNY8gZvKKsWkhJRQ05g9oYDtTdpmqtgjBUoVDUxFRe"
                             "5XJlUfturh5koS79R8qlsoZLy19b4tq9mfq7JpzRhp6Trfbo58V90R9Mc5VYvBm4FuTNZMPPmXImmio2VqQHwRoXS2y0WA+C5tdm"
                             "OzRhGiux2qudscRG0/UgV591QLNbH2zWhN9YgqwLNscTG83Vg3AOWQu2Vm7XoHdGBWdxHwFvsxltrdyheGKj2Uos8qPludbXztJ9"
                             "ej/9z0Vtv7PwM7nVRBOlxwosNUFr6Q82aG/hV/o4+W8VnOl5t0lXM7qzeL/6wvVqtrhYkaUmaC19lQ16IHhEZ/1TGkoMatqpTf9m"
                             "qh1aX9msm8q3y7N+vKlBD4LVzLMJ3VLaqVtKO+tsEXc80IMAdTVXD0KGYLk1V4lFgYXWEFOJZXmjEMtqoYuEXItIr80LtBqWmqA1"
                             "xBRunEGABdCDoCXQgwArgB4ErYEeBFh+9CBoCXH1IKzmRWtotqUmLDZBK2A1L1pCc63m5fMgWHb0IEB99CDA8ltVPUixWNSXp/+n"
                             "XG5U5TLX611LfN9Xd3ePtt58i1KpVMPPb7oepNF56WKxqA9OvK+gsrireaO1lMtlXbgwpJHREd27Z+8SkqSZ1mLN82XvV7udOX2a"
                             "5ICCSkVnTp9eUgzFIcZr8zZ2xLlcY5ewROsaG8s1HD9NV2I12oTQc2BWqVRaQhPbTNO8Yg4L12a1xA+X/cHq1Gj8NF0PQn7gGqyS"
                             "/Fg9S01836cPgSTJ95NqPOSbbJrXNnjLZhv//my0pmw223D8NNUnCmeneRv5GdiyRV4iEcfhoIl4iYQGtmxpOH6arMRSwxmd9JPa"
                             "vftufXX2jMbHxyi31hjf95XNdmngpi1K+slVM40VWYIYmcnZPA6r4ZJy2k/6uvW226I6JDSppcRONQznPF8TUR1LZAlijT03+38F"
                             "5cqqeQXA2hAEweXfHWvORbXf6BLE6jsz83slqMRYFQJXKlfmlORO+F1U+40sQQKv+GkiSFUkJQr5vKphVY7DVYUQv2q1qkI+P3u3"
                             "UnbLn0W1bzeqHZ06ebK0Y9ee+yVtlaR0OiU/mYxq90BdU5MTGh8fn7ln/vHai0dfjmrfkc5iWavjMnpYkkZGRpVp75Qx5mpPA5bM"
                             "WquR4ZHL9410PMr9R1oDVdLBK5IuSFJ+ekr5/JSWtrCfG7fF3WpxVvv6aSMNlVOVVxWhyEosSTr14YflHbv2jkt6RJIK+bw6s10y"
                             "hl4E0QvDUOcGv1U4M8VrrX7z2gt/eD/KMSJNEEnqffThTzomio9I2hCGoUrFQi1Joh4Ia5qVdG7wGxWLxdmHPgqmzh86deqUjXKc"
                             "WOL2wFNP3yDrfSDZ6ySpLdOu6zdtkutEno9Yg8Iw1Plzg5qenp55xFx0PXvPX489/23UY8X2wv74k8/cZ1R9S1JSqi0lWLduvdJt"
                             "GRp3LIm1Vvl8XhcvnJ+7FKlk5Tz06svPvRfHmLFGai1J7BuzZxJJSre1qbunR21t7bxPgkWpVqvK56eUGx2d+36HJF0wjt33txd/"
                             "H2nfMVfsL+W1css9LmnXDwY2RqlUWolEQq7ryXE4q+B71apVGAaqVCoqFgvzfZ3GR66nfXGUVXMtS1Q+ePiwt3Fw7AnJPmul9csx"
                             "JlqTkYaqVr89/5Puv7x95Ehw9Wdc83jLZ/+hQ+1+MfG4lR6T7C8l8QEQLEZFMv8y0vFyqvLq60ePTi3XwCtW1+w/eDDrh/42Vd1N"
                             "VWM3GqlzpY4Fq4+VJhxrzskJvyu75c9eP3Zs/OrPAgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAFav/wN+bu5o6yxL6gAAAABJRU5ErkJggg==";

// The reader comes ready with its source and format, so paths and memory buffers share the same
// steps. The result is exactly the requested size: a 200 x 100 drawing asked for at 50 x 50 is
// squeezed, so a caller who wants the proportions kept must work them out first, for instance from
// svgSize.
QImage readSvgFrom(QImageReader &reader, QSize pixels)
{
    // QSize counts as empty when either side is zero or less, so 0 x 24 gives a null image without
    // touching the reader.
    if (pixels.isEmpty())
        return {};
    // Must come before read(): the vector drawing is then rendered at the target size and stays
    // sharp, instead of being rendered at its own size and resampled.
    reader.setScaledSize(pixels);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Gives callers one known layout whatever the SVG plugin returns; premultiplied ARGB is also
    // the format QPainter blends efficiently.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Matching is exact and case-sensitive. "Linux" gives "linux" and "Android" gives "android", while
// anything unrecognised, including an empty text or "macOS", falls through to "win".
QString platformImageName(const QString &platform)
{
    if (platform == QLatin1String("Mac OS"))
        return QStringLiteral("mac");
    if (platform == QLatin1String("Linux") || platform == QLatin1String("Android"))
        return platform.toLower();
    return QStringLiteral("win");
}

QImage readSvg(const QString &path, QSize pixels)
{
    registerCommonAssets();
    QImageReader reader(path, QByteArrayLiteral("svg"));
    return readSvgFrom(reader, pixels);
}

QImage readSvgDocument(const QByteArray &document, QSize pixels)
{
    // QBuffer wants a pointer to a non-const array, hence the local; implicit sharing means the
    // bytes are not duplicated. Keep the order of bytes, buffer and reader, since each refers to
    // the one before and locals are destroyed in reverse.
    QByteArray bytes = document;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArrayLiteral("svg"));
    return readSvgFrom(reader, pixels);
}

QSize svgSize(const QString &path)
{
    registerCommonAssets();
    QImageReader reader(path, QByteArrayLiteral("svg"));
    // Asks for the drawing's own size without rendering it. If that can't be read the size is
    // invalid (-1 x -1), which readSvg treats as empty and answers with a null image.
    return reader.size();
}

QImage readOwnPng(const QString &path)
{
    registerCommonAssets();
    QImageReader reader(path, QByteArrayLiteral("png"));
    // With detection off, only the PNG handler named above is tried; content in another format
    // gives a null image rather than being decoded by whichever plugin recognises it.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

const QImage &iconHardDrive()
{
    // Decoded from base64 on the first call and kept until the program ends, so the returned
    // reference stays valid. No resource registration is needed, as the bytes are part of the
    // code.
    static const QImage image = QImage::fromData(QByteArray::fromBase64(QByteArray(kHardDrivePng)), "PNG");
    return image;
}
