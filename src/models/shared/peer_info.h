#pragma once

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

// One remote display (not "Display": the X11 headers that Qt brings in own that name). The size defaults stand until the peer reports its displays.
struct RemoteDisplay {
    double x = 0;
    double y = 0;
    int width = 1080;
    int height = 720;
    bool cursorEmbedded = false;
    int originalWidth = -1;
    int originalHeight = -1;
    double scale = 1; // never below 1

    // The original size and the scale do not take part.
    friend bool operator==(const RemoteDisplay &a, const RemoteDisplay &b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.cursorEmbedded == b.cursorEmbedded;
    }
};

struct Resolution {
    int width = 0;
    int height = 0;
    QString toString() const { return QStringLiteral("Resolution(%1,%2)").arg(width).arg(height); }
    friend bool operator==(const Resolution &a, const Resolution &b) { return a.width == b.width && a.height == b.height; }
};

struct Features {
    bool privacyMode = false;
};

// What the peer reported about itself. Held and replaced by SessionState, which notifies.
class PeerInfo {
public:
    QString version;
    QString username;
    QString hostname;
    QString platform;
    bool sasEnabled = false;
    bool isSupportMultiUiSession = false;
    int currentDisplay = 0; // -1: all displays at once
    int initialDisplay = -1;
    QList<RemoteDisplay> displays;
    Features features;
    QList<Resolution> resolutions; // largest first
    QJsonObject platformAdditions;
    int displaysCount = 0;
    bool isSet = false;

    QList<RemoteDisplay> getCurDisplays() const;
    double scaleOfDisplay(int index) const;
    std::optional<RemoteDisplay> tryGetDisplayIfNotAllDisplay(std::optional<int> display = std::nullopt) const;
    std::optional<RemoteDisplay> tryGetDisplay() const;
    bool cursorEmbedded() const;
    std::optional<QRectF> getDisplayRect(int index) const;

    bool isInstalled() const;
    bool isHeadless() const;
    bool isAmyuniIdd() const;
    bool isTessavonIdd() const;
    QList<int> tessavonVirtualDisplays() const;
    int amyuniVirtualDisplayCount() const;
};

// "Windows" (this side's platform as the keyboard-layout chooser names it) for a peer on
// "Mac OS"; else the empty text: the chooser does not apply.
QString getLocalPlatformForKBLayoutType(const QString &peerPlatform);
