#pragma once
#include "ui/UiElement.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;

// The user's progress at any time: the statistics the completion screen ends on, and a
// calendar of one month with the days meditated and the month's minutes from the device's
// session history. Each showing opens on the current month.
class ProgressPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account tab")
    Q_PROPERTY(int dayStreak READ dayStreak NOTIFY statisticsChanged)
    Q_PROPERTY(int longestStreak READ longestStreak NOTIFY statisticsChanged)
    Q_PROPERTY(int sessions READ sessions NOTIFY statisticsChanged)
    Q_PROPERTY(int mindfulMinutes READ mindfulMinutes NOTIFY statisticsChanged)
    Q_PROPERTY(int year READ year NOTIFY monthChanged)
    Q_PROPERTY(int month READ month NOTIFY monthChanged)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(int daysInMonth READ daysInMonth NOTIFY monthChanged)
    Q_PROPERTY(int leadingBlanks READ leadingBlanks NOTIFY monthChanged)
    Q_PROPERTY(QStringList weekdayLabels READ weekdayLabels CONSTANT)
    Q_PROPERTY(QList<int> dayMinutes READ dayMinutes NOTIFY monthChanged)
    Q_PROPERTY(QList<bool> dayMeditated READ dayMeditated NOTIFY monthChanged)
    Q_PROPERTY(int todayInMonth READ todayInMonth NOTIFY monthChanged)
    Q_PROPERTY(QStringList dayDescriptions READ dayDescriptions NOTIFY monthChanged)
    Q_PROPERTY(int monthMinutes READ monthMinutes NOTIFY monthChanged)
    Q_PROPERTY(int daysMeditatedInMonth READ daysMeditatedInMonth NOTIFY monthChanged)
    Q_PROPERTY(QString monthSummary READ monthSummary NOTIFY monthChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY monthChanged)
public:
    explicit ProgressPanel(AuthenticationManager &auth, QObject *parent = nullptr);

    // A streak whose last day is before yesterday is over: it shows as 0 until the next
    // session starts a new one (the stored record keeps its figure until then).
    int dayStreak() const;
    int longestStreak() const;
    int sessions() const;
    int mindfulMinutes() const;

    int year() const { return m_month.year(); }
    int month() const { return m_month.month(); }
    QString monthTitle() const;
    int daysInMonth() const { return m_month.daysInMonth(); }
    // Empty cells before the 1st in a week that starts on Monday.
    int leadingBlanks() const { return m_month.dayOfWeek() - 1; }
    QStringList weekdayLabels() const;
    QList<int> dayMinutes() const { return m_dayMinutes; }
    QList<bool> dayMeditated() const { return m_dayMeditated; }
    // Today's day of the month while the current month is shown, else 0.
    int todayInMonth() const;
    int monthMinutes() const;
    int daysMeditatedInMonth() const;
    QString monthSummary() const;
    bool canGoNext() const;

    // What a reader of the screen hears for one day of the shown month, and for each.
    QString dayDescription(int day) const;
    QStringList dayDescriptions() const;
    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    // The back button or Escape: the tab shows its menu again.
    Q_INVOKABLE void back() { emit backRequested(); }

signals:
    void statisticsChanged();
    void monthChanged();
    void backRequested();

protected:
    void onShown() override;

private:
    void showMonth(QDate firstOfMonth);
    void refreshMonth();

    AuthenticationManager &m_auth;
    QDate m_month;
    QList<int> m_dayMinutes;
    QList<bool> m_dayMeditated;
};

} // namespace dz
