#pragma once

#include <QImage>
#include <cstdint>
#include <span>

// Pixel buffers from the native core (frames, cursor shapes) are 8-bit red, green, blue,
// alpha, rows from the top, packed without gaps; the caller knows width and height.

// Decodes such a buffer into an image of its own (one copy). A null image when the size is
// not positive or the buffer is shorter than width * height * 4 bytes.
QImage decodeImageFromPixels(std::span<const uint8_t> bytes, int width, int height);

// Copies such a buffer into `target`, reusing its storage when it already has this size and
// format and is not shared; otherwise allocates once. False (target untouched) when the buffer
// is too short or the size is not positive. This is the steady-state frame path: one memcpy.
bool copyPixelsInto(QImage &target, std::span<const uint8_t> bytes, int width, int height);
