#pragma once

#include "models/peers/peer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One book as the address books' cache holds it.
struct AbCacheBook {
    QString guid;
    QString name;
    // An entry of a shared or personal book names its guid (the legacy book has none).
    bool hasGuid = false;
    QStringList tags;
    QMap<QString, qint64> tagColors;
    PeerList peers;
};

// What the cache text holds for the login of a token.
struct AbCacheContents {
    // The text is the cache of another login: it is ignored.
    bool foreign = false;
    QList<AbCacheBook> books;
    // The list of books was not empty (the listeners of the peers are told).
    bool hasEntries = false;
};

// Reads the cache text (megabytes with thousands of peers: on a worker, never on the window's
// thread). Throws WebApiError when the text is no JSON object.
AbCacheContents readAbCache(const QString &text, const QString &token);

// The cache text as the UTF-8 bytes handed to the core (on a worker too); a text written in
// UTF-8 already is handed on as it is.
QByteArray abCacheBytes(const QString &text);
QByteArray abCacheBytes(QByteArray utf8);

// How many cache texts were read or turned into bytes on the application's main thread so far
// (for tests).
int abCacheTextsCodedOnMainThread();
