#include "tests/support/LoopbackTileServer.h"

#include "tests/support/TilePattern.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

namespace pelmora {

namespace {

constexpr qsizetype LongestHead = qsizetype{64} * 1024;
constexpr qint64 HugeChunk = qint64{64} * 1024;
constexpr qint64 HugeBacklog = qint64{1024} * 1024; // bytes queued in the socket before waiting

// The date format HTTP uses (RFC 9110's IMF-fixdate), always in GMT.
QByteArray HttpDate(const QDateTime &when)
{
    return QLocale::c()
        .toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// What the words before a tile's path ask for.
struct Plan
{
    int status = 200;
    bool garbage = false;
    bool huge = false;
    bool unsized = false;
    bool silent = false;
    bool close = false;
    int slowMs = 0;
    int trickleMs = 0;
    std::optional<QString> redirectTo;
    bool etag = false;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The tile itself.
    int z = -1;
    int x = -1;
    int y = -1;
    int size = 256;
};

std::optional<int> NumberAt(const QStringList &segments, qsizetype at)
{
    if (at >= segments.size()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = segments[at].toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Reads the words, then the tile; none when the path is neither.
std::optional<Plan> PlanFor(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Plan plan;
    qsizetype at = 0;
    const auto numberAfter = [&](int &into) {
        const std::optional<int> value = NumberAt(segments, at + 1);
        if (!value) {
            return false;
        }
        into = *value;
        at += 2;
        return true;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (at < segments.size()) {
        const QString &word = segments[at];
        int number = 0;
        if (word == QLatin1String("status")) {
            if (!numberAfter(plan.status)) {
                return std::nullopt;
            }
        } else if (word == QLatin1String("slow")) {
            if (!numberAfter(plan.slowMs)) {
                return std::nullopt;
            }
        } else if (word == QLatin1String("trickle")) {
            if (!numberAfter(plan.trickleMs) || plan.trickleMs <= 0) {
                return std::nullopt;
            }
        } else if (word == QLatin1String("max-age")) {
            if (!numberAfter(number)) {
                return std::nullopt;
            }
            plan.headers.emplaceBack("Cache-Control", "max-age=" + QByteArray::number(number));
        } else if (word == QLatin1String("expires")) {
            if (!numberAfter(number)) {
                return std::nullopt;
            }
            plan.headers.emplaceBack("Expires", HttpDate(now.addSecs(number)));
        } else if (word == QLatin1String("last-modified")) {
            if (!numberAfter(number)) {
                return std::nullopt;
            }
            plan.headers.emplaceBack("Last-Modified", HttpDate(now.addSecs(-number)));
        } else if (word == QLatin1String("no-cache")) {
            plan.headers.emplaceBack("Cache-Control", "no-cache");
            ++at;
        } else if (word == QLatin1String("etag")) {
            plan.etag = true;
            ++at;
        } else if (word == QLatin1String("garbage")) {
            plan.garbage = true;
            ++at;
        } else if (word == QLatin1String("huge")) {
            plan.huge = true;
            ++at;
        } else if (word == QLatin1String("huge-unsized")) {
            plan.huge = true;
            plan.unsized = true;
            ++at;
        } else if (word == QLatin1String("unsized")) {
            plan.unsized = true;
            ++at;
        } else if (word == QLatin1String("silent")) {
            plan.silent = true;
            ++at;
        } else if (word == QLatin1String("close")) {
            plan.close = true;
            ++at;
        } else if (word == QLatin1String("redirect")) {
            plan.redirectTo = QLatin1Char('/') + segments.mid(at + 1).join(QLatin1Char('/'));
            return plan;
        } else {
            break;
        }
    }
    QStringList tile = segments.mid(at);
    if (tile.size() == 4 && tile[0] == QLatin1String("512")) {
        plan.size = 512;
        tile.removeFirst();
    }
    if (tile.size() != 3) {
        return std::nullopt;
    }
    QString last = tile[2];
    if (last.endsWith(QLatin1String("@2x.png")) && plan.size == 256) {
        plan.size = 512;
        last.chop(7);
    } else if (last.endsWith(QLatin1String(".png"))) {
        last.chop(4);
    } else {
        return std::nullopt;
    }
    bool okZ = false;
    bool okX = false;
    bool okY = false;
    plan.z = tile[0].toInt(&okZ);
    plan.x = tile[1].toInt(&okX);
    plan.y = last.toInt(&okY);
    if (!okZ || !okX || !okY || plan.z < 0 || plan.z > 30) {
        return std::nullopt;
    }
    const int tiles = 1 << plan.z;
    if (plan.x < 0 || plan.x >= tiles || plan.y < 0 || plan.y >= tiles) {
        return std::nullopt;
    }
    return plan;
}

} // namespace

struct LoopbackTileServer::Request
{
    QString path;
    QByteArray ifNoneMatch;
    bool keepAlive = true;
};

struct LoopbackTileServer::Connection
{
    QByteArray received;
    bool answering = false; // a request read and its answer not yet all handed to the system
    bool closing = false;   // the server ends this connection
    // A huge body being sent: what is left of it, and the socket's count of bytes written
    // where its first byte begins.
    bool sendingHuge = false;
    qint64 hugeLeft = 0;
    qint64 written = 0;
    qint64 hugeStart = 0;
};

LoopbackTileServer::LoopbackTileServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackTileServer::accept);
    m_server->listen(QHostAddress::LocalHost, 0);
}

LoopbackTileServer::~LoopbackTileServer()
{
    close();
}

bool LoopbackTileServer::isListening() const
{
    return m_server->isListening();
}

quint16 LoopbackTileServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackTileServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackTileServer::close()
{
    m_server->close();
    for (auto &[socket, connection] : m_connections) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    m_connections.clear();
    m_openRequests = 0;
}

QRgb LoopbackTileServer::ColourOf(std::int64_t worldX, std::int64_t worldY)
{
    return testing::PatternColour(worldX, worldY);
}

QPoint LoopbackTileServer::WorldPixelOf(QRgb colour)
{
    const testing::PatternPlace place = testing::DecodePattern(colour);
    return {int(place.column), int(place.row)};
}

QImage LoopbackTileServer::Tile(int x, int y, int size)
{
    return testing::PatternTile(x, y, size);
}

QByteArray LoopbackTileServer::TilePng(int x, int y, int size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Tile(x, y, size).save(&buffer, "PNG");
    return bytes;
}

void LoopbackTileServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.emplace(socket, std::make_unique<Connection>());
        m_mostConnections = std::max(m_mostConnections, static_cast<int>(m_connections.size()));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) {
            const auto found = m_connections.find(socket);
            if (found == m_connections.end()) {
                return;
            }
            Connection &connection = *found->second;
            connection.written += bytes;
            if (connection.sendingHuge) {
                m_hugeBytesSent = std::max<qint64>(0, connection.written - connection.hugeStart);
                sendHuge(socket, {});
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropped(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { dropped(socket); });
    }
}

void LoopbackTileServer::readFrom(QTcpSocket *socket)
{
    for (;;) {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end()) {
            return;
        }
        Connection &connection = *found->second;
        connection.received += socket->readAll();
        if (connection.answering || connection.closing) {
            return;
        }
        const qsizetype end = connection.received.indexOf("\r\n\r\n");
        if (end < 0) {
            if (connection.received.size() > LongestHead) {
                socket->abort();
            }
            return;
        }
        const QList<QByteArray> lines = connection.received.left(end).split('\n');
        connection.received.remove(0, end + 4);

        const QList<QByteArray> start = lines.front().trimmed().split(' ');
        Request request;
        QByteArray connectionHeader;
        qsizetype bodyLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            if (name == "user-agent") {
                m_lastUserAgent = value;
            } else if (name == "if-none-match") {
                request.ifNoneMatch = value;
            } else if (name == "connection") {
                connectionHeader = value.toLower();
            } else if (name == "content-length") {
                bodyLength = value.toLongLong();
            }
        }
        // A request body is of no use here; what has come of it is skipped.
        connection.received.remove(0, std::min(bodyLength, connection.received.size()));

        connection.answering = true;
        m_mostRequests = std::max(m_mostRequests, ++m_openRequests);
        if (start.size() != 3 || start[0] != "GET") {
            send(socket, "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n",
                 "bad request\n", false);
            continue;
        }
        request.path = QString::fromLatin1(start[1]);
        request.keepAlive =
            start[2] == "HTTP/1.1" ? connectionHeader != "close" : connectionHeader == "keep-alive";
        m_requestOrder.append(request.path);
        ++m_requestsByPath[request.path];
        answer(socket, request);
    }
}

void LoopbackTileServer::answer(QTcpSocket *socket, const Request &request)
{
    std::optional<Plan> plan = PlanFor(request.path);
    if (!plan) {
        send(socket, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n", "no such tile\n",
             request.keepAlive);
        return;
    }
    if (plan->silent) {
        return;
    }
    if (plan->close) {
        m_connections.at(socket)->closing = true;
        socket->disconnectFromHost();
        return;
    }
    if (plan->slowMs > 0) {
        const int delay = std::exchange(plan->slowMs, 0);
        QString later = request.path;
        later.remove(QStringLiteral("/slow/%1").arg(delay));
        Request delayed = request;
        delayed.path = later;
        QTimer::singleShot(delay, socket, [this, socket, delayed] {
            if (m_connections.count(socket) != 0) {
                answer(socket, delayed);
            }
        });
        return;
    }

    QByteArray head = "HTTP/1.1 ";
    QByteArray body;
    int status = plan->status;
    QList<std::pair<QByteArray, QByteArray>> headers = plan->headers;
    if (plan->redirectTo) {
        status = 302;
        headers.emplaceBack("Location", plan->redirectTo->toLatin1());
    } else if (plan->etag) {
        const QByteArray tag = QStringLiteral("\"tile-%1-%2-%3-%4\"")
                                   .arg(plan->z)
                                   .arg(plan->x)
                                   .arg(plan->y)
                                   .arg(plan->size)
                                   .toLatin1();
        headers.emplaceBack("ETag", tag);
        if (request.ifNoneMatch == tag) {
            status = 304;
            ++m_notModified;
        }
    }
    if (status != 302 && status != 304 && !plan->huge) {
        body = plan->garbage ? QByteArray("this is no image, only words and \x01\x02\x03 bytes")
                             : TilePng(plan->x, plan->y, plan->size);
    }
    head += QByteArray::number(status) + ' ' + ReasonOf(status) + "\r\n";
    head += "Content-Type: image/png\r\n"; // the garbage's too: the bytes must show it
    for (const auto &[name, value] : std::as_const(headers)) {
        head += name + ": " + value + "\r\n";
    }

    if (plan->huge) {
        if (!plan->unsized) {
            head += "Content-Length: " + QByteArray::number(HugeBodyBytes) + "\r\n";
        }
        sendHuge(socket, head + "Connection: close\r\n");
        return;
    }
    if (plan->trickleMs > 0) {
        trickle(socket, head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body,
                plan->trickleMs);
        return;
    }
    if (plan->unsized) {
        socket->write(head + "Date: " + HttpDate(QDateTime::currentDateTimeUtc()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        answerDone(socket, false);
        return;
    }
    send(socket, head, body, request.keepAlive);
}

// Sends an answer whole: head (status line and headers, without Date, Content-Length and
// Connection, which this adds), then the body.
void LoopbackTileServer::send(QTcpSocket *socket, const QByteArray &head, const QByteArray &body,
                              bool keepAlive)
{
    socket->write(
        head + "Date: " + HttpDate(QDateTime::currentDateTimeUtc()) +
        "\r\nContent-Length: " + QByteArray::number(body.size()) +
        (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n") +
        body);
    answerDone(socket, keepAlive);
}

// Starts a huge body when given its head; then, each time the socket has room, hands it more,
// a little at a time, so that a client that stops reading stops it early.
void LoopbackTileServer::sendHuge(QTcpSocket *socket, const QByteArray &head)
{
    Connection &connection = *m_connections.at(socket);
    if (!head.isEmpty()) {
        const QByteArray fullHead =
            head + "Date: " + HttpDate(QDateTime::currentDateTimeUtc()) + "\r\n\r\n";
        connection.sendingHuge = true;
        connection.hugeLeft = HugeBodyBytes;
        connection.hugeStart = connection.written + fullHead.size();
        m_hugeBytesSent = 0;
        socket->write(fullHead);
    }
    static const QByteArray chunk(HugeChunk, 'z');
    while (connection.hugeLeft > 0 && socket->bytesToWrite() < HugeBacklog) {
        const qint64 piece = std::min(connection.hugeLeft, HugeChunk);
        socket->write(chunk.constData(), piece);
        connection.hugeLeft -= piece;
    }
    if (connection.hugeLeft == 0 && socket->bytesToWrite() == 0) {
        connection.sendingHuge = false;
        answerDone(socket, false);
    }
}

void LoopbackTileServer::trickle(QTcpSocket *socket, const QByteArray &head, const QByteArray &body,
                                 int intervalMs)
{
    socket->write(head + "Date: " + HttpDate(QDateTime::currentDateTimeUtc()) +
                  "\r\nConnection: close\r\n\r\n");
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, this, [this, socket, timer, body, sent] {
        if (m_connections.count(socket) == 0) {
            timer->stop();
            return;
        }
        socket->write(body.mid((*sent)++, 1));
        if (*sent == body.size()) {
            timer->stop();
            answerDone(socket, false);
        }
    });
    timer->start(intervalMs);
}

void LoopbackTileServer::answerDone(QTcpSocket *socket, bool keepAlive)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) {
        return;
    }
    found->second->answering = false;
    --m_openRequests;
    if (!keepAlive) {
        found->second->closing = true;
        socket->disconnectFromHost();
        return;
    }
    // The client may have sent its next request already.
    QTimer::singleShot(0, socket, [this, socket] { readFrom(socket); });
}

void LoopbackTileServer::dropped(QTcpSocket *socket)
{
    const auto found = m_connections.find(socket);
    if (found == m_connections.end()) {
        return;
    }
    const Connection &connection = *found->second;
    if (connection.answering) {
        --m_openRequests;
        if (!connection.closing) {
            ++m_cutShort;
        }
    }
    m_connections.erase(found);
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

} // namespace pelmora
