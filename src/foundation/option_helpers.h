#pragma once

#include <QString>
#include <cstdint>

#include <qcoro/qcorotask.h>

#include "foundation/option_rule.h"
#include "base/task.h"

class WindowContext;

// Whether this is a custom-client build: asked from the core at the first read, then kept
// for the window.
bool isCustomClient(WindowContext &context);

// The text to store for a boolean option in this build.
QString bool2option(WindowContext &context, const QString &key, bool on);

QString defaultOptionYes(WindowContext &context);
QString defaultOptionNo(WindowContext &context);
QString defaultOptionLang(WindowContext &context);
QString defaultOptionTheme(WindowContext &context);
QString defaultOptionWhitelist(WindowContext &context);
QString defaultOptionApproveMode(WindowContext &context);
QString defaultOptionAccessMode(WindowContext &context);

// Boolean options of the global and local stores, read and written by the rule.
Task<bool> mainGetBoolOption(WindowContext &context, QString key);
bool mainGetBoolOptionSync(WindowContext &context, const QString &key);
Task<void> mainSetBoolOption(WindowContext &context, QString key, bool on);
bool mainGetLocalBoolOptionSync(WindowContext &context, const QString &key);
Task<void> mainSetLocalBoolOption(WindowContext &context, QString key, bool on);

// The build fixes the key: its control is shown disabled.
bool isOptionFixed(WindowContext &context, const QString &key);

// True unless the global "whitelist" is empty or a single ",".
bool whitelistNotEmpty(WindowContext &context);

// Above 0 when the first version is newer, 0 when equal, below 0 when older; only the sign
// is meaningful.
int64_t versionCmp(WindowContext &context, const QString &first, const QString &second);

// The keyboard input source (as the window's process state caches it) is the second one.
bool isInputSourceUi(const QString &cachedInputSource);
