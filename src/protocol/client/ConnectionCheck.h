#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace dz {

class IHttpClient;

inline constexpr double CONNECTION_ATTEMPT_SECONDS = 3.0;
inline constexpr int CONNECTION_ATTEMPTS = 3;

// GET base + "/ping", each attempt limited to 3 s, tried again at once after a
// failure, 3 attempts in all. True at the first success, false after the third
// failure; never fails itself. The transfers end early when `context` dies.
QCoro::Task<bool> checkServerConnection(IHttpClient *http, QString baseUrl, QPointer<QObject> context = {});

} // namespace dz
