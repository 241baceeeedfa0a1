/*
 * Holds visibility and opacity, signalling only when a value really changes.
 */
#include "UiElement.h"

namespace dz {

UiElement::UiElement(QObject *parent) : QObject(parent)
{ }
UiElement::~UiElement() = default;

void UiElement::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
    // The hook runs after the signal, so directly connected listeners react first.
    if (visible)
        onShown();
    else
        onHidden();
}

void UiElement::setOpacity(double opacity)
{
    if (m_opacity == opacity)
        return;
    m_opacity = opacity;
    emit opacityChanged();
}

} // namespace dz
