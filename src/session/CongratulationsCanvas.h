#pragma once
#include "ImageFetcher.h"
#include "account/model/Achievements.h"
namespace dz {
class Steps;
}
#include "ui/Picture.h"
#include "ui/UiElement.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dz {

class AuthenticationManager;
class DataManager;
class FrameLoop;
class Meditation;

// The screen after a session that played to its end: the meditation's picture and name, and
// four statistics that first show their earlier values and then, one after the other, bounce
// to their new ones (the minutes count up).
class CongratulationsCanvas : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_PROPERTY(QString dayStreaks READ DayStreaks NOTIFY textsChanged)
    Q_PROPERTY(QString longestStreaks READ LongestStreaks NOTIFY textsChanged)
    Q_PROPERTY(QString totalSessions READ TotalSessions NOTIFY textsChanged)
    Q_PROPERTY(QString mindfulMinutes READ MindfulMinutes NOTIFY textsChanged)
    Q_PROPERTY(QString meditationTitle READ MeditationTitle NOTIFY textsChanged)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageChanged)
    Q_PROPERTY(dz::Picture *picture READ picture CONSTANT)
    Q_PROPERTY(bool animationsDone READ AnimationsDone NOTIFY animationsDoneChanged)
public:
    static constexpr qint64 MINUTES_IN_DAY = 1440;
    // Names of the four statistics, as their animators are called in the screen design.
    static inline const QString DayStreakAnimator = QStringLiteral("DayStreakAnimator");
    static inline const QString LongestStreaksAnimator = QStringLiteral("LongestStreaksAnimator");
    static inline const QString TotalSessionsAnimator = QStringLiteral("TotalSessionsAnimator");
    static inline const QString MindfulMinutesAnimator = QStringLiteral("MindfulMintuesAnimator");

    CongratulationsCanvas(FrameLoop *frames, DataManager *data, AuthenticationManager *account, ImageFetcher fetchImage,
                          QObject *parent = nullptr);
    ~CongratulationsCanvas() override;

    // 0 gives 0m, 65 gives 1h 5m, 1500 gives 1d 1h 0m.
    static QString CreateDayHourMinuteString(qint64 minutes);
    // "1 day", "0 day", "5 days".
    static QString LongestStreakText(qint32 days);

    // Yields once the meditation's picture (the placeholder at worst) is in place.
    QCoro::Task<> Initialize(const Meditation &meditation);
    void StartAnimations();

    // The close button: the screen manager removes the screen.
    Q_INVOKABLE void CloseButton() { emit closeRequested(); }
    // Any other key the screen gets; Escape and Enter close it.
    Q_INVOKABLE bool KeyPressed(int key);

    QString DayStreaks() const { return m_dayStreaks; }
    QString LongestStreaks() const { return m_longestStreaks; }
    QString TotalSessions() const { return m_totalSessions; }
    QString MindfulMinutes() const { return m_mindfulMinutes; }
    QString MeditationTitle() const { return m_title; }
    bool HasImage() const { return !m_picture.isEmpty(); }
    Picture *picture() { return &m_picture; }
    const dz::Achievements &Achievements() const { return m_achievements; }
    bool AnimationsDone() const { return m_animationsDone; }

signals:
    // The "Bounce" trigger of one statistic's animator.
    void bounce(const QString &animator);
    void closeRequested();
    void textsChanged();
    void imageChanged();
    void animationsDoneChanged();

private:
    Steps animate();
    void setText(QString &field, const QString &text);

    FrameLoop *m_frames;
    DataManager *m_data;
    AuthenticationManager *m_account;
    ImageFetcher m_fetchImage;
    dz::Achievements m_achievements;
    QString m_dayStreaks, m_longestStreaks, m_totalSessions, m_mindfulMinutes, m_title;
    Picture m_picture;
    bool m_animationsDone = false;
};

} // namespace dz
