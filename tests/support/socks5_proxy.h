#pragma once

// A SOCKS5 proxy on loopback for one test (support/socks5_proxy.py, run by python3): where it
// listens, and which of the connections it relayed are still open.

#include "support/test_timeouts.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class Socks5Proxy {
public:
    Socks5Proxy()
    {
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(QStandardPaths::findExecutable(QStringLiteral("python3")), {QStringLiteral(TESSAVON_TEST_SUPPORT_DIR "/socks5_proxy.py")});
        QVERIFY2(_process.waitForStarted(scaledTimeout(10000)), qPrintable(_process.errorString()));
        // The interpreter's start alone took 4-11 s on a machine loaded four times over.
        QTRY_VERIFY_WITH_TIMEOUT((read(), _port > 0), 30000);
    }
    ~Socks5Proxy()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }

    // "127.0.0.1:port", as the proxy setting takes it.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(_port); }
    // Relayed connections opened so far, and those of them still open.
    int opened()
    {
        read();
        return _opened;
    }
    int stillOpen()
    {
        read();
        return _opened - _closed;
    }

private:
    void read()
    {
        _out += _process.readAllStandardOutput();
        qsizetype end;
        while ((end = _out.indexOf('\n')) >= 0) {
            const QByteArray line = _out.left(end);
            _out.remove(0, end + 1);
            if (line.startsWith("listening on "))
                _port = line.mid(13).toInt();
            else if (line.startsWith("open "))
                ++_opened;
            else if (line.startsWith("closed "))
                ++_closed;
        }
    }

    QProcess _process;
    QByteArray _out;
    int _port = 0;
    int _opened = 0;
    int _closed = 0;
};
