#pragma once
#include <QObject>

namespace dz {

// The download toggle shown with a slot: its icon says whether the track is kept on the device,
// and its check mark whether the kept file is already there. The screen design supplies the
// two icon fonts and the check mark; this back end only says which to show.
class DownloadTrackButton : public QObject {
    Q_OBJECT
    // True: the icon uses DownloadFont; false: NoDownloadFont.
    Q_PROPERTY(bool UsesDownloadFont READ UsesDownloadFont NOTIFY stateChanged)
    Q_PROPERTY(bool DownloadedCheckMarkVisible READ DownloadedCheckMarkVisible NOTIFY stateChanged)
public:
    explicit DownloadTrackButton(QObject *parent = nullptr);

    void ChangeState(bool shouldDownload, bool isDownloaded);

    bool UsesDownloadFont() const { return m_usesDownloadFont; }
    bool DownloadedCheckMarkVisible() const { return m_checkMarkVisible; }

    // The DownloadButton was pressed.
    Q_INVOKABLE void Press() { emit pressed(); }

signals:
    void pressed();
    void stateChanged();

private:
    bool m_usesDownloadFont = false;
    bool m_checkMarkVisible = false;
};

} // namespace dz
