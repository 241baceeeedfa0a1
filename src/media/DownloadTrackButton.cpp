/*
 * Derives the toggle's two display flags from the track's state and signals only real changes.
 */
#include "DownloadTrackButton.h"

namespace dz {

DownloadTrackButton::DownloadTrackButton(QObject *parent) : QObject(parent)
{ }

void DownloadTrackButton::ChangeState(bool shouldDownload, bool isDownloaded)
{
    // A downloaded but unwanted file shows no check mark.
    const bool checkMark = shouldDownload && isDownloaded;
    if (m_usesDownloadFont == shouldDownload && m_checkMarkVisible == checkMark)
        return;
    m_usesDownloadFont = shouldDownload;
    m_checkMarkVisible = checkMark;
    emit stateChanged();
}

} // namespace dz
