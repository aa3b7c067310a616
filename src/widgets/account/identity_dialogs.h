#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "widgets/controls/id_validation_rules.h"
#include "base/task.h"

class WindowContext;

// The three rules of a new ID, in the order they are tested.
QList<std::shared_ptr<IdRules::ValidationRule>> changeIdRules(WindowContext *window);

// The whitelist text split into entries and checked: the first entry that is neither an
// IPv4 nor an IPv6 address (with an optional prefix) is reported, else the entries.
struct WhitelistCheck {
    QStringList entries;
    std::optional<QString> invalidEntry;
};
WhitelistCheck checkWhitelistText(const QString &text);
bool isValidWhitelistEntry(const QString &entry);

// Lets the user choose a new ID for this computer; the change runs in the core and its
// status is polled until it is settled.
void changeIdDialog(WindowContext &window);

// Edits the IP whitelist; callback runs after it was stored or cleared.
Task<void> changeWhiteList(WindowContext &window, std::function<void()> callback);

// Sets or changes the PIN that unlocks the settings; callback runs after the core took it.
void changeUnlockPinDialog(WindowContext &window, const QString &currentPin, std::function<void()> callback);

// Asks for the settings PIN; unlock runs when the entered text equals it.
void checkUnlockPinDialog(WindowContext &window, const QString &pin, std::function<void()> unlock);
