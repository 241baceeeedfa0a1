#pragma once
#include <QImage>
#include <memory>

namespace dz {

// A picture handed to the widget that shows it. An owned picture is freed by its holder
// (release() or destruction); the shared placeholder is only referred to and never freed.
class Texture {
public:
    Texture() = default;
    static Texture owned(QImage image);
    static Texture shared(const QImage *placeholder);

    Texture(Texture &&) noexcept = default;
    Texture &operator=(Texture &&) noexcept = default;
    Texture(const Texture &) = delete;
    Texture &operator=(const Texture &) = delete;

    // The picture, or nullptr once released (or when no placeholder was configured).
    const QImage *image() const { return m_owned ? m_owned.get() : m_shared; }
    bool isPlaceholder() const { return !m_owned && m_shared; }
    bool isNull() const { return image() == nullptr; }
    // Frees an owned picture; drops the reference to the placeholder without freeing it.
    void release();

private:
    std::unique_ptr<QImage> m_owned;
    const QImage *m_shared = nullptr;
};

} // namespace dz
