#pragma once

// A SOCKS5 proxy on loopback for one test (support/socks5_proxy.py, run by python3): where it
// listens, and which of the connections it relayed are still open. A test checks that it
// listens before it uses it:
//
//     Socks5Proxy proxy;
//     QVERIFY2(proxy.listening(), qPrintable(proxy.failure()));

#include "support/test_timeouts.h"

#include <QProcess>
#include <QString>

class Socks5Proxy {
public:
    Socks5Proxy()
    {
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(QStringLiteral(TESSAVON_TEST_PYTHON), {QStringLiteral(TESSAVON_TEST_SUPPORT_DIR "/socks5_proxy.py")});
        if (!_process.waitForStarted(scaledTimeout(10000))) {
            _failure = QStringLiteral("the proxy did not start: %1").arg(_process.errorString());
            return;
        }
        // The interpreter's start alone took 4-11 s on a machine loaded four times over. A proxy
        // that ended has nothing more to say.
        TESSAVON_TRY_WAIT((read(), _port > 0 || _process.state() == QProcess::NotRunning), 60000);
        read();
        if (_port == 0)
            _failure = QStringLiteral("the proxy named no port (%1): %2")
                           .arg(_process.state() == QProcess::NotRunning ? QStringLiteral("it ended with %1").arg(_process.exitCode())
                                                                         : QStringLiteral("still running after %1 ms").arg(scaledTimeout(60000)),
                                QString::fromLocal8Bit(_process.readAllStandardError()));
    }
    ~Socks5Proxy()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }

    // Whether it listens; when not, why.
    bool listening() const { return _port > 0; }
    QString failure() const { return _failure; }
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
    QString _failure;
    int _port = 0;
    int _opened = 0;
    int _closed = 0;
};
