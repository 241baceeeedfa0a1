#pragma once
#include "core/StepsFwd.h"
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

class DataManager;
class Meditation;
class Picture;
struct ScreenServices;

// A meditation's detail page inside the navigation screen: the banner with its
// blurred strip and backdrop, name, description, length line, play and back.
class DescriptionPanel : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigation screen")
    Q_MOC_INCLUDE("ui/Picture.h")
    Q_PROPERTY(dz::Picture *bannerImage READ bannerImage CONSTANT)
    Q_PROPERTY(dz::Picture *blurImage READ blurImage CONSTANT)
    Q_PROPERTY(dz::Picture *bottomImage READ bottomImage CONSTANT)
    Q_PROPERTY(dz::UiElement *blurGroup READ blurGroup CONSTANT)
    Q_PROPERTY(dz::UiElement *bottomGroup READ bottomGroup CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY filled)
    Q_PROPERTY(QString description READ description NOTIFY filled)
    Q_PROPERTY(QString minutes READ minutes NOTIFY filled)
    Q_PROPERTY(QString playText READ playText NOTIFY filled)
    // The "keep on this device" toggle: its mark, the download on its way, and its outcome.
    Q_PROPERTY(bool keepAvailable READ keepAvailable NOTIFY filled)
    Q_PROPERTY(bool kept READ kept NOTIFY keepChanged)
    Q_PROPERTY(bool onDevice READ onDevice NOTIFY keepChanged)
    Q_PROPERTY(bool keepDownloading READ keepDownloading NOTIFY keepChanged)
    Q_PROPERTY(double keepProgress READ keepProgress NOTIFY keepChanged)
    Q_PROPERTY(bool keepFailed READ keepFailed NOTIFY keepChanged)
    Q_PROPERTY(QString keepText READ keepText NOTIFY keepChanged)
public:
    static constexpr float FADE_SECONDS = 0.5f;

    DescriptionPanel(const ScreenServices &services, DataManager &data, QObject *parent = nullptr);

    // The catalogue's own record, kept or dropped from the device by the keep toggle.
    void Initialize(Meditation &meditation);
    Q_INVOKABLE void back();
    Q_INVOKABLE void play();
    // Marks the meditation for the device (its voice downloads in the background) or takes
    // the mark off (its file goes unless a session plays it).
    Q_INVOKABLE void toggleKeep();

    Picture *bannerImage() const { return m_banner; }
    Picture *blurImage() const { return m_blur; }
    Picture *bottomImage() const { return m_bottom; }
    UiElement *blurGroup() const { return m_blurGroup; }
    UiElement *bottomGroup() const { return m_bottomGroup; }
    QString title() const { return m_title; }
    QString description() const { return m_description; }
    QString minutes() const { return m_minutes; }
    QString playText() const { return m_playText; }
    const Meditation *meditation() const { return m_meditation; }
    bool keepAvailable() const;
    bool kept() const;
    bool onDevice() const;
    bool keepDownloading() const;
    double keepProgress() const;
    bool keepFailed() const;
    QString keepText() const;

    // The length line of a meditation as this panel shows it.
    static QString MinutesText(const Meditation &meditation);

signals:
    // The user asked to play the meditation shown, or to go back.
    void playRequested(const QString &meditationId);
    void closeRequested();
    void filled();
    // The banner chain ended early (a picture too small for the strip).
    void bannerFailed();
    void keepChanged();

protected:
    void onHidden() override;

private:
    Meditation *liveMeditation() const;
    Steps loadBanner(const Meditation *meditation, int generation);
    Steps keepPictures(const Meditation *meditation);

    const ScreenServices &m_services;
    DataManager &m_data;
    Meditation *m_meditation = nullptr;
    Picture *m_banner;
    Picture *m_blur;
    Picture *m_bottom;
    UiElement *m_blurGroup;
    UiElement *m_bottomGroup;
    QString m_title, m_description, m_minutes, m_playText;
    int m_generation = 0;
};

} // namespace dz
