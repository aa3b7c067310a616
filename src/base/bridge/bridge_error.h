#pragma once

#include "wire_value.h"

#include <QString>
#include <exception>
#include <string>

// What a caller receives when a native call fails: a code, a message and details.
class BridgeError : public std::exception {
public:
    BridgeError(QString code, QString message, WireValue details = {});

    const QString &code() const { return _code; }
    const QString &message() const { return _message; }
    const WireValue &details() const { return _details; }

    // "BridgeError(code): message" plus the details when there are any.
    QString text() const;
    const char *what() const noexcept override { return _what.c_str(); }

    // The error for a port message whose action is none of 0, 1 and 2.
    static BridgeError unsupportedMessage(const WireValue &message);

private:
    QString _code;
    QString _message;
    WireValue _details;
    std::string _what;
};

// Describes an exception caught as std::exception_ptr, for logs and error messages.
QString describeException(std::exception_ptr error);
