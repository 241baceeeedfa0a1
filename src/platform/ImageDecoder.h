#pragma once
#include "platform/IImageDecoder.h"

namespace dz {

class ITaskRunner;

// Decodes through the task runner and hands the picture back on the main loop.
class ImageDecoder : public IImageDecoder {
public:
    // Not owned; it outlives the decoder.
    explicit ImageDecoder(ITaskRunner &tasks) : m_tasks(tasks) {}
    QCoro::Task<QImage> decode(QByteArray bytes) override;

private:
    ITaskRunner &m_tasks;
};

} // namespace dz
