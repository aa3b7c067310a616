/*
 * Answers questions about the peer from the fields it reported, without changing them.
 * currentDisplay may be -1 or lie past the list, so the lookups check the range first; they differ
 * in what they fall back to: an empty list, nothing, or the first display. The platform questions
 * read platformAdditions, where an absent key counts as false, zero or empty.
 */
#include "models/shared/peer_info.h"

#include <QJsonArray>

QList<RemoteDisplay> PeerInfo::getCurDisplays() const
{
    if (currentDisplay == -1)
        return displays;
    if (currentDisplay >= 0 && currentDisplay < displays.size())
        return {displays[currentDisplay]};
    return {};
}

double PeerInfo::scaleOfDisplay(int index) const
{
    // Only a scale above 1 is passed on: 1.5 stays 1.5, while 0.5 or an index outside the list
    // gives 1.
    if (index >= 0 && index < displays.size() && displays[index].scale > 1)
        return displays[index].scale;
    return 1;
}

std::optional<RemoteDisplay> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const
{
    // No argument means the current display; an explicit -1 is kept and gives nothing.
    const int d = display.value_or(currentDisplay);
    if (d == -1 || d < 0 || d >= displays.size())
        return std::nullopt;
    return displays[d];
}

std::optional<RemoteDisplay> PeerInfo::tryGetDisplay() const
{
    if (displays.isEmpty())
        return std::nullopt;
    if (currentDisplay >= 0 && currentDisplay < displays.size())
        return displays[currentDisplay];
    // With all displays shown (-1), or an index past the list, the first display stands in.
    return displays.first();
}

bool PeerInfo::cursorEmbedded() const
{
    const auto d = tryGetDisplay();
    return d && d->cursorEmbedded;
}

std::optional<QRectF> PeerInfo::getDisplayRect(int index) const
{
    // An index of -1 is passed on as a value, so the current display does not take its place.
    const auto d = tryGetDisplayIfNotAllDisplay(index);
    if (!d)
        return std::nullopt;
    return QRectF(d->x, d->y, d->width, d->height);
}

bool PeerInfo::isInstalled() const
{
    // Only a Windows peer can count as not installed, and it does unless is_installed is the
    // boolean true.
    return platform != QLatin1String("Windows") || platformAdditions.value(QStringLiteral("is_installed")).toBool(false);
}

bool PeerInfo::isHeadless() const
{
    return platformAdditions.value(QStringLiteral("headless")).toBool(false);
}
bool PeerInfo::isAmyuniIdd() const
{
    return platformAdditions.value(QStringLiteral("idd_impl")).toString() == QLatin1String("amyuni_idd");
}
bool PeerInfo::isTessavonIdd() const
{
    return platformAdditions.value(QStringLiteral("idd_impl")).toString() == QLatin1String("tessavon_idd");
}

QList<int> PeerInfo::tessavonVirtualDisplays() const
{
    QList<int> out;
    for (const QJsonValue &v : platformAdditions.value(QStringLiteral("tessavon_virtual_displays")).toArray())
        out << v.toInt();
    return out;
}

int PeerInfo::amyuniVirtualDisplayCount() const
{
    return platformAdditions.value(QStringLiteral("amyuni_virtual_displays")).toInt(0);
}

QString getLocalPlatformForKBLayoutType(const QString &peerPlatform)
{
    return peerPlatform == QLatin1String("Mac OS") ? QStringLiteral("Windows") : QString();
}
