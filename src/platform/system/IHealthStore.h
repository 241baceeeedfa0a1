#pragma once
#include <QDateTime>
#include <QString>
#include <functional>

namespace dz {

// The device's health store (HealthKit where there is one): whether the app may record
// mindful sessions, the request for that permission, and the recording of one session.
class IHealthStore {
public:
    // HealthKit's authorisation status of a data type.
    enum Status { NotDetermined = 0, SharingDenied = 1, SharingAuthorized = 2 };

    struct Error {
        QString message;
    };

    virtual ~IHealthStore() = default;
    // The status for mindful sessions (HKCategoryTypeIdentifierMindfulSession).
    virtual int MindfulSessionStatus() const = 0;
    // Asks to write mindful sessions; done(success) once the user has answered.
    virtual void RequestMindfulSessionAuthorization(std::function<void(bool)> done) = 0;
    // Records one mindful session; done(success, error) once the store has it.
    virtual void SaveMindfulSession(const QDateTime &start, const QDateTime &end,
                                    std::function<void(bool, Error)> done) = 0;
};

} // namespace dz
