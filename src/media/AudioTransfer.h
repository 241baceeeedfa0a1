#pragma once
#include "platform/HttpClient.h"

#include <QObject>
#include <memory>

namespace dz {

class AudioDownloadHandler;

// One GET of an audio file (network address or local file URL) with its receiver. Releasing
// (destroying) the transfer aborts it. Progress is the part of the body received, 1 once finished.
class AudioTransfer : public QObject {
    Q_OBJECT
public:
    AudioTransfer(IHttpClient *http, HttpRequest request, std::unique_ptr<AudioDownloadHandler> handler,
                  QObject *parent = nullptr);
    ~AudioTransfer() override;

    void start();

    double progress() const;
    bool isDone() const { return m_done; }
    // A transport failure or an error status (400 or above); only meaningful once done.
    bool hasError() const;
    int statusCode() const { return m_statusCode; }
    const HttpResponse &response() const { return m_response; }
    AudioDownloadHandler &handler() const { return *m_handler; }

signals:
    void finished();

private:
    QCoro::Task<> run();

    IHttpClient *m_http;
    HttpRequest m_request;
    std::unique_ptr<AudioDownloadHandler> m_handler;
    HttpResponse m_response;
    qint64 m_received = 0;
    qint64 m_total = -1;
    int m_statusCode = 0;
    bool m_started = false;
    bool m_done = false;
};

} // namespace dz
