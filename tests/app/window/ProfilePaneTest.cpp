// The profile pane on Qt's offscreen platform: the pointer over the plot names its slot, a
// marked slot shows as a red line, and the pane paints the same into a picture as on screen.
#include "app/window/ProfilePane.h"
#include "tests/support/ScratchStore.h"
#include "track/TimeStamp.h"
#include "track/TrackBuilder.h"

#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace pelmora;

namespace {

constexpr int PaneWidth = 500;
constexpr std::int32_t Points = 100;

// A climb and a descent, one point a second from noon on 2024-06-01, with elevations.
void LoadHill(TrackData &store)
{
    TrackBuilder builder(store, TrackFormat::Gpx);
    const std::int64_t noon = DaysFromCivil({2024, 6, 1}) * SecondsPerDay + 12 * SecondsPerHour;
    for (std::int32_t i = 0; i < Points; ++i) {
        TrackSample sample;
        sample.x = 8.5f + 0.0001f * float(i);
        sample.y = 47.3f;
        sample.time = noon + i;
        sample.set(PointValue::Elevation, 400.0f + 100.0f * std::sin(float(i) / 30.0f));
        builder.add(sample);
    }
    ASSERT_EQ(builder.finish({}).outcome, TrackReadResult::Outcome::Complete);
}

class ProfilePaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadHill(store);
        pane.resize(PaneWidth, pane.height());
        pane.showTrack(store, TrackClock{store.FirstDate, 0});
        ASSERT_NE(pane.layout(), nullptr);
        ASSERT_TRUE(pane.layout()->hasGraph());
    }

    void moveTo(int x, int y)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), pane.mapToGlobal(QPointF(x, y)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&pane, &move);
    }

    [[nodiscard]] QImage grabbed()
    {
        return pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    [[nodiscard]] int middleRow() const
    {
        const ProfilePlot &plot = pane.layout()->plot();
        return plot.top + plot.height / 2;
    }

    TrackData &store = ScratchStore<0>();
    ProfilePane pane;
};

bool IsMarkerRed(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

int InkedPixels(const QImage &image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            inked += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    return inked;
}

// The columns that are red from the plot's top to its bottom.
std::vector<int> RedColumns(const QImage &image, const ProfilePlot &plot)
{
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        bool red = true;
        for (int y = plot.top; y <= plot.bottom() && red; ++y) {
            red = IsMarkerRed(image.pixel(x, y));
        }
        if (red) {
            columns.push_back(x);
        }
    }
    return columns;
}

TEST_F(ProfilePaneTest, PointerOverThePlotNamesTheNearestSlotAndMarksIt)
{
    const ProfilePlot plot = pane.layout()->plot();
    const struct
    {
        const char *name;
        int x;
        std::int32_t slot;
    } cases[] = {
        {"PlotLeft", plot.left, 0},
        {"PlotRight", plot.right(), Points - 1},
        {"ColumnOfSlot37", *pane.layout()->columnOf(37), 37},
        // Points about 4.4 columns apart: a column a pixel on is still nearest the same.
        {"BesideSlot62", *pane.layout()->columnOf(62) + 1, 62},
    };
    QSignalSpy named(&pane, &ProfilePane::pointerAtSlot);
    QSignalSpy left(&pane, &ProfilePane::pointerLeft);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        named.clear();
        moveTo(c.x, middleRow());
        ASSERT_EQ(named.count(), 1);
        EXPECT_EQ(named.takeFirst().at(0).value<std::int32_t>(), c.slot);
        EXPECT_EQ(pane.markedSlot(), c.slot);
        EXPECT_EQ(RedColumns(grabbed(), plot), std::vector<int>{*pane.layout()->columnOf(c.slot)});
    }
    // The same slot again says nothing new; off the plot the mark goes, once.
    moveTo(plot.right(), middleRow());
    moveTo(plot.right(), middleRow() + 1);
    EXPECT_EQ(named.count(), 1);
    EXPECT_EQ(left.count(), 0);
    moveTo(plot.left - 2, middleRow());
    moveTo(plot.left - 3, middleRow());
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(pane.markedSlot(), std::nullopt);
    EXPECT_TRUE(RedColumns(grabbed(), plot).empty());
}

TEST_F(ProfilePaneTest, MarkedSlotPaintsARedLineAtItsColumn)
{
    const ProfilePlot plot = pane.layout()->plot();
    EXPECT_TRUE(RedColumns(grabbed(), plot).empty());
    QSignalSpy named(&pane, &ProfilePane::pointerAtSlot);
    for (const std::int32_t slot : {0, 50, Points - 1}) {
        SCOPED_TRACE(slot);
        pane.markSlot(slot);
        const QImage image = grabbed();
        const std::optional<std::int32_t> column = pane.layout()->columnOf(slot);
        ASSERT_TRUE(column.has_value());
        EXPECT_EQ(RedColumns(image, plot), std::vector<int>{*column});
        // And a red dot on the curve, at the slot's value.
        const std::optional<ProfilePoint> point = pane.layout()->pointOf(slot);
        ASSERT_TRUE(point.has_value());
        EXPECT_TRUE(IsMarkerRed(image.pixel(std::min(point->x + 2, plot.right()), point->y)));
    }
    pane.markSlot(std::nullopt);
    EXPECT_TRUE(RedColumns(grabbed(), plot).empty());
    EXPECT_EQ(named.count(), 0); // marking from the map tells nobody
}

TEST_F(ProfilePaneTest, PaintIntoPaintsWhatThePaneShows)
{
    const struct
    {
        const char *name = nullptr;
        PointValue value = PointValue::Elevation;
        ProfileAxis axis = ProfileAxis::ClockTime;
        std::optional<std::int32_t> marked;
    } cases[] = {
        {"ClockTime", PointValue::Elevation, ProfileAxis::ClockTime, std::nullopt},
        {"DistanceMarked", PointValue::Elevation, ProfileAxis::Distance, 20},
        {"NoteForAValueNotKept", PointValue::HeartRate, ProfileAxis::ClockTime, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pane.setValue(c.value);
        pane.setAxis(c.axis);
        pane.markSlot(c.marked);
        const QImage shown = grabbed();
        // Into a larger picture, below something else: the pane's area of it is the same.
        QImage picture(pane.width() + 40, pane.height() + 30, QImage::Format_RGB32);
        picture.fill(Qt::black);
        {
            QPainter painter(&picture);
            pane.paintInto(painter, QRect(QPoint(40, 30), pane.size()));
        }
        EXPECT_EQ(picture.copy(QRect(QPoint(40, 30), pane.size())), shown);
        EXPECT_EQ(picture.pixel(39, 29), qRgb(0, 0, 0)); // nothing outside the area
        EXPECT_GT(InkedPixels(shown), 0);                // it painted
    }
    EXPECT_EQ(pane.layout()->note(), "No heart rate in this track");
}

TEST_F(ProfilePaneTest, HeightFollowsTheFont)
{
    const int before = pane.height();
    EXPECT_GE(before, 130);
    EXPECT_LE(before, 170);
    QFont larger = pane.font();
    larger.setPixelSize(22);
    pane.setFont(larger);
    EXPECT_GT(pane.height(), before + 100);
    EXPECT_EQ(pane.height(), pane.heightForFont());
}

} // namespace
