#pragma once
#include "TestPlatform.h"
#include "catalogue/DataManager.h"

#include <QStringList>
#include <functional>
#include <memory>

// A test platform whose catalogue manager is ready (read from a stored catalogue
// with the given notification texts, no server) at a fixed local time.
class RemindersFixture {
public:
    explicit RemindersFixture(const QStringList &texts, const QString &isoLocal = QStringLiteral("2027-01-10T09:30:00"),
                              const QByteArray &zone = "UTC");
    ~RemindersFixture();

    // Day number of a local date-time string in the fixture's zone, as UTC seconds / 86400.
    static qint32 dayOf(const QDateTime &utc) { return qint32(utc.toSecsSinceEpoch() / 86400); }

    // What a notification manager is given as its catalogue: this fixture's.
    std::function<dz::DataManager *()> catalogue()
    {
        return [this] { return data.get(); };
    }

    TestPlatform tp;
    std::unique_ptr<dz::DataManager> data;
};
