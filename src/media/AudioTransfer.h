#pragma once
#include "platform/network/HttpClient.h"

#include <QObject>
#include <memory>

namespace dz {

class AudioDownloadHandler;

// One GET of an audio file (network address or local file URL) with its receiver. Releasing
// (destroying) the transfer aborts it. Progress is the part of the body received, 1 once finished.
// The status decides as soon as it is known: the body of an error answer (404, 500) or of a 304
// is not audio and never reaches the receiver.
class AudioTransfer : public QObject {
    Q_OBJECT
public:
    // maxBytes: a body larger than this ends the transfer as failed (0: no bound).
    AudioTransfer(IHttpClient *http, HttpRequest request, std::unique_ptr<AudioDownloadHandler> handler,
                  qint64 maxBytes = 0, QObject *parent = nullptr);
    ~AudioTransfer() override;

    void start();

    double progress() const;
    bool isDone() const { return m_done; }
    // The answer is known to give no audio: an error status or a 304 arrived (the body may
    // still be on its way), or the transfer ended.
    bool isDecided() const { return m_done || rejected(); }
    // A transport failure, an error status (400 or above, known from the headers on), or a
    // body cut short, undecodable or over the bound.
    bool hasError() const;
    int statusCode() const { return m_statusCode; }
    const HttpResponse &response() const { return m_response; }
    QString errorText() const;
    AudioDownloadHandler &handler() const { return *m_handler; }

signals:
    void finished();

private:
    QCoro::Task<> run();
    void readLocalFile();
    bool hasErrorStatus() const { return m_statusCode >= 400; }
    bool rejected() const { return m_statusCode >= 400 || m_statusCode == 304; }

    IHttpClient *m_http;
    HttpRequest m_request;
    std::unique_ptr<AudioDownloadHandler> m_handler;
    qint64 m_maxBytes;
    HttpResponse m_response;
    qint64 m_received = 0;
    qint64 m_total = -1;
    int m_statusCode = 0;
    bool m_started = false;
    bool m_done = false;
};

} // namespace dz
