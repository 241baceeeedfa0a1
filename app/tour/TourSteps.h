#pragma once
#include <QQuickWindow>
#include <QString>
#include <functional>

namespace dz {
class MeditationCanvas;
class Meditation;
} // namespace dz

namespace dz::tour {

// The walk through the screens, one picture per screen. Each step waits (in
// real time, up to a limit) for the screen to have settled before it shoots.
class Tour {
public:
    Tour(QQuickWindow *window, QString outDir);
    int firstStart();
    int secondStart();
    // The same device with the server out of reach: the quiet line, what is left on the
    // device, and a session that could not load.
    int offlineStart();

private:
    bool waitFor(const std::function<bool()> &ready, double seconds, const char *what);
    void settle(double seconds);
    bool shoot(const QString &name);
    bool picturesShown();
    // The account screens' pictures (AccountTour.cpp).
    void accountWelcome();
    void accountTab();
    // The account tab's progress view, after a counted session.
    void accountProgress();
    MeditationCanvas *openPlayer(const Meditation &meditation);
    void playSessions(const Meditation *guided);

    QQuickWindow *m_window;
    QString m_out;
    int m_failures = 0;
};

} // namespace dz::tour
