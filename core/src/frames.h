#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace tvcore {

// The frame slot of each display of each session. A producer puts a frame into a free slot;
// the interface reads it through session_get_rgba until it releases it with
// wire_session_next_rgba, and only then may the producer put the next one.
class FrameSlots {
public:
    static FrameSlots &instance();

    // Puts a frame into the slot; false while the slot still holds an unreleased frame. On
    // success `pixels` gets the storage of the slot's previous frame, to draw the next one in:
    // a fresh buffer per frame cost an allocation, page faults and a clear of the whole frame.
    bool offer(const QString &sessionId, int display, std::vector<uint8_t> &pixels);
    size_t size(const QString &sessionId, int display);
    // When the frame the slot holds was put in (steady clock, ns); 0 when it holds none.
    int64_t offeredAt(const QString &sessionId, int display);
    const uint8_t *pixels(const QString &sessionId, int display);
    // Empties the slot so that the next frame can come.
    void release(const QString &sessionId, int display);
    bool isFree(const QString &sessionId, int display);
    void dropSession(const QString &sessionId);
    // Texture outputs the interface registered (0 unregisters).
    void setTexture(const QString &sessionId, int display, bool gpu, uint64_t pointer);
    uint64_t texture(const QString &sessionId, int display, bool gpu);

private:
    FrameSlots() = default;
};

} // namespace tvcore
