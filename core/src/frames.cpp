/*
 * Hands finished frames from a producer to the interface through one slot per session and display,
 * without copying pixels. A slot alternates between free and full: an offer fills it, the reader
 * takes size and pointer, and a release frees it for the next offer. Registered texture pointers
 * are kept beside the slots, and one mutex guards both maps.
 */
#include "frames.h"

#include "dispatch.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <chrono>
#include <map>

namespace tvcore {

namespace {
struct Slot {
    std::vector<uint8_t> pixels;
    bool full = false;
    // Comparable only with other steady clock readings, not with the time of day.
    int64_t offeredNs = 0; // steady clock, when the frame it holds was put in
};
struct Store {
    QMutex mutex;
    std::map<std::pair<QString, int>, Slot> frameSlots;
    std::map<std::tuple<QString, int, bool>, uint64_t> textures;
};
Store &store()
{
    static Store *s = new Store;
    return *s;
}
} // namespace

FrameSlots &FrameSlots::instance()
{
    static FrameSlots frameSlots;
    return frameSlots;
}

bool FrameSlots::offer(const QString &sessionId, int display, std::vector<uint8_t> &pixels)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    // The first offer for a display creates its slot here, empty and free.
    Slot &slot = s.frameSlots[{sessionId, display}];
    if (slot.full)
        return false;
    // Only the buffers change hands. The first offer gives the producer an empty vector back, the
    // second gives it the first frame's storage, so it must size the buffer before drawing. A
    // refused offer leaves its pixels untouched.
    slot.pixels.swap(pixels);
    slot.full = true;
    slot.offeredNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return true;
}

int64_t FrameSlots::offeredAt(const QString &sessionId, int display)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    auto it = s.frameSlots.find({sessionId, display});
    return it != s.frameSlots.end() && it->second.full ? it->second.offeredNs : 0;
}

size_t FrameSlots::size(const QString &sessionId, int display)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    auto it = s.frameSlots.find({sessionId, display});
    return it != s.frameSlots.end() && it->second.full ? it->second.pixels.size() : 0;
}

const uint8_t *FrameSlots::pixels(const QString &sessionId, int display)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    auto it = s.frameSlots.find({sessionId, display});
    if (it == s.frameSlots.end() || !it->second.full || it->second.pixels.empty())
        return nullptr;
    // The pointer is used after the lock is gone. It holds because a full slot refuses offers and
    // map entries don't move when others are added; after a release the next offer may give this
    // storage to the producer, and dropSession frees it.
    return it->second.pixels.data();
}

void FrameSlots::release(const QString &sessionId, int display)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    auto it = s.frameSlots.find({sessionId, display});
    if (it != s.frameSlots.end())
        it->second.full = false; // the storage stays for the next frame of the same size
}

bool FrameSlots::isFree(const QString &sessionId, int display)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    auto it = s.frameSlots.find({sessionId, display});
    // A display that never had a frame counts as free, since offer would create its slot.
    return it == s.frameSlots.end() || !it->second.full;
}

void FrameSlots::dropSession(const QString &sessionId)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    std::erase_if(s.frameSlots, [&](const auto &e) { return e.first.first == sessionId; });
    std::erase_if(s.textures, [&](const auto &e) { return std::get<0>(e.first) == sessionId; });
}

void FrameSlots::setTexture(const QString &sessionId, int display, bool gpu, uint64_t pointer)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    // Zero is never stored, so a 0 from texture() means that nothing is registered for that
    // display and gpu flag.
    if (pointer == 0)
        s.textures.erase({sessionId, display, gpu});
    else
        s.textures[{sessionId, display, gpu}] = pointer;
}

uint64_t FrameSlots::texture(const QString &sessionId, int display, bool gpu)
{
    auto &s = store();
    QMutexLocker lock(&s.mutex);
    auto it = s.textures.find({sessionId, display, gpu});
    return it == s.textures.end() ? 0 : it->second;
}

} // namespace tvcore

extern "C" __attribute__((visibility("default"))) const uint8_t *session_get_rgba(const char *sessionId, int32_t display)
{
    if (!sessionId)
        return nullptr;
    return tvcore::FrameSlots::instance().pixels(QString::fromUtf8(sessionId), display);
}
