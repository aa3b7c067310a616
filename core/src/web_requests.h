#pragma once

#include <QString>
#include <optional>

namespace tvcore::web {

// Web requests that the core carries out for the interface. The interface ties its polls to
// a request only by the URL text, so requests to one URL are queued: each poll sees the
// oldest unanswered request of that URL, and each answer is handed out exactly once, in the
// order the requests were started. The request is carried out on the core's network thread:
// the caller only queues it.
void start(const QString &url, const QString &method, const std::optional<QString> &body, const QString &headerJson);
// " " while the oldest request of the URL runs; nothing when it failed or none is known;
// else the JSON answer {"status_code", "headers", "body"}, which is then forgotten.
std::optional<QString> status(const QString &url);

} // namespace tvcore::web
