#pragma once
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace dz {

// A float sample as 16-bit PCM, clipped to full scale.
inline qint16 toPcm16(float v)
{
    return qint16(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

} // namespace dz
