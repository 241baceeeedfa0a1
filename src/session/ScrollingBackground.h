#pragma once
#include "ImageFetcher.h"
#include "core/FrameLoop.h"
#include "media/Texture.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace dz {

class Meditation;

// The meditation's background picture behind the player, panning from its right end to its
// left end in scrollTime seconds of real time, then starting again from the right; pauses of
// the session do not stop it.
class ScrollingBackground : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player screen")
    // 1 at the right end, 0 at the left end (the scroll view's normalised position).
    Q_PROPERTY(double scrollPosition READ ScrollPosition NOTIFY scrollPositionChanged)
    // Width over height of the picture; the fitter keeps the image element at this ratio.
    Q_PROPERTY(double aspectRatio READ AspectRatio NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ HasImage NOTIFY imageChanged)
    Q_PROPERTY(double scrollTime READ ScrollTime WRITE SetScrollTime NOTIFY scrollTimeChanged)
public:
    ScrollingBackground(FrameLoop *frames, ImageFetcher fetchImage, QObject *parent = nullptr);
    ~ScrollingBackground() override;

    // Yields once the picture (the placeholder at worst) is in place and panning.
    QCoro::Task<> Initialize(const Meditation &meditation);
    // Ends the panning and frees the picture.
    void Hide();

    double ScrollPosition() const { return m_position; }
    double AspectRatio() const { return m_ratio; }
    bool HasImage() const { return !m_image.isNull(); }
    const Texture &Image() const { return m_image; }
    double ScrollTime() const { return m_scrollTime; }
    void SetScrollTime(double seconds);
    bool Scrolling() const { return m_scrollStream.active(); }

signals:
    void scrollPositionChanged();
    void imageChanged();
    void scrollTimeChanged();

private:
    void setUpScroller();
    void scroll();
    void setPosition(double position);

    FrameLoop *m_frames;
    ImageFetcher m_fetchImage;
    Texture m_image;
    double m_ratio = 1.0;
    double m_position = 1.0;
    double m_scrollTime = 60.0;
    double m_startTime = 0.0;
    FrameLoop::Hold m_scrollStream;
    QMetaObject::Connection m_scrollConnection;
};

} // namespace dz
