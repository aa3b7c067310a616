/*
 * Computes and checks time-based one-time codes, and converts their keys to and from base32 text.
 * A key typed as text is decoded to bytes first; code() then turns key and time into digits, and
 * verify() calls code() for neighbouring periods and compares. Nothing is kept between calls, so
 * the caller supplies both key and time.
 */
#include "totp.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

namespace tvcore::totp {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
}

QString base32Encode(const QByteArray &data)
{
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : data) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        // At most 4 bits wait between bytes, so the 32-bit buffer only ever shifts out bits
        // already written. The byte 0x66 gives 01100 (M) and leaves 110, which is filled up to
        // 11000 (Y) below, without '=' padding.
        while (bits >= 5) {
            out += QLatin1Char(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out += QLatin1Char(kAlphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

QByteArray base32Decode(const QString &text, bool *ok)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    bool good = true;
    for (const QChar ch : text) {
        if (ch == u'=' || ch.isSpace())
            continue;
        // Lower case is accepted. A character outside Latin-1 becomes 0 here and is rejected
        // below.
        const char c = char(ch.toUpper().toLatin1());
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        if (value < 0) {
            good = false;
            break;
        }
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    // Fewer than 8 leftover bits are dropped: "MY" holds 10 bits and decodes to one byte. Bad
    // input returns an empty array, as empty text does, and only ok tells them apart.
    if (ok)
        *ok = good;
    return good ? out : QByteArray();
}

QString code(const QByteArray &key, qint64 unixSeconds, int digits, int period, QCryptographicHash::Algorithm algorithm)
{
    const quint64 counter = quint64(unixSeconds < 0 ? 0 : unixSeconds) / quint64(period);
    QByteArray message(8, '\0');
    qToBigEndian(counter, message.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, algorithm);
    // The last 4 bits pick where to read 4 bytes. The offset can reach 15, so the hash must give
    // at least 19 bytes; SHA-1 gives 20.
    const int offset = quint8(mac.at(mac.size() - 1)) & 0x0f;
    const quint32 binary = (quint32(quint8(mac.at(offset)) & 0x7f) << 24) | (quint32(quint8(mac.at(offset + 1))) << 16)
                           | (quint32(quint8(mac.at(offset + 2))) << 8) | quint32(quint8(mac.at(offset + 3)));
    // digits must not exceed 9, as 10^10 does not fit in 32 bits.
    quint32 modulo = 1;
    for (int i = 0; i < digits; ++i)
        modulo *= 10;
    return QStringLiteral("%1").arg(binary % modulo, digits, 10, QLatin1Char('0'));
}

bool verify(const QByteArray &key, const QString &typed, qint64 unixSeconds, int digits, int period)
{
    QString wanted = typed;
    wanted.remove(u' ');
    // The length check also keeps the at(i) calls below in range.
    if (key.isEmpty() || wanted.size() != digits)
        return false;
    bool match = false;
    // Accepts the previous, current and next period, so with a period of 30 a clock may be 30
    // seconds off.
    for (int step = -1; step <= 1; ++step) {
        const QString expected = code(key, unixSeconds + qint64(step) * period, digits, period);
        // Compare every character so the time taken does not tell how much matched.
        int diff = 0;
        for (int i = 0; i < digits; ++i)
            diff |= expected.at(i).unicode() ^ wanted.at(i).unicode();
        match |= diff == 0;
    }
    return match;
}

} // namespace tvcore::totp
