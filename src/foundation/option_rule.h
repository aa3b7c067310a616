#pragma once

#include <QString>

// The boolean rule for text options: how every view reads an option text as on or off and
// what it writes back. Pure functions, so that the whole table can be tested without a core.
namespace optionrule {

// The three groups of keys, tested in this order.
enum class Group {
    enable, // keys beginning "enable-": on unless "N"
    allow,  // keys beginning "allow-" and the few listed keys: on only for "Y"
    other,  // every other key: on unless "N"
};

Group groupOf(const QString &key);

// Default-choice texts: a custom client stores an explicit text where others store "".
QString defaultOptionYes(bool customClient);
QString defaultOptionNo(bool customClient);
QString defaultOptionLang(bool customClient);
QString defaultOptionTheme(bool customClient);
QString defaultOptionWhitelist(bool customClient);
QString defaultOptionApproveMode(bool customClient);
QString defaultOptionAccessMode(bool customClient);

// The text to store for a boolean, in a custom client or another build.
QString bool2option(const QString &key, bool on, bool customClient);

} // namespace optionrule

// Reads an option text as a boolean by the rule (values compared exactly, case-sensitive).
bool option2bool(const QString &key, const QString &value);
