/*
 * Builds a picture holder that either owns its image or only points to one, and empties it again.
 */
#include "Texture.h"

namespace dz {

Texture Texture::owned(QImage image)
{
    Texture t;
    t.m_owned = std::make_unique<QImage>(std::move(image));
    return t;
}

Texture Texture::shared(const QImage *placeholder)
{
    Texture t;
    t.m_shared = placeholder;
    return t;
}

void Texture::release()
{
    m_owned.reset();
    m_shared = nullptr;
}

} // namespace dz
