#pragma once
#include "media/Texture.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace dz {

// (address, cache path) to one picture, never an error: the image cache of the run.
using ImageFetcher = std::function<QCoro::Task<Texture>(QString url, QString cachePath)>;

} // namespace dz
