#pragma once
#include "ImageFetcher.h"
#include "core/FrameLoop.h"
#include "ui/Picture.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace dz {

class ITaskRunner;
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
    Q_PROPERTY(dz::Picture *picture READ picture CONSTANT)
    // The picture shrunk to a few pixels: stretched, it is the frosted glass behind a panel.
    Q_PROPERTY(dz::Picture *blurPicture READ blurPicture CONSTANT)
    Q_PROPERTY(double scrollTime READ ScrollTime WRITE SetScrollTime NOTIFY scrollTimeChanged)
    // How far the picture travels from one end to the other, in the view's pixels, when the
    // view moves it in whole pixels. Known, the pan asks for a frame only when the picture is
    // due to move by one, and scrollPosition changes only then; unknown (0), it steps every
    // frame.
    Q_PROPERTY(double panPixels READ PanPixels WRITE SetPanPixels NOTIFY panPixelsChanged)
public:
    // The shortest wait between two frames the pan asks for.
    static constexpr double FRAME_SECONDS = 1.0 / 60.0;

    // tasks: where the frosted copy is made; none makes none.
    ScrollingBackground(FrameLoop *frames, ImageFetcher fetchImage, ITaskRunner *tasks = nullptr,
                        QObject *parent = nullptr);
    ~ScrollingBackground() override;

    // Yields once the picture (the placeholder at worst) is in place and panning.
    QCoro::Task<> Initialize(const Meditation &meditation);
    // Ends the panning and frees the picture.
    void Hide();

    double ScrollPosition() const { return m_position; }
    double AspectRatio() const { return m_ratio; }
    bool HasImage() const { return !m_picture.isEmpty(); }
    Picture *picture() { return &m_picture; }
    Picture *blurPicture() { return &m_blurPicture; }
    double ScrollTime() const { return m_scrollTime; }
    void SetScrollTime(double seconds);
    bool Scrolling() const { return m_panning; }
    double PanPixels() const { return m_panPixels; }
    void SetPanPixels(double pixels);

signals:
    void scrollPositionChanged();
    void imageChanged();
    void scrollTimeChanged();
    void panPixelsChanged();

private:
    void setUpScroller();
    void scroll();
    void setPosition(double position);
    // Per frame while panning at every frame; by alarm when the pixel steps are known.
    void driveBy(bool everyFrame);
    // When the whole-pixel offset next differs from the one shown now.
    double nextPixelDue(double now) const;

    FrameLoop *m_frames;
    ImageFetcher m_fetchImage;
    ITaskRunner *m_tasks;
    Picture m_picture;
    Picture m_blurPicture;
    double m_ratio = 1.0;
    double m_position = 1.0;
    double m_scrollTime = 60.0;
    double m_startTime = 0.0;
    double m_panPixels = 0.0;
    bool m_panning = false;
    FrameLoop::Hold m_scrollStream;
    FrameLoop::Alarm m_nextPixel;
    QMetaObject::Connection m_scrollConnection;
};

} // namespace dz
