#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class Session;
class TessavonImpl;

// The starting values of the custom image quality dialog, from what the core stored.
double initialCustomQuality(const std::optional<QList<int>> &stored, bool higherQualityHidden);
double initialCustomFps(const std::optional<QString> &stored);

// Sends a changed quality or frame rate; the first change also sends the other value once,
// from its starting value. The marks are shared by every send that runs.
class CustomImageQualitySender {
public:
    CustomImageQualitySender(QPointer<Session> session, double quality, double fps, bool fpsHidden)
        : _session(session), _quality(quality), _fps(fps), _fpsHidden(fpsHidden)
    {
    }
    static Task<void> send(std::shared_ptr<CustomImageQualitySender> self, std::optional<double> quality, std::optional<double> fps);

private:
    QPointer<Session> _session;
    double _quality;
    double _fps;
    bool _fpsHidden;
    bool _qualitySent = false;
    bool _fpsSent = false;
};

// The "Custom Image Quality" dialog of a session.
Task<void> customImageQualityDialog(QPointer<Session> session, QString peerId);
