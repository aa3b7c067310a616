#pragma once

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

// A local TCP port nobody listens on, for a forward a test adds as a user types it in.
//
// A port taken from the system's own pick (listen on 0, then close) lies in the range the
// system hands out to every program asking for any port: between the probe and the test's
// use, another test running at the same time could be given the same one. This picks from
// below that range, which the system never hands out by itself, starting at a place that
// differs per process so that tests running side by side do not probe the same ports first.
inline quint16 unusedLocalPort()
{
    constexpr int first = 20000;
    constexpr int count = 12000; // up to 31999, below the usual 32768
    const int start = int(QCoreApplication::applicationPid() % count);
    for (int i = 0; i < count; ++i) {
        const auto port = quint16(first + (start + i * 7) % count);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}
