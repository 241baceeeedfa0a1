#pragma once
#include "ImageFetcher.h"
#include "catalogue/model/Background.h"
#include "ui/Picture.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace dz {

class Background;

// One entry of the player's background-music list: the track's name and picture, and an
// outline while it is the music playing. A press asks the player for this music.
class BackgroundMusicEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player screen")
    Q_PROPERTY(QString title READ Title NOTIFY titleChanged)
    Q_PROPERTY(bool selected READ Selected NOTIFY selectedChanged)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageChanged)
    Q_PROPERTY(dz::Picture *picture READ picture CONSTANT)
    Q_PROPERTY(QString backgroundId READ BackgroundId NOTIFY titleChanged)
public:
    explicit BackgroundMusicEntry(QObject *parent = nullptr);
    ~BackgroundMusicEntry() override;

    // title: the localised name of the track.
    void Initialize(Background *background, const QString &title, bool selected, const ImageFetcher &fetchImage);
    void ToggleSelection(bool selected);

    QString Title() const { return m_title; }
    bool Selected() const { return m_selected; }
    bool HasImage() const { return !m_picture.isEmpty(); }
    Picture *picture() { return &m_picture; }
    Background *GetBackground() const { return m_background; }
    QString BackgroundId() const;

    // The entry's button.
    Q_INVOKABLE void Press();

signals:
    void pressed(dz::Background *background);
    void titleChanged();
    void selectedChanged();
    void imageChanged();

private:
    void requestImage(const ImageFetcher &fetchImage);

    QString m_title;
    bool m_selected = false;
    Background *m_background = nullptr;
    Picture m_picture;
};

} // namespace dz
