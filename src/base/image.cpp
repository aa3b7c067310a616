/*
 * Checks a raw pixel buffer against its stated size and copies it into a QImage.
 * decodeImageFromPixels passes a null image to copyPixelsInto, so a refused buffer leaves that
 * null image as its result.
 */
#include "base/image.h"

#include <cstring>

namespace {
bool fits(std::span<const uint8_t> bytes, int width, int height)
{
    // Widened before multiplying, so the product is not limited to int; 1920 x 1080 needs
    // 8,294,400 bytes.
    return width > 0 && height > 0 && bytes.size() >= size_t(width) * size_t(height) * 4;
}
} // namespace

QImage decodeImageFromPixels(std::span<const uint8_t> bytes, int width, int height)
{
    QImage image;
    copyPixelsInto(image, bytes, width, height);
    return image;
}

bool copyPixelsInto(QImage &target, std::span<const uint8_t> bytes, int width, int height)
{
    if (!fits(bytes, width, height))
        return false;
    // Writing to a shared image would make bits() first copy the old pixels, which are about to be
    // overwritten.
    if (target.width() != width || target.height() != height || target.format() != QImage::Format_RGBA8888 || !target.isDetached()) {
        target = QImage(width, height, QImage::Format_RGBA8888);
        if (target.isNull())
            return false; // out of memory
    }
    const size_t rowBytes = size_t(width) * 4;
    if (size_t(target.bytesPerLine()) == rowBytes) {
        std::memcpy(target.bits(), bytes.data(), rowBytes * size_t(height));
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(target.scanLine(y), bytes.data() + rowBytes * size_t(y), rowBytes);
    }
    return true;
}
