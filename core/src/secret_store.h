#pragma once

#include "json_file_store.h"

#include <QString>

namespace tvcore::secrets {

// Secrets that the interface needs back (the permanent password, the one-time password,
// the unlock PIN, the two-factor key, the account token, proxy and RDP passwords) live in
// their own file, readable only by the user, never in the option store files and never in
// the log. Secrets the interface never reads back are kept only as salted hashes.
JsonFileStore &store();
QString get(const QString &key);
bool set(const QString &key, const QString &value);
QString peerSecret(const QString &peerId, const QString &key);
bool setPeerSecret(const QString &peerId, const QString &key, const QString &value);

// A salted, slow hash of a secret ("pbkdf2-sha256$<iterations>$<salt>$<hash>", base64).
QString hash(const QString &secret);
bool matches(const QString &secret, const QString &hashed);

} // namespace tvcore::secrets
