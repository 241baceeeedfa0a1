// What hostile peers make the app hold: a content server sending an endless picture or a gzip
// bomb as a picture, and a local flood of links and idle connections on the link socket.
// Prints the process's peak and current resident memory after each case.
//   bench_hostile_peers pictures        the two picture cases
//   bench_hostile_peers links [N]       N links (100000 unless given), then 5000 idle connections
#include "GzipOfZeros.h"
#include "media/CacheUtils.h"
#include "platform/storage/DataDirectory.h"
#include "platform/storage/FileWriter.h"
#include "platform/system/ImageDecoder.h"
#include "platform/system/LocalLinkReceiver.h"
#include "platform/network/NetworkHttpClient.h"
#include "platform/system/ThreadPoolTaskRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using dz::test::gzipOfZeros;

namespace {

// "VmHWM" (peak) or "VmRSS" (now) of this process, in MB.
double memoryMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // For "VmRSS:" the line "VmRSS:   20480 kB" loses the name and one more character, is trimmed
    // to "20480 kB", and its first word over 1024 gives 20.0.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void report(const char *what, double seconds, const QString &outcome)
{
    std::printf("%-34s %7.2f s  peak %7.1f MB  now %7.1f MB  %s\n", what, seconds, memoryMb("VmHWM:"),
                memoryMb("VmRSS:"), qPrintable(outcome));
    std::fflush(stdout);
}

int pictures()
{
    const QByteArray bomb = gzipOfZeros(qint64(1024) * 1024 * 1024); // about 1 MB that inflates to 1 GiB
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, &bomb] {
            const QByteArray head = s->readAll();
            if (head.contains("/bomb")) {
                // The length given is that of the compressed body, so this answer ends normally
                // and stays small on the wire; it grows only where it is inflated.
                s->write("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                         QByteArray::number(bomb.size()) + "\r\n\r\n" + bomb);
                return;
            }
            // With no Content-Length the body lasts until the connection closes, and this side
            // does not close it, so the picture has no end.
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            const QByteArray piece(256 * 1024, 'x');
            // The server shares the measured process, so its own queue must stay small: a 256 KB
            // piece is added only when less than that is waiting, which keeps it under 512 KB.
            QObject::connect(s, &QTcpSocket::bytesWritten, s, [s, piece] {
                if (s->bytesToWrite() < piece.size())
                    s->write(piece);
            });
            s->write(piece);
        });
    });
    QTemporaryDir dir;
    dz::ThreadPoolTaskRunner tasks;
    dz::DataDirectory data(dir.path());
    dz::FileWriter files(tasks);
    dz::ImageDecoder images(tasks);
    dz::NetworkHttpClient http;
    const QImage placeholder(2, 2, QImage::Format_RGB32);
    // Declared after the objects it gets pointers to, so it is destroyed before them.
    dz::CacheUtils cache(&http, &data, &files, &images, &placeholder);
    report("start", 0, {});
    // The peak never falls within a process, so the figure for the second picture is the higher of
    // both cases.
    for (const char *path : {"/endless.jpg", "/bomb.jpg"}) {
        QElapsedTimer clock;
        clock.start();
        const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path));
        // Waiting here runs the event loop, which is also what lets the server on this same thread
        // answer.
        const dz::Texture t =
            QCoro::waitFor(cache.GetCachedImage(url, dir.filePath(QStringLiteral("p") + QLatin1String(path))));
        report(path, clock.elapsed() / 1000.0,
               t.isPlaceholder() ? QStringLiteral("placeholder") : QStringLiteral("a picture"));
    }
    return 0;
}

// The flooding side, another process of the same user.
int flood(const QString &name, int links, int idle)
{
    // No event loop runs in this process, so the waits do the socket's work. A link that cannot
    // connect within 2 s is skipped, so fewer than N may arrive.
    for (int i = 0; i < links; ++i) {
        QLocalSocket s;
        s.connectToServer(name);
        if (!s.waitForConnected(2000))
            continue;
        s.write(QByteArray("duzuzuda://forgotpassword/") + QByteArray::number(i) + '\n');
        s.waitForBytesWritten(2000);
        s.disconnectFromServer();
    }
    // Each held socket takes a descriptor, and a common soft limit of 1024 would stop far short of
    // 5000, so it is raised to the hard limit.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<std::unique_ptr<QLocalSocket>> held;
    for (int i = 0; i < idle; ++i) {
        held.push_back(std::make_unique<QLocalSocket>());
        held.back()->connectToServer(name);
        held.back()->waitForConnected(100);
    }
    // The parent waits for this line. It goes into a pipe, so without the flush it would sit in
    // the buffer while the read below blocks.
    std::printf("ready\n");
    std::fflush(stdout);
    char line[8];
    (void)!std::fgets(line, sizeof line, stdin);
    return 0;
}

int linkFlood(int links)
{
    QTemporaryDir dir;
    dz::LocalLinkReceiver receiver;
    if (receiver.start(dir.path(), std::nullopt) != dz::LocalLinkReceiver::Start::Owner)
        return 1;
    qint64 delivered = 0;
    receiver.addHandler([&](const QString &) { ++delivered; });
    report("start", 0, {});
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    // The flood runs in a process of its own so that its sockets do not count in the memory
    // reported here.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("flood"), *dz::LocalLinkReceiver::socketName(dir.path()), QString::number(links),
                 QStringLiteral("5000")});
    // Pumping events lets the receiver work while the child floods; the state check ends the loop
    // if the child dies before its line.
    while (!child.canReadLine() && child.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    report("links and 5000 idle connections", clock.elapsed() / 1000.0,
           QStringLiteral("%1 links delivered, %2 connections open").arg(delivered).arg(receiver.openConnections()));
    QElapsedTimer idle;
    idle.start();
    // The child holds its sockets until it is sent a newline, so while it lives, connections lost
    // in these six seconds were closed on the receiving side.
    while (idle.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    report("6 s later", clock.elapsed() / 1000.0,
           QStringLiteral("%1 connections open").arg(receiver.openConnections()));
    child.write("\n");
    child.waitForFinished(10000);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("pictures"))
        return pictures();
    if (args.value(0) == QLatin1String("links"))
        return linkFlood(args.size() > 1 ? args[1].toInt() : 100000);
    // linkFlood starts this mode itself, with the socket name and two counts after the word, hence
    // four arguments.
    if (args.value(0) == QLatin1String("flood") && args.size() == 4)
        return flood(args[1], args[2].toInt(), args[3].toInt());
    std::fprintf(stderr, "usage: bench_hostile_peers pictures | links [N]\n");
    return 2;
}
