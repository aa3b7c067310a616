#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QString>
#include <QtEndian>

// An authenticator app's side, written from the published algorithm (RFC 4226/6238), so the
// core's two-factor check is tested against an independent code.
namespace authenticator {

inline QByteArray base32Decode(const QString &text)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (QChar c : text.toUpper()) {
        const int v = int(alphabet.indexOf(c));
        if (v < 0)
            continue;
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// The six-digit code an app shows now for a base32 secret.
inline QString codeNow(const QString &secret)
{
    const QByteArray key = base32Decode(secret);
    QByteArray counter(8, '\0');
    qToBigEndian(quint64(QDateTime::currentSecsSinceEpoch() / 30), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, key, QCryptographicHash::Sha1);
    const int o = mac.at(mac.size() - 1) & 0x0F;
    const quint32 bin =
        (quint32(uchar(mac[o]) & 0x7F) << 24) | (quint32(uchar(mac[o + 1])) << 16) | (quint32(uchar(mac[o + 2])) << 8) | quint32(uchar(mac[o + 3]));
    return QStringLiteral("%1").arg(bin % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace authenticator
