#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class QVBoxLayout;
class WindowContext;

// The device information of an audio input choice.
struct AudioDevicesInfo {
    QStringList devices;
    QString current;
};

// Chooses an audio input device: the input the program captures (option "audio-input"), or
// the voice-call input of the connection manager or of remote sessions.
class AudioInput : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(const QStringList &devices, const QString &current, std::function<void(QString)> setter)>;

    AudioInput(WindowContext &window, Builder builder, bool isCm, bool isVoiceCall, QWidget *parent = nullptr);

    static Task<AudioDevicesInfo> getDevicesInfo(WindowContext &window, bool isCm, bool isVoiceCall);
    static Task<QString> getValue(WindowContext &window, bool isCm, bool isVoiceCall);
    static QString getDefault(WindowContext &window);
    static Task<QString> getAudioInput(WindowContext &window, bool isCm, bool isVoiceCall);
    static Task<void> setDevice(WindowContext &window, QString device, bool isCm, bool isVoiceCall);

    // Reads the devices again and redraws.
    void rebuild();

signals:
    void built();

private:
    Task<void> load();

    WindowContext &_window;
    Builder _builder;
    bool _isCm;
    bool _isVoiceCall;
    QVBoxLayout *_layout;
    QPointer<QWidget> _content;
    int _generation = 0;
};
