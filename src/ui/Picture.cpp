/*
 * Switches between an owned image and a borrowed one, of which at most one is set, and raises the
 * revision before signalling the change.
 */
#include "Picture.h"

namespace dz {

Picture::Picture(QObject *parent) : QObject(parent)
{ }
Picture::~Picture() = default;

void Picture::showOwned(QImage image)
{
    m_owned = std::make_unique<QImage>(std::move(image));
    m_shared = nullptr;
    touch();
}

void Picture::showShared(const QImage *placeholder)
{
    m_owned.reset();
    m_shared = placeholder;
    touch();
}

void Picture::free()
{
    if (!m_owned && !m_shared)
        return;
    m_owned.reset();
    m_shared = nullptr;
    touch();
}

void Picture::touch()
{
    ++m_revision;
    emit changed();
}

void Picture::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
}

void Picture::setAlpha(double alpha)
{
    // Changes a copy, so that setColor can compare it with the current colour and stay silent if
    // nothing changed.
    QColor c = m_color;
    c.setAlphaF(float(alpha));
    setColor(c);
}

} // namespace dz
