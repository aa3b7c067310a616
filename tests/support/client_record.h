#pragma once

// The record of an incoming client as the core hands it to the connection manager (the
// "client" member of an add_connection event, one entry of the clients' state), with every
// permission given and nothing under way. What the tests vary is a field of ClientFields:
//
//     clientRecord({.id = 5, .peerId = QStringLiteral("p"), .fileTransfer = true})

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

struct ClientFields {
    int id = 1;
    QString peerId = QStringLiteral("111");
    QString name = QStringLiteral("Peer");
    bool authorized = true;
    bool fileTransfer = false;
    // "host:port" of a port-forward connection; empty for the other kinds.
    QString portForward = QString();
};

inline QJsonObject clientRecord(const ClientFields &f)
{
    return QJsonObject{{"id", f.id},
                       {"authorized", f.authorized},
                       {"is_file_transfer", f.fileTransfer},
                       {"port_forward", f.portForward},
                       {"name", f.name},
                       {"peer_id", f.peerId},
                       {"keyboard", true},
                       {"clipboard", true},
                       {"audio", true},
                       {"file", true},
                       {"restart", true},
                       {"recording", true},
                       {"block_input", false},
                       {"disconnected", false},
                       {"from_switch", false},
                       {"in_voice_call", false},
                       {"incoming_voice_call", false}};
}

// The record as the compact JSON text the core sends.
inline QString clientRecordText(const ClientFields &f)
{
    return QString::fromUtf8(QJsonDocument(clientRecord(f)).toJson(QJsonDocument::Compact));
}
