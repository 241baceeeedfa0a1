#include "TextScale.h"
#include "UiLog.h"

#include <QEvent>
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
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool TextScale::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange)
        update();
    return QObject::eventFilter(watched, event);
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
