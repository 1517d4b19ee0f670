#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <unordered_map>

class QTcpServer;
class QTcpSocket;

namespace pelmora {

// A map tile server on 127.0.0.1, on a port the system picks, for the tests of the tile fetcher
// and of the map drawn from its tiles. It lives in the thread that makes it and answers from
// that thread's event loop (the fetcher is asynchronous, so a test waiting on the fetcher lets
// it run). HTTP/1.1 with keep-alive; a connection is closed where an answer needs it.
//
// Tiles: GET /{z}/{x}/{y}.png is a PNG of 256 x 256 pixels; /512/{z}/{x}/{y}.png and
// /{z}/{x}/{y}@2x.png are the same tile in 512 x 512 pixels. x and y must lie in [0, 2^z).
//
// Where each pixel is: pixel (px, py) of tile (x, y) in tiles of S pixels (256 or 512) is the
// world pixel (wx, wy) = (x * S + px, y * S + py) at that zoom and tile size, and its colour,
// opaque, is
//     red   = wx mod 256
//     green = wy mod 256
//     blue  = 16 * ((wx / 256) mod 16) + (wy / 256) mod 16
// so that (wx mod 4096, wy mod 4096) comes back from the colour alone (WorldPixelOf). In tiles of
// 256 pixels, red and green are the pixel's place in its tile and blue names the tile. PNG is
// lossless: the values are exact.
//
// Answers other than a tile, chosen by words before the tile's path (several may be put
// together, read left to right, e.g. /max-age/60/etag/3/1/2.png):
//   /status/N/...       status N with the tile's PNG as body (a body that decodes, whatever N)
//   /garbage/...        200 with bytes that are no image
//   /huge/...           200 with a body of HugeBodyBytes, its Content-Length sent
//   /huge-unsized/...   the same body without a Content-Length, ended by closing
//   /unsized/...        the tile without a Content-Length, ended by closing
//   /silent/...         reads the request and never answers
//   /close/...          reads the request and closes the connection without a word
//   /slow/N/...         answers after N milliseconds
//   /trickle/N/...      sends the head, then the tile one byte every N milliseconds
//   /redirect/...       302 to the rest of the path (/redirect/3/1/2.png goes to /3/1/2.png)
//   /max-age/N/...      Cache-Control: max-age=N
//   /no-cache/...       Cache-Control: no-cache
//   /expires/N/...      Expires N seconds from now (N may be negative)
//   /last-modified/N/...  Last-Modified N seconds ago
//   /etag/...           an ETag; a request whose If-None-Match names it gets 304
// Every answer has a Date. Anything else is 404 with a short text.
class LoopbackTileServer : public QObject
{
public:
    static constexpr int Period = 4096; // WorldPixelOf gives world pixels modulo this
    static constexpr std::int64_t HugeBodyBytes = std::int64_t{64} << 20;

    // Listens at once; isListening() says whether it could.
    explicit LoopbackTileServer(QObject *parent = nullptr);
    ~LoopbackTileServer() override;
    LoopbackTileServer(const LoopbackTileServer &) = delete;
    LoopbackTileServer &operator=(const LoopbackTileServer &) = delete;
    LoopbackTileServer(LoopbackTileServer &&) = delete;
    LoopbackTileServer &operator=(LoopbackTileServer &&) = delete;

    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    // http://127.0.0.1:<port><path>
    [[nodiscard]] QUrl url(const QString &path) const;
    // Stops listening and drops every connection: the port then refuses.
    void close();

    // The colour of world pixel (wx, wy) as the tiles draw it, and the world pixel (modulo
    // Period) a colour stands for.
    [[nodiscard]] static QRgb ColourOf(std::int64_t worldX, std::int64_t worldY);
    [[nodiscard]] static QPoint WorldPixelOf(QRgb colour);
    // Tile (x, y) of size x size pixels, as served; and the PNG bytes served for it.
    [[nodiscard]] static QImage Tile(int x, int y, int size);
    [[nodiscard]] static QByteArray TilePng(int x, int y, int size);

    // Requests received: all, for one path (as asked, words included), and every path in the
    // order received.
    [[nodiscard]] int requestCount() const { return static_cast<int>(m_requestOrder.size()); }
    [[nodiscard]] int requestsFor(const QString &path) const
    {
        return m_requestsByPath.value(path);
    }
    [[nodiscard]] const QStringList &requestOrder() const { return m_requestOrder; }
    // The most requests being answered at one time (from the request read to the answer's last
    // byte handed to the system), and the most connections open at one time.
    [[nodiscard]] int mostRequestsAtOnce() const { return m_mostRequests; }
    [[nodiscard]] int mostConnectionsAtOnce() const { return m_mostConnections; }
    // The User-Agent of the latest request.
    [[nodiscard]] const QByteArray &lastUserAgent() const { return m_lastUserAgent; }
    // The 304 answers given.
    [[nodiscard]] int notModifiedCount() const { return m_notModified; }
    // Connections the client closed while their answer was unfinished (not yet begun, or a
    // body still being sent).
    [[nodiscard]] int answersCutShort() const { return m_cutShort; }
    // Of the latest huge body, the bytes of it handed to the system before the connection
    // ended (all of HugeBodyBytes when the client read it to its end).
    [[nodiscard]] std::int64_t hugeBodyBytesSent() const { return m_hugeBytesSent; }

private:
    struct Connection;
    struct Request;

    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void send(QTcpSocket *socket, const QByteArray &head, const QByteArray &body, bool keepAlive);
    void sendHuge(QTcpSocket *socket, const QByteArray &head);
    void trickle(QTcpSocket *socket, const QByteArray &head, const QByteArray &body,
                 int intervalMs);
    void answerDone(QTcpSocket *socket, bool keepAlive);
    void dropped(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    std::unordered_map<QTcpSocket *, std::unique_ptr<Connection>> m_connections;
    QHash<QString, int> m_requestsByPath;
    QStringList m_requestOrder;
    int m_openRequests = 0;
    int m_mostRequests = 0;
    int m_mostConnections = 0;
    QByteArray m_lastUserAgent;
    int m_notModified = 0;
    int m_cutShort = 0;
    std::int64_t m_hugeBytesSent = 0;
};

} // namespace pelmora
