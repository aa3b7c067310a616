/*
 * Keeps, per display index, the textures one session paints from: an image registered under a key,
 * whose address goes to the platform, and a control that tells which texture id is current.
 * updateCurrentDisplay drives creation and removal. Creation puts the new id into the display's
 * control; removal runs as a detached coroutine that withdraws the address before it frees the
 * image. The registry is a single process-wide object, so keys must differ between sessions, while
 * the three maps belong to one model.
 */
#include "models/session/texture_model.h"

#include "models/shared/session_core.h"
#include "models/shared/session_state.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <chrono>

PixelbufferTextureRegistry &PixelbufferTextureRegistry::instance()
{
    static PixelbufferTextureRegistry r;
    return r;
}

// A negative key is refused with -1. Inserting under a key already in use replaces its entry and
// lets go of the old image, so an address handed out for that image goes stale. Ids start at 1 and
// closing a key does not free its id for reuse.
int PixelbufferTextureRegistry::create(int key)
{
    if (key < 0)
        return -1;
    auto t = std::make_shared<Texture>();
    t->id = _nextId++;
    t->image = std::make_unique<QImage>();
    _textures.insert(key, t);
    return t->id;
}

// Gives the address of the QImage object, not of its pixels. It holds until the key is closed or
// created again. An unknown key yields a null entry and so 0, the same value destroyPixelbuffer
// sends to withdraw a texture.
uintptr_t PixelbufferTextureRegistry::nativePointer(int key) const
{
    const auto t = _textures.value(key);
    return t ? reinterpret_cast<uintptr_t>(t->image.get()) : 0;
}

void PixelbufferTextureRegistry::close(int key)
{
    _textures.remove(key);
}

// All three setters end here, so the shown id follows the flag. With rgba id 7, gpu id -1 and
// isGpuTexture set, the result is -1 until a gpu id arrives.
void TextureControl::apply()
{
    const int id = isGpuTexture ? gpuTextureId : rgbaTextureId;
    _textureId = id;
}

void TextureControl::setTextureType(bool gpu)
{
    isGpuTexture = gpu;
    apply();
}

void TextureControl::setRgbaTextureId(int id)
{
    rgbaTextureId = id;
    apply();
}

void TextureControl::setGpuTextureId(int id)
{
    gpuTextureId = id;
    apply();
}

TextureModel::TextureModel(SessionCore &core, SessionState &state) : QObject(&core), _core(&core), _state(&state) {}

TextureModel::~TextureModel()
{
    // Textures left when the session object goes away are closed without waiting.
    for (auto &[d, t] : _pixelbuffer)
        if (t->textureKey != -1)
            PixelbufferTextureRegistry::instance().close(t->textureKey);
}

TextureControl *TextureModel::ensureControl(int display)
{
    auto &c = _controls[display];
    if (!c)
        c = std::make_unique<TextureControl>();
    return c.get();
}

void TextureModel::setRgbaTextureId(int display, int id)
{
    ensureControl(display)->setRgbaTextureId(id);
}
void TextureModel::setGpuTextureId(int display, int id)
{
    ensureControl(display)->setGpuTextureId(id);
}

void TextureModel::tryCreate(int i)
{
    if (!_pixelbuffer.count(i)) {
        auto t = std::make_shared<PixelbufferTexture>();
        _pixelbuffer[i] = t;
        createPixelbuffer(t, i);
    }
    if (!_gpu.count(i)) {
        auto g = std::make_shared<GpuTexture>();
        g->supportsGpuTexture = _core && _core->hasGpuTextureRender();
        _gpu[i] = g;
        if (g->supportsGpuTexture) {
            g->sessionId = _core->sessionId;
            g->display = i;
            // No GPU texture registry on this platform build.
            debugPrint(QStringLiteral("Failed to register gpu texture:no registry"));
        }
    }
}

void TextureModel::tryRemove(int i)
{
    _controls.erase(i);
    if (auto it = _pixelbuffer.find(i); it != _pixelbuffer.end()) {
        // The coroutine holds its own shared_ptr, which keeps the texture alive through the pause
        // in destroyPixelbuffer, so the map entry can go at once.
        runDetached(destroyPixelbuffer(it->second, true));
        _pixelbuffer.erase(it);
    }
    if (auto it = _gpu.find(i); it != _gpu.end()) {
        runDetached(destroyGpu(it->second, true));
        _gpu.erase(it);
    }
}

// With -1 the indexes 0 to n-1 are created and nothing is removed. With one display the rest are
// dropped: for three displays and d = 1, texture 1 is created if needed and 0 and 2 are removed.
void TextureModel::updateCurrentDisplay(int d)
{
    if (!_core || !_state)
        return;
    if (d == -1) {
        const int n = int(_state->peerInfo().getCurDisplays().size());
        for (int i = 0; i < n; ++i)
            tryCreate(i);
        return;
    }
    tryCreate(d);
    const int count = int(_state->peerInfo().displays.size());
    for (int i = 0; i < count; ++i)
        if (i != d)
            tryRemove(i);
}

void TextureModel::createPixelbuffer(std::shared_ptr<PixelbufferTexture> t, int display)
{
    if (!_core)
        return;
    t->display = display;
    try {
        // If this throws, textureKey stays -1, the mark for "no registry entry" that
        // destroyPixelbuffer and the destructor test before closing.
        t->textureKey = _core->bind().getNextTextureKey();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("getNextTextureKey failed: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    t->sessionId = _core->sessionId;
    const int id = PixelbufferTextureRegistry::instance().create(t->textureKey);
    t->textureId = id;
    if (id == -1)
        return;
    setRgbaTextureId(display, id);
    const uintptr_t ptr = PixelbufferTextureRegistry::instance().nativePointer(t->textureKey);
    _core->platform().registerPixelbufferTexture(*t->sessionId, display, ptr);
    debugPrint(QStringLiteral("create pixelbuffer texture: peerId: %1 display:%2, textureId:%3, texturePtr:%4")
                   .arg(_core->id, QString::number(display), QString::number(id), QString::number(ptr)));
}

Task<void> TextureModel::destroyPixelbuffer(std::shared_ptr<PixelbufferTexture> t, bool unregister)
{
    if (t->destroying || t->textureKey == -1 || !t->sessionId)
        co_return;
    // Set before the pause so that a second call during it returns early instead of closing twice.
    // What is needed from the model is read now, because a detached run may resume after the model
    // is gone.
    t->destroying = true;
    QPointer<SessionCore> session = _core;
    const QString peer = session ? session->id : QString();
    if (unregister && session) {
        // Order matters: address 0 goes out first and the image is freed 100 ms later. Freeing it
        // first would leave the platform with a pointer to a dead image.
        session->platform().registerPixelbufferTexture(*t->sessionId, t->display, 0);
        co_await pauseFor(std::chrono::milliseconds(100));
    }
    PixelbufferTextureRegistry::instance().close(t->textureKey);
    t->textureKey = -1;
    t->destroying = false;
    debugPrint(QStringLiteral("destroy pixelbuffer texture: peerId: %1 display:%2, textureId:%3")
                   .arg(peer, QString::number(t->display), QString::number(t->textureId.value_or(-1))));
}

Task<void> TextureModel::destroyGpu(std::shared_ptr<GpuTexture> t, bool)
{
    // GPU textures are never registered on this platform build.
    if (t->destroying || !t->supportsGpuTexture || !t->sessionId || t->textureId == -1)
        co_return;
}

void TextureModel::setTextureType(int d, bool gpu)
{
    debugPrint(QStringLiteral("setTextureType: display=%1, isGpuTexture=%2").arg(d).arg(gpu ? "true" : "false"));
    ensureControl(d)->setTextureType(gpu);
    if (_state && !_state->peerInfo().isSupportMultiUiSession) {
        const int c = _state->currentDisplayState();
        if (c != d) {
            debugPrint(QStringLiteral("setTextureType: currentDisplay=%1, isGpuTexture=%2").arg(c).arg(gpu ? "true" : "false"));
            ensureControl(c)->setTextureType(gpu);
        }
    }
}

Task<void> TextureModel::onRemotePageDispose(bool closeSession)
{
    QPointer<TextureModel> self(this);
    if (!_core)
        co_return;
    // Copies are walked because each await lets other code run, and a tryRemove in between would
    // erase entries under the loop.
    const auto pixel = _pixelbuffer;
    const auto gpu = _gpu;
    for (const auto &[d, t] : pixel) {
        co_await whileAlive(self, destroyPixelbuffer(t, closeSession));
    }
    for (const auto &[d, t] : gpu) {
        co_await whileAlive(self, destroyGpu(t, closeSession));
    }
}
