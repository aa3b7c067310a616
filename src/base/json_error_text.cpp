/*
 * Maps the parser's error code to a fixed English literal through one switch. It reads only the
 * code, not the offset, and does not call errorString(), whose text passes through Qt's
 * translation.
 */
#include "base/json_error_text.h"

QString jsonErrorText(const QJsonParseError &error)
{
    // Without a default label, the compiler can warn when the enum has a value that is not listed
    // here.
    switch (error.error) {
    // Success has a text too, so a non-empty result does not mean that parsing failed.
    case QJsonParseError::NoError:
        return QStringLiteral("no error occurred");
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("unterminated object");
    // For example {"a" 1}, where the colon is absent.
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("missing name separator");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("unterminated array");
    // For example [1 2], where the comma is absent.
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("missing value separator");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("illegal value");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("invalid termination by number");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("illegal number");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("invalid escape sequence");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("invalid UTF8 string");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("unterminated string");
    case QJsonParseError::MissingObject:
        return QStringLiteral("object is missing after a comma");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("too deeply nested document");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("too large document");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("garbage at the end of the document");
    }
    // Reached only by a value that matches no case above.
    return QStringLiteral("unknown error");
}
