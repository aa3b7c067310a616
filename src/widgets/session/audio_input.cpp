/*
 * Loads the sound inputs and the current choice, then lets a builder supplied by the caller turn
 * them into a widget. The constructor and rebuild() both start load(), which replaces the old
 * content; the setter given to the builder writes through setDevice. The static functions need no
 * widget and can be used alone. An empty stored value stands for the default device: getValue
 * turns it into the default's name and setDevice turns that name back into an empty value.
 */
#include "widgets/session/audio_input.h"

#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QVBoxLayout>

AudioInput::AudioInput(WindowContext &window, Builder builder, bool isCm, bool isVoiceCall, QWidget *parent)
    : QWidget(parent), _window(window), _builder(std::move(builder)), _isCm(isCm), _isVoiceCall(isVoiceCall), _layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("audioInput"));
    _layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void AudioInput::rebuild()
{
    runDetached(load());
}

// Each run takes a number, and after the wait only the newest goes on. If rebuild() is called
// twice quickly, run 1 finds the counter at 2 and leaves, so an older answer can't replace a newer
// one. A failed read keeps the old content and emits no built().
Task<void> AudioInput::load()
{
    QPointer<AudioInput> self(this);
    const int generation = ++_generation;
    AudioDevicesInfo info;
    try {
        info = co_await whileAlive(self, getDevicesInfo(_window, _isCm, _isVoiceCall));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("AudioInput: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (generation != _generation)
        co_return;
    // The QPointer turns null on deletion, so with no devices or no builder the content stays
    // empty, and built() is still emitted.
    delete _content.data();
    if (info.devices.isEmpty() || !_builder) {
        emit built();
        co_return;
    }
    // The setter captures these copies and not the widget, so it still works after the widget is
    // gone; the window must outlive it.
    WindowContext *window = &_window;
    const bool isCm = _isCm;
    const bool isVoiceCall = _isVoiceCall;
    _content = _builder(info.devices, info.current,
                        [window, isCm, isVoiceCall](QString device) { runDetached(setDevice(*window, device, isCm, isVoiceCall)); });
    if (_content)
        _layout->addWidget(_content);
    emit built();
}

Task<AudioDevicesInfo> AudioInput::getDevicesInfo(WindowContext &window, bool isCm, bool isVoiceCall)
{
    TessavonImpl &impl = window.coreBridge().binding();
    QStringList devices = co_await impl.mainGetSoundInputs();
    // This entry has to carry the same translated text as getDefault, or the default would not
    // match an item of the list.
    if (impl.mainAudioSupportLoopback())
        devices.prepend(translate(window, QStringLiteral("System Sound")));
    const QString current = co_await getValue(window, isCm, isVoiceCall);
    co_return AudioDevicesInfo{devices, current};
}

Task<QString> AudioInput::getValue(WindowContext &window, bool isCm, bool isVoiceCall)
{
    const QString value = co_await getAudioInput(window, isCm, isVoiceCall);
    co_return value.isEmpty() ? getDefault(window) : value;
}

QString AudioInput::getDefault(WindowContext &window)
{
    return window.coreBridge().binding().mainAudioSupportLoopback() ? translate(window, QStringLiteral("System Sound")) : QString();
}

Task<QString> AudioInput::getAudioInput(WindowContext &window, bool isCm, bool isVoiceCall)
{
    TessavonImpl &impl = window.coreBridge().binding();
    // isCm matters only for voice calls; the general option is the same with either value.
    if (isVoiceCall)
        co_return co_await impl.getVoiceCallInputDevice(isCm);
    co_return co_await impl.mainGetOption(QStringLiteral("audio-input"));
}

Task<void> AudioInput::setDevice(WindowContext &window, QString device, bool isCm, bool isVoiceCall)
{
    // Storing the default as empty keeps the translated name out of the option. Without loopback
    // support the default is itself empty, so a device name passes unchanged.
    if (device == getDefault(window))
        device.clear();
    TessavonImpl &impl = window.coreBridge().binding();
    if (isVoiceCall)
        co_await impl.setVoiceCallInputDevice(isCm, device);
    else
        co_await impl.mainSetOption(QStringLiteral("audio-input"), device);
}
