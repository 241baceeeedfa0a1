#pragma once
#include "platform/storage/IFileWriter.h"

namespace dz {

class ITaskRunner;

// IFileWriter through the task runner: every write to one path runs in that path's queue, in
// the order asked, and lands whole or not at all (a temporary file beside it, flushed, renamed).
class FileWriter : public IFileWriter {
public:
    // Not owned; it outlives the writer and every stream it opened.
    explicit FileWriter(ITaskRunner &tasks) : m_tasks(tasks) { }

    QCoro::Task<bool> write(QString path, QByteArray bytes) override;
    std::unique_ptr<IFileStream> openStream(QString path) override;

private:
    ITaskRunner &m_tasks;
};

} // namespace dz
