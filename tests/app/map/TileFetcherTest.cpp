// The tile fetcher against a tile server of the test's own on 127.0.0.1: tiles arrive with their
// pixels, each fault ends in one failure of its kind while the event loop runs on, no server
// sees more requests at once than allowed, and the disk cache answers as the server's headers
// say.
#include "app/map/TileFetcher.h"
#include "tests/support/LoopbackTileServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pelmora;

namespace {

// Bound on every wait for outcomes: a fetch that never ends fails its ASSERT after five seconds
// rather than hanging the test run.
constexpr int WaitLimitMs = 5000;

// One signal from the fetcher: a fetched one has no failure and its image, a failed one has its
// failure and a null image.
struct Outcome
{
    QUrl url;
    std::optional<TileFailure> failure;
    QImage image;
};

// "fetched", or "failed: " and the failure's words.
std::string Said(const Outcome &outcome)
{
    // Goes through DescribeTileFailure so tests compare against the words themselves, e.g.
    // "failed: timed out" for TileFailure::TimedOut, as the FailureWords table pins them.
    return outcome.failure ? "failed: " + DescribeTileFailure(*outcome.failure).toStdString()
                           : std::string("fetched");
}

// URLs compare as std::string so a mismatch prints both in the test's output.
std::string Text(const QUrl &url)
{
    return url.toString().toStdString();
}

// Every fetched and failed of one fetcher, in the order told.
class Listener
{
public:
    // Both connections take m_context as their context, so they end with it; a signal after the
    // listener is gone reaches no lambda holding this.
    explicit Listener(TileFetcher &fetcher)
    {
        // A fetched tile: no failure, the image as sent.
        QObject::connect(&fetcher, &TileFetcher::fetched, &m_context,
                         [this](const QUrl &url, const QImage &image) {
                             outcomes.push_back({url, std::nullopt, image});
                         });
        // A failure: the kind alone, the image left null.
        QObject::connect(&fetcher, &TileFetcher::failed, &m_context,
                         [this](const QUrl &url, TileFailure why) {
                             outcomes.push_back({url, why, {}});
                         });
    }

    // Runs the event loop until count outcomes are in (true), or the limit passes.
    bool waitFor(std::size_t count, int limitMs = WaitLimitMs)
    {
        // qWaitFor runs the event loop between checks; at least count, not exactly, so callers
        // that care about extra outcomes check outcomes.size() themselves afterwards.
        return QTest::qWaitFor([&] { return outcomes.size() >= count; }, limitMs);
    }

    // The URLs told of, in order.
    [[nodiscard]] std::vector<std::string> urls() const
    {
        std::vector<std::string> told;
        for (const Outcome &outcome : outcomes) {
            told.push_back(Text(outcome.url));
        }
        return told;
    }

    std::vector<Outcome> outcomes;

private:
    // Declared after outcomes so it is destroyed first: the connections are gone before the vector
    // they push into.
    QObject m_context;
};

// How long the event loop went at most without running a timer of 10 ms: a fetcher that
// blocked would show here as a long gap.
class LoopWatch
{
public:
    // The clock starts before the timer and m_last is 0, so the first gap is measured from
    // construction.
    LoopWatch()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_timer.start(10);
    }

    [[nodiscard]] qint64 longestGapMs() const
    {
        // Counts the gap still open since the last tick as well: with ticks every 10 ms but the
        // last at 500 ms and now 900 ms, this gives 400, so a loop blocked at the end shows too.
        return std::max(m_longest, m_clock.elapsed() - m_last);
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        // Each timeout is one chance the loop had to run; the time since the previous one is how
        // long it was held.
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Only the timeout differs from TileFetchSettings' defaults; each test sets the other fields it
// needs on the copy.
TileFetchSettings QuickSettings(int timeoutMs = 2000)
{
    TileFetchSettings settings;
    settings.timeoutMs = timeoutMs;
    return settings;
}

// Lets the replies' deferred deletes run.
void DeleteLater()
{
    // Used before checking the fetcher's children, so replies it gave up with deleteLater are
    // really gone, not just marked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Whether image is tile (x, y) of size pixels as the server draws it, read back through the
// server's colour code; the first pixel that is not, when one is not.
std::optional<QPoint> WrongPixel(const QImage &image, int x, int y, int size)
{
    // A wrong size counts as a wrong pixel at (-1, -1); std::nullopt comes back only when every
    // pixel matches.
    if (image.width() != size || image.height() != size) {
        return QPoint(-1, -1);
    }
    // World pixels wrap at the server's period, so the expected place is taken modulo it; the
    // pinned row "past the period" expects x 4607 - 4096 for tile 17, pixel 255.
    const int period = LoopbackTileServer::Period;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const QPoint world = LoopbackTileServer::WorldPixelOf(image.pixel(px, py));
            // Tile (5, 2) of 256 pixels at pixel (10, 20) must read back as world (5*256+10,
            // 2*256+20) = (1290, 532), as ServerColoursPinned pins it.
            if (world != QPoint((x * size + px) % period, (y * size + py) % period)) {
                return QPoint(px, py);
            }
        }
    }
    return std::nullopt;
}

// Pins the words that Said, and so every other test's expected strings, are built from.
TEST(TileFetcherTest, FailureWords)
{
    const struct
    {
        TileFailure failure;
        const char *words;
    } rows[] = {
        {TileFailure::Network, "no network"},      {TileFailure::HttpStatus, "server error"},
        {TileFailure::NotAnImage, "not an image"}, {TileFailure::TooLarge, "too large"},
        {TileFailure::TimedOut, "timed out"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.words);
        EXPECT_EQ(DescribeTileFailure(row.failure).toStdString(), row.words);
    }
}

// Puts the environment back as it was.
class EnvironmentGuard
{
public:
    // Keeps an unset variable apart from an empty one by std::nullopt, so the destructor unsets it
    // again rather than leaving it set to nothing.
    explicit EnvironmentGuard(std::vector<const char *> names) : m_names(std::move(names))
    {
        for (const char *name : m_names) {
            m_saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                              : std::nullopt);
        }
    }
    ~EnvironmentGuard()
    {
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (m_saved[i]) {
                qputenv(m_names[i], *m_saved[i]);
            } else {
                qunsetenv(m_names[i]);
            }
        }
    }
    // A copy would restore the same variables twice, the second time possibly over a later change.
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;
    EnvironmentGuard(EnvironmentGuard &&) = delete;
    EnvironmentGuard &operator=(EnvironmentGuard &&) = delete;

private:
    std::vector<const char *> m_names;
    std::vector<std::optional<QByteArray>> m_saved;
};

// The rows show XDG_CACHE_HOME used only when absolute, a trailing slash not doubled, and
// relative, empty or unset all falling back to HOME's .cache; Pelmora/tiles is added in every
// case.
TEST(TileFetcherTest, DefaultCacheFolder)
{
    const EnvironmentGuard guard({"HOME", "XDG_CACHE_HOME"});
    const struct
    {
        const char *name;
        const char *xdgCacheHome; // nullptr: unset
        const char *folder;
    } rows[] = {
        {"XDG_CACHE_HOME absolute", "/var/cache/tester", "/var/cache/tester/Pelmora/tiles"},
        {"with a trailing slash", "/var/cache/tester/", "/var/cache/tester/Pelmora/tiles"},
        {"XDG_CACHE_HOME relative", "cache", "/home/tester/.cache/Pelmora/tiles"},
        {"XDG_CACHE_HOME empty", "", "/home/tester/.cache/Pelmora/tiles"},
        {"XDG_CACHE_HOME unset", nullptr, "/home/tester/.cache/Pelmora/tiles"},
    };
    // HOME is fixed once for all rows; the guard puts back both it and XDG_CACHE_HOME afterwards.
    qputenv("HOME", "/home/tester");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.xdgCacheHome != nullptr) {
            qputenv("XDG_CACHE_HOME", row.xdgCacheHome);
        } else {
            qunsetenv("XDG_CACHE_HOME");
        }
        EXPECT_EQ(DefaultTileCacheFolder().toStdString(), row.folder);
    }
}

// Holds the server's colour code to numbers: at 512 pixels tile (5, 2), pixel (10, 20) is world
// (5*512+10, 2*512+20) = (2570, 1044).
TEST(TileFetcherTest, ServerColoursPinned)
{
    // Worked by hand from the code in LoopbackTileServer.h, so that a change to it shows.
    const struct
    {
        const char *name;
        int x, y, size, px, py;
        QRgb colour;
        int worldX, worldY;
    } rows[] = {
        {"256", 5, 2, 256, 10, 20, qRgb(10, 20, 5 * 16 + 2), 1290, 532},
        {"512", 5, 2, 512, 10, 20, qRgb(10, 20, 10 * 16 + 4), 2570, 1044},
        {"past the period", 17, 0, 256, 255, 0, qRgb(255, 0, 16 * 1), 4607 - 4096, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Drawn in-process, with no request, so only the server's colour code is under test here.
        const QImage tile = LoopbackTileServer::Tile(row.x, row.y, row.size);
        EXPECT_EQ(tile.pixel(row.px, row.py), row.colour);
        const QPoint world = LoopbackTileServer::WorldPixelOf(row.colour);
        EXPECT_EQ(world.x(), row.worldX);
        EXPECT_EQ(world.y(), row.worldY);
    }
}

// A tile of 512 pixels is asked either by a /512 prefix or an @2x suffix; the slow row's 300 ms
// stays inside the fetcher's 1000 ms timeout.
TEST(TileFetcherTest, TileArrivesWithItsPixels)
{
    const struct
    {
        const char *name;
        const char *path;
        int x, y, size;
    } rows[] = {
        {"256 pixels", "/3/5/2.png", 5, 2, 256},
        {"512 pixels by path", "/512/3/5/2.png", 5, 2, 512},
        {"512 pixels as @2x", "/3/5/2@2x.png", 5, 2, 512},
        {"after a while within the timeout", "/slow/300/4/15/9.png", 15, 9, 256},
        {"without a length", "/unsized/2/0/3.png", 0, 3, 256},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackTileServer server;
        ASSERT_TRUE(server.isListening());
        TileFetcher fetcher(QuickSettings(1000));
        Listener listener(fetcher);
        const QUrl url = server.url(QString::fromLatin1(row.path));
        fetcher.fetch(url);
        // Counted as pending at once, before the event loop has run; back to 0 once its signal is
        // told.
        EXPECT_EQ(fetcher.pending(), 1);
        ASSERT_TRUE(listener.waitFor(1));
        ASSERT_EQ(listener.outcomes.size(), 1U);
        const Outcome &outcome = listener.outcomes.front();
        EXPECT_EQ(Said(outcome), "fetched");
        EXPECT_EQ(Text(outcome.url), Text(url));
        // Checks every pixel, so a tile decoded at the wrong size or from the wrong place fails
        // here.
        EXPECT_EQ(WrongPixel(outcome.image, row.x, row.y, row.size), std::nullopt);
        EXPECT_EQ(fetcher.pending(), 0);
    }
}

TEST(TileFetcherTest, EachFaultEndsInOneFailureOfItsKind)
{
    // Long enough that a busy machine's scheduling stays well inside it, so that a fetcher that
    // waited for its answer would show as a gap of the loop at least this long.
    constexpr int timeoutMs = 800;
    const struct
    {
        // Each field has a default so rows give only what they need; cutShort and toNoServer are
        // false unless written.
        const char *name = nullptr;
        const char *path = nullptr;
        const char *said = nullptr;
        bool cutShort = false; // a huge body: the server must see it stopped early
        bool toNoServer = false;
    } rows[] = {
        {"not found, a tile as body", "/status/404/1/0/0.png", "failed: server error"},
        {"server error, a tile as body", "/status/500/1/0/0.png", "failed: server error"},
        {"no such path", "/nothing/here", "failed: server error"},
        {"bytes that are no image", "/garbage/1/0/0.png", "failed: not an image"},
        {"huge, its length sent", "/huge/1/0/0.png", "failed: too large", true},
        {"huge, no length", "/huge-unsized/1/0/0.png", "failed: too large", true},
        {"never answers", "/silent/1/0/0.png", "failed: timed out"},
        {"answers too late", "/slow/1500/1/0/0.png", "failed: timed out"},
        {"a byte now and then", "/trickle/20/1/0/0.png", "failed: timed out"},
        {"closes without a word", "/close/1/0/0.png", "failed: no network"},
        {"redirected to an error", "/redirect/status/404/1/0/0.png", "failed: server error"},
        {"nobody listening", "/1/0/0.png", "failed: no network", false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackTileServer server;
        ASSERT_TRUE(server.isListening());
        const QUrl url = server.url(QString::fromLatin1(row.path));
        // Closed after its URL is taken, so the port is real but nobody answers on it.
        if (row.toNoServer) {
            server.close();
        }
        TileFetcher fetcher(QuickSettings(timeoutMs));
        Listener listener(fetcher);
        const LoopWatch watch;
        QElapsedTimer clock;
        clock.start();
        fetcher.fetch(url);
        ASSERT_TRUE(listener.waitFor(1));
        const qint64 tookMs = clock.elapsed();
        // A second outcome for the same fault would come in this time and fail the size check
        // below.
        QTest::qWait(100); // time for a second word, which must not come
        ASSERT_EQ(listener.outcomes.size(), 1U);
        EXPECT_EQ(Said(listener.outcomes.front()), row.said);
        EXPECT_EQ(Text(listener.outcomes.front().url), Text(url));
        EXPECT_EQ(fetcher.pending(), 0);
        // A fetcher that waited on its socket would leave the loop idle for half the timeout or
        // more: 400 ms here.
        EXPECT_LT(watch.longestGapMs(), timeoutMs / 2);
        if (std::string(row.said) == "failed: timed out") {
            // A timeout must not come early: at least 770 ms for the 800 ms limit, the 30 ms
            // allowing for timer slack.
            EXPECT_GE(tookMs, timeoutMs - 30);
        }
        if (row.cutShort) {
            // The fetcher gave up the huge body: the server saw one answer stopped and had sent
            // less than a quarter of it.
            EXPECT_EQ(server.answersCutShort(), 1);
            EXPECT_LT(server.hugeBodyBytesSent(), LoopbackTileServer::HugeBodyBytes / 4);
        }
        DeleteLater();
        // No reply is left as a child of the fetcher once deferred deletes have run.
        EXPECT_TRUE(fetcher.findChildren<QNetworkReply *>().isEmpty());
    }
}

// The limit is inclusive, with or without a Content-Length: for a tile of N bytes, largestBody N
// fetches and N - 1 fails as too large.
TEST(TileFetcherTest, BodyLimitIsExact)
{
    const qint64 tileBytes = LoopbackTileServer::TilePng(0, 0, 256).size();
    const struct
    {
        const char *name;
        const char *path;
        qint64 largestBody;
        const char *said;
    } rows[] = {
        {"length sent, at the limit", "/1/0/0.png", tileBytes, "fetched"},
        {"length sent, a byte over", "/1/0/0.png", tileBytes - 1, "failed: too large"},
        {"no length, at the limit", "/unsized/1/0/0.png", tileBytes, "fetched"},
        {"no length, a byte over", "/unsized/1/0/0.png", tileBytes - 1, "failed: too large"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackTileServer server;
        ASSERT_TRUE(server.isListening());
        TileFetchSettings settings = QuickSettings();
        settings.largestBody = row.largestBody;
        TileFetcher fetcher(settings);
        Listener listener(fetcher);
        fetcher.fetch(server.url(QString::fromLatin1(row.path)));
        ASSERT_TRUE(listener.waitFor(1));
        EXPECT_EQ(Said(listener.outcomes.front()), row.said);
    }
}

TEST(TileFetcherTest, NoMoreThanPerServerAtOnce)
{
    // Each tile takes 60 ms at the server, so the ten overlap and the fetcher's limit is what
    // keeps them apart.
    constexpr int tiles = 10;
    for (const int perServer : {1, 2, 4}) {
        SCOPED_TRACE(perServer);
        LoopbackTileServer server;
        ASSERT_TRUE(server.isListening());
        TileFetchSettings settings = QuickSettings();
        settings.perServer = perServer;
        TileFetcher fetcher(settings);
        Listener listener(fetcher);
        for (int x = 0; x < tiles; ++x) {
            fetcher.fetch(server.url(QStringLiteral("/slow/60/4/%1/0.png").arg(x)));
        }
        // Queued and running alike count as pending: all ten right after asking.
        EXPECT_EQ(fetcher.pending(), tiles);
        ASSERT_TRUE(listener.waitFor(tiles));
        // Exactly perServer: fewer would mean free slots left unused, more the limit broken.
        EXPECT_EQ(server.mostRequestsAtOnce(), perServer);
        // One request per tile: none retried or doubled.
        EXPECT_EQ(server.requestCount(), tiles);
        for (const Outcome &outcome : listener.outcomes) {
            EXPECT_EQ(Said(outcome), "fetched");
        }
    }
}

TEST(TileFetcherTest, QueuedInTheOrderAsked)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    TileFetchSettings settings = QuickSettings();
    // With one slot the server's order is the fetcher's queue order, and so is the order of the
    // signals.
    settings.perServer = 1;
    TileFetcher fetcher(settings);
    Listener listener(fetcher);
    const QStringList paths = {QStringLiteral("/3/7/1.png"), QStringLiteral("/3/2/5.png"),
                               QStringLiteral("/3/0/0.png"), QStringLiteral("/3/6/6.png"),
                               QStringLiteral("/3/1/3.png")};
    for (const QString &path : paths) {
        fetcher.fetch(server.url(path));
    }
    ASSERT_TRUE(listener.waitFor(paths.size()));
    EXPECT_EQ(server.requestOrder().join(QLatin1Char(' ')).toStdString(),
              paths.join(QLatin1Char(' ')).toStdString());
    std::vector<std::string> asked;
    for (const QString &path : paths) {
        asked.push_back(Text(server.url(path)));
    }
    EXPECT_EQ(listener.urls(), asked);
}

TEST(TileFetcherTest, AnotherServerIsNotHeldUp)
{
    LoopbackTileServer busy;
    LoopbackTileServer idle;
    ASSERT_TRUE(busy.isListening());
    ASSERT_TRUE(idle.isListening());
    TileFetchSettings settings = QuickSettings();
    settings.perServer = 1;
    TileFetcher fetcher(settings);
    Listener listener(fetcher);
    // Holds the busy server's only slot for 400 ms, so its second tile waits behind it.
    fetcher.fetch(busy.url(QStringLiteral("/slow/400/1/0/0.png")));
    fetcher.fetch(busy.url(QStringLiteral("/1/1/0.png")));
    fetcher.fetch(idle.url(QStringLiteral("/1/0/1.png")));
    ASSERT_TRUE(listener.waitFor(3));
    // The idle server's tile, asked last, arrives first; the busy server's two follow in the order
    // asked.
    EXPECT_EQ(listener.urls(), (std::vector{Text(idle.url(QStringLiteral("/1/0/1.png"))),
                                            Text(busy.url(QStringLiteral("/slow/400/1/0/0.png"))),
                                            Text(busy.url(QStringLiteral("/1/1/0.png")))}));
}

TEST(TileFetcherTest, SameUrlTwiceIsOneRequest)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    TileFetcher fetcher(QuickSettings());
    Listener listener(fetcher);
    const QString path = QStringLiteral("/slow/100/2/1/1.png");
    fetcher.fetch(server.url(path));
    fetcher.fetch(server.url(path));
    // The second fetch joins the first while it is on its way: one pending, one outcome, one
    // request.
    EXPECT_EQ(fetcher.pending(), 1);
    ASSERT_TRUE(listener.waitFor(1));
    // Time for a stray second signal for the same URL to show.
    QTest::qWait(200);
    EXPECT_EQ(listener.outcomes.size(), 1U);
    EXPECT_EQ(server.requestsFor(path), 1);

    // Once it has arrived it is asked anew.
    fetcher.fetch(server.url(path));
    ASSERT_TRUE(listener.waitFor(2));
    EXPECT_EQ(server.requestsFor(path), 2);
}

TEST(TileFetcherTest, DroppedRequestsNeverStart)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    TileFetchSettings settings = QuickSettings();
    settings.perServer = 1;
    TileFetcher fetcher(settings);
    Listener listener(fetcher);
    for (int x = 0; x < 4; ++x) {
        fetcher.fetch(server.url(QStringLiteral("/slow/100/2/%1/0.png").arg(x)));
    }
    EXPECT_EQ(fetcher.pending(), 4);
    // Only the queued three are dropped; the one already sent runs on and still counts as pending.
    fetcher.dropQueued();
    EXPECT_EQ(fetcher.pending(), 1);
    ASSERT_TRUE(listener.waitFor(1));
    // Long enough for a dropped request to have reached the server had it been sent.
    QTest::qWait(300);
    EXPECT_EQ(listener.urls(),
              std::vector{Text(server.url(QStringLiteral("/slow/100/2/0/0.png")))});
    EXPECT_EQ(server.requestCount(), 1);

    // A dropped one is not taken for one still on its way.
    fetcher.fetch(server.url(QStringLiteral("/slow/100/2/3/0.png")));
    ASSERT_TRUE(listener.waitFor(2));
    EXPECT_EQ(Said(listener.outcomes[1]), "fetched");
}

TEST(TileFetcherTest, RedirectFollowed)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    TileFetcher fetcher(QuickSettings());
    Listener listener(fetcher);
    const QUrl url = server.url(QStringLiteral("/redirect/2/3/1.png"));
    fetcher.fetch(url);
    ASSERT_TRUE(listener.waitFor(1));
    const Outcome &outcome = listener.outcomes.front();
    EXPECT_EQ(Said(outcome), "fetched");
    EXPECT_EQ(Text(outcome.url), Text(url)); // as asked, not where it led
    EXPECT_EQ(WrongPixel(outcome.image, 3, 1, 256), std::nullopt);
    // Both the redirect and the tile it led to were asked once each.
    EXPECT_EQ(server.requestsFor(QStringLiteral("/redirect/2/3/1.png")), 1);
    EXPECT_EQ(server.requestsFor(QStringLiteral("/2/3/1.png")), 1);
}

TEST(TileFetcherTest, UserAgent)
{
    const struct
    {
        const char *name;
        const char *userAgent;
        const char *sent;
    } rows[] = {
        {"ours", "", "Pelmora/" PELMORA_VERSION},
        {"the settings'", "Atlas/2.0 (tests)", "Atlas/2.0 (tests)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackTileServer server;
        ASSERT_TRUE(server.isListening());
        TileFetchSettings settings = QuickSettings();
        settings.userAgent = QString::fromLatin1(row.userAgent);
        TileFetcher fetcher(settings);
        Listener listener(fetcher);
        fetcher.fetch(server.url(QStringLiteral("/0/0/0.png")));
        ASSERT_TRUE(listener.waitFor(1));
        EXPECT_EQ(server.lastUserAgent().toStdString(), row.sent);
    }
}

TEST(TileFetcherTest, StoppedInSilence)
{
    LoopbackTileServer server;
    ASSERT_TRUE(server.isListening());
    auto fetcher = std::make_unique<TileFetcher>(QuickSettings());
    Listener listener(*fetcher);
    fetcher->fetch(server.url(QStringLiteral("/slow/200/1/0/0.png")));
    fetcher->fetch(server.url(QStringLiteral("/slow/200/1/1/0.png")));
    fetcher->fetch(server.url(QStringLiteral("/slow/200/1/0/1.png"))); // queued
    // Waits until both first tiles are at the server, so the reset below meets two requests on
    // their way and one queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 2; }, WaitLimitMs));
    // Destroying the fetcher with work in hand: no signal is told, both open answers are stopped
    // and the queued tile is never sent.
    fetcher.reset();
    QTest::qWait(400);
    EXPECT_TRUE(listener.outcomes.empty());
    EXPECT_EQ(server.answersCutShort(), 2);
    EXPECT_EQ(server.requestCount(), 2);
}

// The disk cache, in a folder of the test's own.
class TileCacheTest : public ::testing::Test
{
protected:
    // Each test gets its own empty folder and server, so no tile carries over between tests.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.isListening());
    }

    [[nodiscard]] TileFetchSettings cachedSettings() const
    {
        TileFetchSettings settings = QuickSettings();
        settings.cacheFolder = folder.path();
        return settings;
    }

    // Fetches path with a fetcher of its own over the folder, and says how it ended.
    std::string fetchOnce(const QString &path)
    {
        // The fetcher ends on return, so whatever a later fetcher finds came from the disk folder,
        // not from this one's memory.
        TileFetcher fetcher(cachedSettings());
        Listener listener(fetcher);
        fetcher.fetch(server.url(path));
        if (!listener.waitFor(1)) {
            // No outcome within the limit gives a string that no expected value matches, so the
            // caller's ASSERT_EQ shows it.
            return "nothing";
        }
        return Said(listener.outcomes.front());
    }

    QTemporaryDir folder;
    LoopbackTileServer server;
};

TEST_F(TileCacheTest, AnotherFetcherFindsTheTileWithoutAsking)
{
    const QString path = QStringLiteral("/max-age/3600/2/1/3.png");
    ASSERT_EQ(fetchOnce(path), "fetched");
    ASSERT_EQ(server.requestCount(), 1);

    TileFetcher later(cachedSettings());
    // Read from the disk alone: the server's request count stays 1 below.
    const std::optional<CachedTile> tile = later.cached(server.url(path));
    ASSERT_TRUE(tile.has_value());
    EXPECT_TRUE(tile->fresh);
    EXPECT_EQ(WrongPixel(tile->image, 1, 3, 256), std::nullopt);
    // Tile (3, 1) was never fetched; (1, 3) being there must not make it so.
    EXPECT_FALSE(later.cached(server.url(QStringLiteral("/max-age/3600/2/3/1.png"))).has_value());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(TileCacheTest, Freshness)
{
    const struct
    {
        const char *name;
        const char *path;
        // The rows show: max-age 0, a past Expires or no-cache give stale; a Last-Modified ten
        // days old gives fresh, one at the moment sent stale; an ETag alone or no caching headers
        // still keep the tile, stale; bytes that are no image and an error answer keep nothing.
        const char *found; // "fresh", "stale" or "none"
    } rows[] = {
        {"max-age an hour", "/max-age/3600/2/0/0.png", "fresh"},
        {"max-age 0", "/max-age/0/2/0/1.png", "stale"},
        {"expires in an hour", "/expires/3600/2/0/2.png", "fresh"},
        {"expired an hour ago", "/expires/-3600/2/0/3.png", "stale"},
        {"no-cache beside a max-age", "/no-cache/max-age/3600/2/1/0.png", "stale"},
        {"modified ten days ago", "/last-modified/864000/2/1/1.png", "fresh"},
        {"modified at the moment sent", "/last-modified/0/2/1/2.png", "stale"},
        {"an ETag alone", "/etag/2/1/3.png", "stale"},
        {"no caching headers", "/2/2/0.png", "stale"},
        {"no image", "/max-age/3600/garbage/2/2/1.png", "none"},
        {"an error with a tile as body", "/status/404/max-age/3600/2/2/2.png", "none"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QString::fromLatin1(row.path);
        // The outcome is not checked here; the rows that fail are meant to, and what they leave on
        // disk is what is tested.
        fetchOnce(path);
        TileFetcher fetcher(cachedSettings());
        const std::optional<CachedTile> tile = fetcher.cached(server.url(path));
        EXPECT_EQ(!tile ? "none" : tile->fresh ? "fresh" : "stale", std::string(row.found));
    }
}

TEST_F(TileCacheTest, ErrorAnswerInTheCacheIsNoTile)
{
    // Qt does not keep error answers; a cache folder written by another keeper may hold one.
    const QUrl url = server.url(QStringLiteral("/1/0/0.png"));
    {
        QNetworkDiskCache cache;
        cache.setCacheDirectory(folder.path());
        QNetworkCacheMetaData metaData;
        metaData.setUrl(url);
        metaData.setSaveToDisk(true);
        metaData.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(3600));
        // A 404 answer with a whole tile as body, fresh for an hour: only its status makes it no
        // tile.
        metaData.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 404}});
        QIODevice *device = cache.prepare(metaData);
        ASSERT_NE(device, nullptr);
        device->write(LoopbackTileServer::TilePng(0, 0, 256));
        cache.insert(device);
    }
    TileFetcher fetcher(cachedSettings());
    EXPECT_FALSE(fetcher.cached(url).has_value());
}

TEST_F(TileCacheTest, FreshTileNotAskedAgain)
{
    const QString path = QStringLiteral("/max-age/3600/3/3/3.png");
    ASSERT_EQ(fetchOnce(path), "fetched");
    // The second fetcher finds the tile fresh on disk and answers without asking the server.
    ASSERT_EQ(fetchOnce(path), "fetched");
    EXPECT_EQ(server.requestsFor(path), 1);
}

TEST_F(TileCacheTest, WithoutAFolderEveryFetchAsks)
{
    const QString path = QStringLiteral("/max-age/3600/3/3/3.png");
    TileFetcher fetcher(QuickSettings());
    Listener listener(fetcher);
    fetcher.fetch(server.url(path));
    ASSERT_TRUE(listener.waitFor(1));
    fetcher.fetch(server.url(path));
    ASSERT_TRUE(listener.waitFor(2));
    EXPECT_EQ(server.requestsFor(path), 2);
    // Without a folder nothing is cached, so cached() finds nothing even right after a fetch.
    EXPECT_FALSE(fetcher.cached(server.url(path)).has_value());
}

TEST_F(TileCacheTest, StaleTileAskedAgainAndNotModified)
{
    // no-cache makes the kept tile stale at once; the ETag lets the server answer the second ask
    // with 304.
    const QString path = QStringLiteral("/no-cache/etag/3/4/5.png");
    ASSERT_EQ(fetchOnce(path), "fetched");
    TileFetcher fetcher(cachedSettings());
    Listener listener(fetcher);
    fetcher.fetch(server.url(path));
    ASSERT_TRUE(listener.waitFor(1));
    // A 304 still ends in fetched, its image the kept tile's pixels.
    EXPECT_EQ(Said(listener.outcomes.front()), "fetched");
    EXPECT_EQ(WrongPixel(listener.outcomes.front().image, 4, 5, 256), std::nullopt);
    EXPECT_EQ(server.requestsFor(path), 2);
    EXPECT_EQ(server.notModifiedCount(), 1);
}

TEST_F(TileCacheTest, KeptWithinItsSize)
{
    constexpr int tiles = 16;
    TileFetchSettings settings = cachedSettings();
    // Room for eight tiles' PNG bytes.
    settings.cacheBytes = 8 * LoopbackTileServer::TilePng(0, 0, 256).size();
    TileFetcher fetcher(settings);
    Listener listener(fetcher);
    for (int x = 0; x < tiles; ++x) {
        fetcher.fetch(server.url(QStringLiteral("/max-age/3600/4/%1/0.png").arg(x)));
    }
    ASSERT_TRUE(listener.waitFor(tiles));
    int kept = 0;
    for (int x = 0; x < tiles; ++x) {
        kept +=
            fetcher.cached(server.url(QStringLiteral("/max-age/3600/4/%1/0.png").arg(x))) ? 1 : 0;
    }
    EXPECT_GT(kept, 0);
    // Fewer than eight: the bound holds with room to spare, and the cache does not end up empty
    // either.
    EXPECT_LT(kept, 8);
}

TEST_F(TileCacheTest, EmptyCacheForgetsEverything)
{
    const QString path = QStringLiteral("/max-age/3600/1/1/1.png");
    ASSERT_EQ(fetchOnce(path), "fetched");
    TileFetcher fetcher(cachedSettings());
    ASSERT_TRUE(fetcher.cached(server.url(path)).has_value());
    // Clears the disk itself: a new fetcher over the same folder finds nothing either.
    fetcher.emptyCache();
    EXPECT_FALSE(fetcher.cached(server.url(path)).has_value());
    TileFetcher another(cachedSettings());
    EXPECT_FALSE(another.cached(server.url(path)).has_value());
}

} // namespace
