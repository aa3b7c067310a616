/*
 * Builds the error of a failed native call and renders it, or any other caught exception, as text.
 */
#include "bridge_error.h"

BridgeError::BridgeError(QString code, QString message, WireValue details)
    : _code(std::move(code)), _message(std::move(message)), _details(std::move(details))
{
    // Built once the fields are set, since text() reads them, and kept because what() returns a
    // pointer into it.
    _what = text().toStdString();
}

QString BridgeError::text() const
{
    QString t = QStringLiteral("BridgeError(%1): %2").arg(_code, _message);
    if (!_details.isNull())
        t += QStringLiteral(" (%1)").arg(_details.text());
    return t;
}

BridgeError BridgeError::unsupportedMessage(const WireValue &message)
{
    return BridgeError(QStringLiteral("UNSUPPORTED_MESSAGE"),
                       QStringLiteral("Unsupported message, action=%1 raw=%2").arg(message.at(0).text(), message.text()));
}

QString describeException(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so null skips to "no error" below.
        if (error)
            std::rethrow_exception(error);
    } catch (const BridgeError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return QStringLiteral("no error");
}
