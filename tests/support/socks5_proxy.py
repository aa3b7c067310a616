#!/usr/bin/env python3
"""A SOCKS5 proxy on loopback for tests (no authentication, or any user name and password).

Prints "listening on PORT" once it listens, then one line per connection it relays:
"open N" when the connection to the target is made and "closed N BYTES" when both sides are
done (BYTES: what came back from the target). Ends when its standard input closes.
"""
import socket
import struct
import sys
import threading

print_lock = threading.Lock()


def say(text):
    with print_lock:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed during the handshake")
        data += chunk
    return data


def handshake(client):
    version, count = read_exactly(client, 2)
    if version != 5:
        raise ConnectionError("not SOCKS5")
    methods = read_exactly(client, count)
    if 0 in methods:
        client.sendall(b"\x05\x00")
    elif 2 in methods:
        client.sendall(b"\x05\x02")
        _, ulen = read_exactly(client, 2)
        read_exactly(client, ulen)
        (plen,) = read_exactly(client, 1)
        read_exactly(client, plen)
        client.sendall(b"\x01\x00")
    else:
        client.sendall(b"\x05\xff")
        raise ConnectionError("no acceptable method")
    version, command, _, kind = read_exactly(client, 4)
    if kind == 1:
        host = socket.inet_ntoa(read_exactly(client, 4))
    elif kind == 3:
        (length,) = read_exactly(client, 1)
        host = read_exactly(client, length).decode()
    elif kind == 4:
        host = socket.inet_ntop(socket.AF_INET6, read_exactly(client, 16))
    else:
        raise ConnectionError("unknown address type")
    (port,) = struct.unpack("!H", read_exactly(client, 2))
    if command != 1:
        client.sendall(b"\x05\x07\x00\x01" + b"\x00" * 6)
        raise ConnectionError("only CONNECT")
    try:
        target = socket.create_connection((host, port), timeout=10)
        target.settimeout(None)
    except OSError:
        client.sendall(b"\x05\x05\x00\x01" + b"\x00" * 6)
        raise
    client.sendall(b"\x05\x00\x00\x01" + socket.inet_aton("127.0.0.1") + struct.pack("!H", 0))
    return target


def pump(source, sink, counter):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
            counter[0] += len(data)
    except OSError:
        pass
    # Whichever side ends, the relay ends: both directions are shut down.
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, number):
    try:
        target = handshake(client)
    except (OSError, ConnectionError, ValueError):
        client.close()
        return
    say("open %d" % number)
    back = [0]
    forth = [0]
    up = threading.Thread(target=pump, args=(client, target, forth), daemon=True)
    up.start()
    pump(target, client, back)
    up.join()
    target.close()
    client.close()
    say("closed %d %d" % (number, back[0]))


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    say("listening on %d" % server.getsockname()[1])

    def accept():
        number = 0
        while True:
            client, _ = server.accept()
            number += 1
            threading.Thread(target=serve, args=(client, number), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    # Ends with the test that started it.
    sys.stdin.read()


if __name__ == "__main__":
    main()
