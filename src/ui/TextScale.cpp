#include "TextScale.h"
#include "UiLog.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace dz {

TextScale::TextScale(QObject *parent) : QObject(parent)
{
    update();
    qCInfo(lcUi) << "text at" << m_factor << "times its design size, for the application font"
                 << QGuiApplication::font().toString();
    // A new application font comes with the application's own signal as well as its event:
    // the signal alone is heard here, without a filter on the whole application that would
    // see every event of the process (each timer and queued call among them).
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        connect(app, &QGuiApplication::fontChanged, this, &TextScale::update);
        QT_WARNING_POP
    }
}

double TextScale::factorFor(const QFont &font, double logicalDpi)
{
    double pixels = font.pixelSize();
    if (pixels <= 0 && font.pointSizeF() > 0)
        pixels = font.pointSizeF() * (logicalDpi > 0 ? logicalDpi : 96.0) / 72.0;
    if (pixels <= 0)
        return 1.0;
    return std::clamp(pixels / DesignPixelSize, MinimumFactor, MaximumFactor);
}

void TextScale::update()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double factor = factorFor(QGuiApplication::font(), screen ? screen->logicalDotsPerInchY() : 96.0);
    if (factor == m_factor)
        return;
    m_factor = factor;
    emit factorChanged();
}

} // namespace dz
