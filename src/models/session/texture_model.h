#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class SessionCore;
class SessionState;

// The pixel-buffer texture registry of this platform: a texture is an image the core writes
// into through the native pointer it is given. Process-wide, like the platform's registry.
class PixelbufferTextureRegistry {
public:
    static PixelbufferTextureRegistry &instance();
    // Creates the texture for a key; its id (-1 on failure).
    int create(int key);
    uintptr_t nativePointer(int key) const;
    void close(int key);
    bool contains(int key) const { return _textures.contains(key); }

private:
    struct Texture {
        int id;
        std::unique_ptr<QImage> image;
    };
    QHash<int, std::shared_ptr<Texture>> _textures;
    int _nextId = 1;
};

// What the painter shows for one display.
class TextureControl : public QObject {
    Q_OBJECT
public:
    int textureId() const { return _textureId; }
    int rgbaTextureId = -1;
    int gpuTextureId = -1;
    bool isGpuTexture = false;
    void setTextureType(bool gpu);
    void setRgbaTextureId(int id);
    void setGpuTextureId(int id);

private:
    void apply();
    int _textureId = -1;
};

struct PixelbufferTexture {
    int textureKey = -1;
    int display = 0;
    std::optional<QUuid> sessionId;
    bool destroying = false;
    std::optional<int> textureId;
};

struct GpuTexture {
    int textureId = -1;
    std::optional<QUuid> sessionId;
    bool supportsGpuTexture = false;
    bool destroying = false;
    int display = 0;
    std::optional<int> registeredId;
    std::optional<uintptr_t> output;
};

// The textures of one session's displays, for texture rendering; the displays are read from
// the session's state.
class TextureModel : public QObject {
    Q_OBJECT
public:
    TextureModel(SessionCore &core, SessionState &state);
    ~TextureModel() override;

    void updateCurrentDisplay(int display);
    void setTextureType(int display, bool isGpuTexture);
    TextureControl *ensureControl(int display);
    void setRgbaTextureId(int display, int id);
    void setGpuTextureId(int display, int id);
    Task<void> onRemotePageDispose(bool closeSession);

    const std::map<int, std::unique_ptr<TextureControl>> &controls() const { return _controls; }
    const std::map<int, std::shared_ptr<PixelbufferTexture>> &pixelbufferTextures() const { return _pixelbuffer; }
    const std::map<int, std::shared_ptr<GpuTexture>> &gpuTextures() const { return _gpu; }

private:
    void tryCreate(int display);
    void tryRemove(int display);
    void createPixelbuffer(std::shared_ptr<PixelbufferTexture> t, int display);
    Task<void> destroyPixelbuffer(std::shared_ptr<PixelbufferTexture> t, bool unregister);
    Task<void> destroyGpu(std::shared_ptr<GpuTexture> t, bool unregister);

    QPointer<SessionCore> _core;
    QPointer<SessionState> _state;
    std::map<int, std::unique_ptr<TextureControl>> _controls;
    std::map<int, std::shared_ptr<PixelbufferTexture>> _pixelbuffer;
    std::map<int, std::shared_ptr<GpuTexture>> _gpu;
};
