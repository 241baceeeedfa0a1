#pragma once
#include <QtEndian>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dz {

// A float sample as 16-bit PCM, clipped to full scale.
inline qint16 toPcm16(float v)
{
    return qint16(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

// toPcm16 over a block, as little-endian samples: four at a time where the processor can
// (the same rounding to nearest even, the same clipping).
inline void toPcm16LittleEndian(const float *in, qint16 *out, qint64 count)
{
    qint64 i = 0;
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i), lo), hi), scale);
        const __m128 b = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(in + i + 4), lo), hi), scale);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
#endif
    for (; i < count; ++i)
        out[i] = qToLittleEndian(toPcm16(in[i]));
}

} // namespace dz
