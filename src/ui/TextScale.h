#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QFont;

namespace dz {

// How much larger than designed the text is drawn: the application font (the system's text
// size, as the desktop hands it to Qt) over the size the screens were laid out for. The theme
// multiplies every text size by it; the typeface stays the theme's own.
class TextScale : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double factor READ factor NOTIFY factorChanged)
public:
    // The screens were laid out for the usual desktop default: 9 points at 96 dots an inch.
    static constexpr double DesignPixelSize = 12.0;
    static constexpr double MinimumFactor = 0.75;
    static constexpr double MaximumFactor = 2.0;

    explicit TextScale(QObject *parent = nullptr);

    double factor() const { return m_factor; }
    // The factor for a font: its size in logical pixels (points converted at the screen's
    // logical resolution) over the design size, kept within a range the screens still hold.
    static double factorFor(const QFont &font, double logicalDpi);

signals:
    void factorChanged();

private:
    void update();
    double m_factor = 1.0;
};

} // namespace dz
