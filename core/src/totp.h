#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace tvcore::totp {

// Base32 (RFC 4648, upper case, no padding on output; padding, blanks and lower case are
// accepted on input). ok is false for any other character.
QString base32Encode(const QByteArray &data);
QByteArray base32Decode(const QString &text, bool *ok = nullptr);

// The time-based one-time code (RFC 6238) of key at unixSeconds.
QString code(const QByteArray &key, qint64 unixSeconds, int digits = 6, int period = 30,
             QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha1);

// True when code (blanks ignored) matches the code of the current step or of one step
// before or after it, to allow for clocks that differ a little.
bool verify(const QByteArray &key, const QString &code, qint64 unixSeconds, int digits = 6, int period = 30);

} // namespace tvcore::totp
