#pragma once
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

namespace dz {

// A file written as its bytes arrive (an audio download). Nothing appears at the path until
// commit() succeeds; dropped without a commit, the partial file is removed.
class IFileStream {
public:
    virtual ~IFileStream() = default;
    // Queued: the write happens off the main loop.
    virtual void append(const QByteArray &bytes) = 0;
    // Flushes and renames the whole file over the path; true when it is there.
    virtual QCoro::Task<bool> commit() = 0;
};

// File writes off the main loop. Writes to one path happen in the order they were asked for;
// each replaces the file whole (a temporary file beside it is flushed and renamed over it).
class IFileWriter {
public:
    virtual ~IFileWriter() = default;
    // Creates the missing folders on the way.
    virtual QCoro::Task<bool> write(QString path, QByteArray bytes) = 0;
    virtual std::unique_ptr<IFileStream> openStream(QString path) = 0;
};

} // namespace dz
