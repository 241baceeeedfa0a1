/*
 * Runs one transfer along one of two paths: an HTTP request whose chunks go to the handler as they
 * arrive, or a local file whose path is handed over whole. Both paths fill m_response and
 * m_statusCode, set m_done, complete the handler and emit finished(), in that order. The progress
 * and error queries read this shared state, so they can be polled while a request is still in
 * flight.
 */
#include "AudioTransfer.h"
#include "AudioDownloadHandler.h"
#include "protocol/ResponseCode.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace dz {

AudioTransfer::AudioTransfer(IHttpClient *http, HttpRequest request, std::unique_ptr<AudioDownloadHandler> handler,
                             qint64 maxBytes, QObject *parent)
    : QObject(parent), m_http(http), m_request(std::move(request)), m_handler(std::move(handler)), m_maxBytes(maxBytes)
{ }

AudioTransfer::~AudioTransfer() = default;

void AudioTransfer::start()
{
    // A second call is ignored, so the handler receives one body and one complete().
    if (m_started)
        return;
    m_started = true;
    run();
}

QCoro::Task<> AudioTransfer::run()
{
    if (m_request.url.isLocalFile()) {
        readLocalFile();
        co_return;
    }
    // The transfer can be destroyed while the request is in flight, so the callbacks and the code
    // after the await check this pointer before touching a member.
    QPointer<AudioTransfer> self(this);
    HttpRequest request = m_request;
    request.context = this;
    if (m_maxBytes > 0)
        request.maxBodyBytes = m_maxBytes;
    request.onHeaders = [self](const HttpResponse &head) {
        if (self)
            self->m_statusCode = head.status;
    };
    request.onData = [self](const QByteArray &chunk, qint64 received, qint64 total) {
        if (!self)
            return;
        // Counted before the rejection check, so progress() also moves for a body that is withheld
        // from the handler.
        self->m_received = received;
        self->m_total = total;
        if (self->rejected())
            return;
        self->m_handler->receive(chunk, total);
    };
    HttpResponse response = co_await m_http->send(std::move(request));
    if (!self)
        co_return; // released while in flight: nobody listens any more
    m_response = std::move(response);
    m_statusCode = ResponseCode(m_response);
    // A client that does not stream hands the whole body over at the end.
    if (m_handler->bytesReceived() == 0 && !m_response.body.isEmpty() && !rejected())
        m_handler->receive(m_response.body, m_response.body.size());
    // Must come before complete(): hasError() looks at m_response.completed only once m_done is
    // set, so a 200 answer cut short would otherwise be passed on as a complete body.
    m_done = true;
    m_handler->complete(!hasError() && m_statusCode != 304);
    emit finished();
}

// A cached file is decoded from where it lies: none of it passes through memory here, however
// long the recording.
void AudioTransfer::readLocalFile()
{
    const QString path = m_request.url.toLocalFile();
    const QFileInfo info(path);
    QFile file(path);
    m_response = HttpResponse{};
    if (!info.exists()) {
        // A missing file is reported like a server's 404, so hasError() and errorText() treat both
        // alike. The unreadable and oversized cases below leave completed false and fail through
        // that instead.
        m_response.completed = true;
        m_response.status = 404;
    } else if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        m_response.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    } else if (m_maxBytes > 0 && info.size() > m_maxBytes) {
        m_response.tooLarge = true;
        m_response.error = QStringLiteral("body larger than %1 bytes").arg(m_maxBytes);
    } else {
        m_response.completed = true;
        m_response.status = 200;
        m_response.headers.append({QStringLiteral("Content-Length"), QString::number(info.size())});
    }
    m_statusCode = m_response.status;
    if (!hasErrorStatus() && m_response.completed) {
        m_received = m_total = info.size();
        m_handler->receiveFile(path, info.size());
    }
    // Nothing on this path suspends, so finished() is emitted before start() returns; a listener
    // has to be connected by then.
    m_done = true;
    m_handler->complete(!hasError() && m_statusCode != 304);
    emit finished();
}

double AudioTransfer::progress() const
{
    if (m_done)
        return 1.0;
    if (m_total <= 0)
        return 0.0;
    // 300 bytes of 1200 give 0.25. An unknown total, such as the initial -1, has already returned
    // 0 above.
    return std::clamp(double(m_received) / double(m_total), 0.0, 1.0);
}

bool AudioTransfer::hasError() const
{
    if (m_statusCode >= 400)
        return true;
    return m_done && !m_response.completed;
}

QString AudioTransfer::errorText() const
{
    if (m_statusCode >= 400)
        return QString::number(m_statusCode);
    return m_response.error;
}

} // namespace dz
