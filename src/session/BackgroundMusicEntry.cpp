/*
 * Backs one row of the music list: it keeps a title, a picture and a pointer to a Background it
 * never deletes, and turns a press into a signal. Initialize sets the text and selection at once,
 * then requestImage starts a fetch that finishes later on its own.
 */
#include "BackgroundMusicEntry.h"
#include "SessionLog.h"

#include "catalogue/model/Background.h"

#include <QPointer>

namespace dz {

BackgroundMusicEntry::BackgroundMusicEntry(QObject *parent) : QObject(parent)
{ }

BackgroundMusicEntry::~BackgroundMusicEntry()
{
    m_picture.free();
}

void BackgroundMusicEntry::Initialize(Background *background, const QString &title, bool selected,
                                      const ImageFetcher &fetchImage)
{
    // Set before titleChanged goes out, because that signal also announces backgroundId, which is
    // read from this pointer.
    m_background = background;
    m_title = title;
    emit titleChanged();
    ToggleSelection(selected);
    requestImage(fetchImage);
}

// The coroutine gets everything as parameters, which live in its frame; lambda captures would die
// with the temporary lambda at the first suspension.
void BackgroundMusicEntry::requestImage(const ImageFetcher &fetchImage)
{
    if (!m_background || !fetchImage)
        return;
    // The request ends with a picture (the placeholder at worst); an entry gone by then drops it.
    [](QPointer<BackgroundMusicEntry> self, ImageFetcher fetch, QString url, QString path) -> QCoro::Task<> {
        try {
            QCoro::Task<Texture> request = fetch(url, path);
            Texture image = co_await std::move(request);
            if (!self)
                co_return; // the picture is freed with the local
            if (image.isPlaceholder())
                self->m_picture.showShared(image.image());
            else if (image.image())
                self->m_picture.showOwned(*image.image());
            // A Texture frees its picture at the end of its scope, so it must let go once
            // m_picture shows the image.
            image.release();
            emit self->imageChanged();
        } catch (const std::exception &e) {
            qCCritical(lcSession) << "background music picture:" << e.what();
        }
    }(this, fetchImage, m_background->ImageUrl(), m_background->CachedImagePath());
}

void BackgroundMusicEntry::ToggleSelection(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    emit selectedChanged();
}

QString BackgroundMusicEntry::BackgroundId() const
{
    return m_background ? m_background->id : QString();
}

void BackgroundMusicEntry::Press()
{
    if (m_background)
        emit pressed(m_background);
}

} // namespace dz
