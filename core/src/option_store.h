#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace tvcore::options {

// The option stores of this computer. Every value is a text; the empty text means "not
// set", and writing it removes the key. Keys the build fixes (scenario "fixed_options")
// read as their fixed value in every store and cannot be written.
enum class Store { Global, Local, LocalUi, UserDefault };

QString get(Store store, const QString &key);
// False when the value was not stored (a fixed key, or the file could not be written). Waits
// for the write, which runs after every change asked for before it.
bool set(Store store, const QString &key, const QString &value);
// The same without waiting: the store's file is written, and synced to the disk, on a worker
// of the core, in the order the changes were asked for, and `done` is called there with what
// set would return (at once, on the caller's thread, for a fixed key or a value the store
// already holds). Until the write is done a read in this process gives the new value; a write
// that fails gives the stored one back. Changes asked for are written before the process ends.
// `op` names the operation that asked (while a test holds it, the writes wait).
void setLater(Store store, const QString &key, const QString &value, const QString &op, std::function<void(bool)> done);
// Every global option that is set, secrets left out.
QJsonObject globalOptions();
// The same as compact JSON text (UTF-8). Asked for several times a second by every window: the
// text is kept and written anew only when the stored or the fixed options changed.
QByteArray globalOptionsText();

QString peerUi(const QString &id, const QString &key);
bool setPeerUi(const QString &id, const QString &key, const QString &value);

// Read-only options fixed into the build (scenario "builtin_options").
QString builtin(const QString &key);
bool isFixed(const QString &key);
// The eight build flags, by their scenario name ("incoming_only", "disable_ab", ...).
bool buildFlag(const QString &name);

} // namespace tvcore::options
