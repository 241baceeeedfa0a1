/*
 * Gives each clip a ClipDecoder of its own, made with this decoder's options, and passes the idle
 * wait to ClipDecoder. standard() builds one shared instance on first use.
 */
#include "audio/Mpg123AudioDecoder.h"
#include "audio/ClipDecoder.h"

namespace dz {

std::shared_ptr<IClipDecoder> Mpg123AudioDecoder::createClipDecoder(std::shared_ptr<ClipData> data, AudioClip *clip)
{
    return std::make_shared<ClipDecoder>(std::move(data), clip, m_options);
}

bool Mpg123AudioDecoder::waitForIdle(int timeoutMs)
{
    return ClipDecoder::waitForIdle(timeoutMs);
}

Mpg123AudioDecoder &Mpg123AudioDecoder::standard()
{
    static Mpg123AudioDecoder decoder;
    return decoder;
}

} // namespace dz
