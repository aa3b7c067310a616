/*
 * Passes texts to and from one named JSON store: plain keys directly, per-peer values one level
 * down under a key made from the peer id. Separately, it turns a secret into a salted PBKDF2 text
 * and checks a secret against such a text; neither step touches the store.
 */
#include "secret_store.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace tvcore::secrets {

namespace {
constexpr int kIterations = 20000;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &secret, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret.toUtf8(), salt, iterations, kHashBytes);
}

QString peerKey(const QString &peerId)
{
    return QStringLiteral("peer:") + peerId;
}
} // namespace

JsonFileStore &store()
{
    return JsonFileStore::named(QStringLiteral("secrets.json"));
}

QString get(const QString &key)
{
    return storeText(store(), key);
}

bool set(const QString &key, const QString &value)
{
    return setStoreText(store(), key, value);
}

QString peerSecret(const QString &peerId, const QString &key)
{
    return storeNestedText(store(), peerKey(peerId), key);
}

bool setPeerSecret(const QString &peerId, const QString &key, const QString &value)
{
    return setStoreNestedText(store(), peerKey(peerId), key, value);
}

QString hash(const QString &secret)
{
    QByteArray salt(16, '\0');
    // Fills the 16 bytes as four 32-bit words, so the salt size must stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(secret, salt, kIterations).toBase64()));
}

bool matches(const QString &secret, const QString &hashed)
{
    const QStringList parts = hashed.split(u'$');
    if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    // The count comes from the text, not from kIterations, so hashes made with another count still
    // match; the upper bound limits how long one check can run.
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    const QByteArray actual = derive(secret, QByteArray::fromBase64(parts.at(2).toLatin1()), iterations);
    if (expected.size() != actual.size() || expected.isEmpty())
        return false;
    // Differences are collected over the whole length instead of returning at the first, so the
    // time taken does not tell where it lies.
    int diff = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        diff |= actual.at(i) ^ expected.at(i);
    return diff == 0;
}

} // namespace tvcore::secrets
