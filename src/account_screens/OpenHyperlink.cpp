/*
 * Passes a tapped link to the URL opener; an empty link or a null opener makes the tap do nothing.
 */
#include "OpenHyperlink.h"

#include "platform/system/IUrlOpener.h"

#include <QUrl>

namespace dz {

OpenHyperlink::OpenHyperlink(IUrlOpener *urls, QObject *parent) : QObject(parent), m_urls(urls)
{ }

void OpenHyperlink::click(const QString &linkUnderPointer)
{
    if (linkUnderPointer.isEmpty() || !m_urls)
        return;
    m_urls->openUrl(QUrl(linkUnderPointer));
}

} // namespace dz
