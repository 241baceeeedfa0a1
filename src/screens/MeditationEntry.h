#pragma once
#include "core/StepsFwd.h"
#include "ui/UiElement.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace dz {

class DataManager;
class Meditation;
class OnScreenWatch;
class Picture;
struct ScreenServices;

// One meditation wherever meditations are listed (home rows, grids, the
// new-sessions screen): name, length, the "new" badge, the "on this device" mark and
// the picture, which is loaded only while the entry is on screen and freed when it
// leaves. A tap opens the description.
class MeditationEntry : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its row or grid")
    Q_MOC_INCLUDE("ui/Picture.h")
    Q_MOC_INCLUDE("ui/OnScreenWatch.h")
    Q_PROPERTY(QString title READ title NOTIFY filled)
    Q_PROPERTY(QString timeAmount READ timeAmount NOTIFY filled)
    Q_PROPERTY(bool timeAreaVisible READ timeAreaVisible NOTIFY timeAreaVisibleChanged)
    Q_PROPERTY(bool newBadge READ newBadge NOTIFY filled)
    // Its audio is on the device, so it plays with no network.
    Q_PROPERTY(bool onDevice READ onDevice NOTIFY onDeviceChanged)
    Q_PROPERTY(QString meditationId READ meditationId NOTIFY filled)
    Q_PROPERTY(dz::Picture *image READ image CONSTANT)
    Q_PROPERTY(dz::Picture *bottomImage READ bottomImage CONSTANT)
    Q_PROPERTY(dz::UiElement *fadeInCanvas READ fadeInCanvas CONSTANT)
    Q_PROPERTY(dz::OnScreenWatch *watch READ watch CONSTANT)
public:
    static constexpr float FADE_IN_SECONDS = 0.15f;
    static constexpr qint64 NEW_BADGE_SECONDS = 2419200; // 28 days
    static constexpr int PICTURE_RUNS = 3;

    MeditationEntry(const ScreenServices &services, DataManager &data, QObject *parent = nullptr);
    ~MeditationEntry() override;

    // Fills the entry; returns at once, the rest runs as a step sequence.
    void Initialize(const Meditation &meditation, bool useMainCamera);
    void Refresh();
    // Looks at the device again for the "on this device" mark (a session or a download may
    // have added or deleted the file).
    void RefreshOnDevice();
    Q_INVOKABLE void tap();

    QString title() const { return m_title; }
    QString timeAmount() const { return m_timeAmount; }
    bool timeAreaVisible() const { return m_timeAreaVisible; }
    bool newBadge() const { return m_newBadge; }
    bool onDevice() const { return m_onDevice; }
    QString meditationId() const;
    Picture *image() const { return m_image; }
    Picture *bottomImage() const { return m_bottomImage; }
    UiElement *fadeInCanvas() const { return m_fadeInCanvas; }
    OnScreenWatch *watch() const { return m_watch; }
    const Meditation *meditation() const { return m_meditation; }
    bool LoadingImage() const { return m_loadingImage; }
    bool UseMainCamera() const { return m_useMainCamera; }
    // Whether the entry took itself out (offline, files missing).
    bool removedItself() const { return m_removedItself; }

signals:
    // The user asked for a meditation's description.
    void descriptionRequested(const QString &meditationId);
    void filled();
    void timeAreaVisibleChanged();
    void onDeviceChanged();
    // Every run of the picture chain failed.
    void pictureFailed();

protected:
    void onShown() override;
    void onHidden() override;

private:
    Steps initialize(const Meditation *meditation, bool useMainCamera);
    void evaluate();
    Steps loadPicture();
    void freePictures();
    void removeSelf();

    const ScreenServices &m_services;
    DataManager &m_data;
    const Meditation *m_meditation = nullptr;
    Picture *m_image;
    Picture *m_bottomImage;
    UiElement *m_fadeInCanvas;
    OnScreenWatch *m_watch;
    QString m_title;
    QString m_timeAmount;
    bool m_timeAreaVisible = false;
    bool m_newBadge = false;
    bool m_onDevice = false;
    bool m_loadingImage = false;
    bool m_useMainCamera = false;
    bool m_watching = false;
    bool m_removedItself = false;
};

} // namespace dz
