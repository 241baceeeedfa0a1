#pragma once
#include <QString>
#include <optional>

namespace dz {

// Where content files live: the content store's base addresses and the data
// directory under which they are cached. Records form their addresses and cache
// paths from this, so the records need neither the managers nor the data
// directory object.
struct ContentAddresses {
    QString dataDir; // absolute path of the data directory
    QString baseImageUrl; // BASE_IMAGE_URL, ends in "quietfern-images/"
    QString baseAudioUrl; // BASE_AUDIO_URL, ends in "quietfern-audio/"
    QString baseBannerUrl; // BASE_BANNER_URL, ends in "meditation-banners/"
};

namespace content {

// A name taken from the catalogue may only name a file inside its cache folder:
// no path separator, no "..", no NUL, no drive or absolute form, and not empty.
bool isPlainFileName(const QString &name);

// dir / folder / (name + suffix), or nullopt (with an error naming the record)
// when the name from the catalogue could lead out of the folder.
std::optional<QString> cachePath(const ContentAddresses &addresses, const QString &folder, const QString &name,
                                 const QString &suffix, const char *recordKind, const QString &recordId,
                                 const char *what);

} // namespace content
} // namespace dz
