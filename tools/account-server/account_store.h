#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <mutex>

// The account server's data and the answers of its web API. All of it is kept in one JSON
// file in the data folder, rewritten (atomically) after every change. Passwords of users are
// kept only as salted hashes, access tokens only as hashes.
class AccountStore {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };
    struct Request {
        QString method;
        QString path;
        QHash<QString, QString> query;
        QString bearer; // the token of the "Authorization" header, empty when none
        QByteArray body;
    };

    explicit AccountStore(QString dataFolder);
    bool load(QString *error);

    // Adds the user or sets the password of an existing one.
    void ensureUser(const QString &name, const QString &password, const QString &email = {});
    // Lets a token stand for a user (the demo's simulated external sign-in).
    void addToken(const QString &user, const QString &token);
    // Fills an empty server with demo data around the user: device groups, devices, a
    // personal book with tags, two shared books and a second user.
    void seedDemo(const QString &user);
    // Replaces every piece of data (tests): plain "password" values of users are hashed.
    void replaceData(const QJsonObject &data);
    QJsonObject data() const;
    // The last e-mail code handed out to a user (the server "sends" it by printing it).
    QString lastEmailCode(const QString &user) const;

    Answer handle(const Request &request);

private:
    QJsonObject _data;
    QString _file;
    mutable std::mutex _mutex;
    QHash<QString, QString> _lastEmailCode;

    void save();
    void normalise();
    QString userOfToken(const QString &token) const;
    QString issueToken(const QString &user);
    QJsonObject userPayload(const QString &name) const;
    // 0 none, 1 read, 2 read/write, 3 full control; the owner of a personal book has 3.
    int ruleOf(const QString &guid, const QString &user) const;
    QString personalGuid(const QString &user);

    Answer login(const QJsonObject &body);
    Answer paged(const Request &r, const QJsonArray &all) const;
    Answer abAction(const Request &r, const QString &user);
};
