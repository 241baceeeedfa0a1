/*
 * Builds the controls once, in the constructor, and ties them together with plain pointers: each
 * wheel and the reminder's switch know the one ReminderUI, which in turn reads its values from
 * them. A move of a wheel also announces a new time text, which is put together from the wheels on
 * each read. The stored values come in only with shown(); until then the defaults stand. The daily
 * moments switch has no ReminderUI and reports through a signal instead.
 */
#include "ReminderPanel.h"
#include "HourSelector.h"
#include "NotificationManager.h"
#include "ReminderUI.h"
#include "Switch.h"

namespace dz {

namespace {

HourSelector::Design wheel(QString name, QStringList labels, QString key, int defaultIndex, bool toggleRoll)
{
    HourSelector::Design d;
    d.accessibleName = std::move(name);
    d.labels = std::move(labels);
    d.prefsVariable = std::move(key);
    d.defaultIndex = defaultIndex;
    d.itemHeight = ReminderPanel::ROW_HEIGHT;
    // 40 * 7 = 280 high. With 120 of padding above it, item 0 lies from 120 to 160, which is the
    // fourth row.
    d.viewHeight = ReminderPanel::ROW_HEIGHT * ReminderPanel::VISIBLE_ROWS;
    // Three rows of padding let the first and the last item reach the selection row.
    d.topPadding = 3 * ReminderPanel::ROW_HEIGHT;
    d.bottomPadding = 3 * ReminderPanel::ROW_HEIGHT;
    d.toggleRoll = toggleRoll;
    // Two items toggled by the hour wheel: shown as they are, not round a wheel.
    d.wraps = !toggleRoll;
    return d;
}

} // namespace

ReminderPanel::ReminderPanel(const dz::Platform &platform, QObject *parent) : UiElement(parent)
{
    // "12" comes first so that an index is the hour modulo 12: index 0 is 12 o'clock, index 8 is
    // 8. ReminderUI::apply calculates with the index and relies on this order.
    QStringList hours{QStringLiteral("12")};
    for (int h = 1; h < 12; ++h)
        hours.append(QString::number(h));
    QStringList minutes;
    for (int m = 0; m < 60; ++m)
        minutes.append(QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')));

    m_reminder = new ReminderUI(platform, this);
    m_switch = new Switch(platform, this);
    m_dailyMoments = new Switch(platform, this);
    // Its own key, set before shown() first reads it; with the default key both switches would
    // share one stored state.
    m_dailyMoments->PreferenceVariable = NotificationManager::PREFS_DAILY_MOMENTS;
    m_dailyMoments->DefaultOn = true;
    connect(m_dailyMoments, &Switch::toggled, this, &ReminderPanel::dailyMomentsChanged);
    m_hour =
        new HourSelector(platform, wheel(QStringLiteral("Hour"), hours, PREFS_HOUR, DEFAULT_HOUR_INDEX, false), this);
    m_minutes = new HourSelector(
        platform, wheel(QStringLiteral("Minutes"), minutes, PREFS_MINUTES, DEFAULT_MINUTE_INDEX, false), this);
    m_halfDay =
        new HourSelector(platform,
                         wheel(QStringLiteral("Morning or afternoon"), {QStringLiteral("AM"), QStringLiteral("PM")},
                               PREFS_HALF_DAY, DEFAULT_HALF_DAY_INDEX, true),
                         this);

    m_minutes->RollSelector = m_hour;
    m_hour->RollSelector = m_halfDay;

    m_reminder->Hour = m_hour;
    m_reminder->Minutes = m_minutes;
    m_reminder->AMPM = m_halfDay;
    m_reminder->OnOffSwitch = m_switch;
    m_switch->reminderUI = m_reminder;
    for (HourSelector *w : {m_hour, m_minutes, m_halfDay}) {
        w->reminderUI = m_reminder;
        connect(w, &HourSelector::positionChanged, this, &ReminderPanel::timeTextChanged);
    }
    // The wheels start where their default puts them until they are shown.
    m_hour->SetItemIndex(DEFAULT_HOUR_INDEX);
    m_minutes->SetItemIndex(DEFAULT_MINUTE_INDEX);
    m_halfDay->SetItemIndex(DEFAULT_HALF_DAY_INDEX);
}

// Index 1 alone means PM, the same test that ReminderUI::apply makes, so the text and the
// scheduled time agree.
QString ReminderPanel::timeText() const
{
    return QStringLiteral("%1:%2 %3")
        .arg(m_hour->currentLabel(), m_minutes->currentLabel(),
             m_halfDay->GetItemIndex() == 1 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

void ReminderPanel::shown()
{
    m_switch->shown();
    m_dailyMoments->shown();
    m_hour->shown();
    m_minutes->shown();
    m_halfDay->shown();
}

} // namespace dz
