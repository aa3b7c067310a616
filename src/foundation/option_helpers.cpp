/*
 * Reads and writes the core's options through the binding of a window's context. Options travel as
 * text: option2bool() turns them into a bool by key, and bool2option() goes the other way. That
 * text and the defaults also depend on whether this is a custom client, which is asked once and
 * then remembered in the context.
 */
#include "foundation/option_helpers.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"

namespace {
TessavonImpl &bind(WindowContext &context)
{
    return context.coreBridge().binding();
}
} // namespace

bool isCustomClient(WindowContext &context)
{
    // The remembered answer is an optional, so a stored false counts as known and the core is not
    // asked again.
    if (auto known = context.customClientAnswer())
        return *known;
    const bool answer = bind(context).isCustomClient();
    context.setCustomClientAnswer(answer);
    return answer;
}

QString bool2option(WindowContext &context, const QString &key, bool on)
{
    return optionrule::bool2option(key, on, isCustomClient(context));
}

QString defaultOptionYes(WindowContext &context)
{
    return optionrule::defaultOptionYes(isCustomClient(context));
}

QString defaultOptionNo(WindowContext &context)
{
    return optionrule::defaultOptionNo(isCustomClient(context));
}

QString defaultOptionLang(WindowContext &context)
{
    return optionrule::defaultOptionLang(isCustomClient(context));
}

QString defaultOptionTheme(WindowContext &context)
{
    return optionrule::defaultOptionTheme(isCustomClient(context));
}

QString defaultOptionWhitelist(WindowContext &context)
{
    return optionrule::defaultOptionWhitelist(isCustomClient(context));
}

QString defaultOptionApproveMode(WindowContext &context)
{
    return optionrule::defaultOptionApproveMode(isCustomClient(context));
}

QString defaultOptionAccessMode(WindowContext &context)
{
    return optionrule::defaultOptionAccessMode(isCustomClient(context));
}

// The key is taken by value so that it lives in the coroutine's frame and can still be read after
// the wait.
Task<bool> mainGetBoolOption(WindowContext &context, QString key)
{
    // The context is only touched before the first suspension.
    auto read = bind(context).mainGetOption(key);
    const QString value = co_await std::move(read);
    co_return option2bool(key, value);
}

bool mainGetBoolOptionSync(WindowContext &context, const QString &key)
{
    return option2bool(key, bind(context).mainGetOptionSync(key));
}

Task<void> mainSetBoolOption(WindowContext &context, QString key, bool on)
{
    // Worked out before the wait, so the context is not needed once the task resumes.
    const QString value = bool2option(context, key, on);
    co_await bind(context).mainSetOption(key, value);
}

bool mainGetLocalBoolOptionSync(WindowContext &context, const QString &key)
{
    return option2bool(key, bind(context).mainGetLocalOption(key));
}

Task<void> mainSetLocalBoolOption(WindowContext &context, QString key, bool on)
{
    // Same order as in mainSetBoolOption(): the context is used up to the call, not after it.
    const QString value = bool2option(context, key, on);
    co_await bind(context).mainSetLocalOption(key, value);
}

bool isOptionFixed(WindowContext &context, const QString &key)
{
    return bind(context).mainIsOptionFixed(key);
}

bool whitelistNotEmpty(WindowContext &context)
{
    // A lone comma counts as an empty list, as does an empty text.
    const QString whitelist = bind(context).mainGetOptionSync(QStringLiteral("whitelist"));
    return !whitelist.isEmpty() && whitelist != QLatin1String(",");
}

int64_t versionCmp(WindowContext &context, const QString &first, const QString &second)
{
    // The sign is the answer: negative when the first version has the smaller number, 0 when both
    // numbers are equal. The result is 64 bits wide, so storing it in an int could lose the sign.
    return bind(context).versionToNumber(first) - bind(context).versionToNumber(second);
}

bool isInputSourceUi(const QString &cachedInputSource)
{
    // An exact, case-sensitive match; an empty or different text gives false.
    return cachedInputSource == QLatin1String("Input source 2");
}
