#pragma once

#include "draw/ProfileGraph.h"
#include "track/TrackStore.h"
#include "track/TrackTimes.h"

#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <optional>

class QEvent;
class QMouseEvent;
class QPaintEvent;
class QPainter;

namespace pelmora {

// The pane under the map: one measured value of the track shown (elevation unless told
// otherwise) against the clock or the distance along it. It is linked with the map both ways:
// the pointer over the plot names the slot under it (pointerAtSlot), and the window marks a
// slot on it (markSlot) with a line down the plot and a dot at the value. Its height follows
// its font; its layout is made once a track, value, axis and size, so a repaint costs its
// width.
class ProfilePane : public QWidget
{
    Q_OBJECT

public:
    explicit ProfilePane(QWidget *parent = nullptr);

    // The track to show, after a load or a clear; the pane reads store until the next call, so
    // call it again whenever the store changes. Speeds are read as the store has them: whoever
    // asks for the speed fills the missing ones first (FillMissingSpeeds).
    void showTrack(const TrackData &store, const TrackClock &clock);
    // Shows no track at all.
    void clearTrack();

    void setValue(PointValue which);
    [[nodiscard]] PointValue value() const { return m_value; }
    void setAxis(ProfileAxis axis);
    [[nodiscard]] ProfileAxis axis() const { return m_axis; }

    // Marks slot, or no slot, as the map's pointer names it; tells nobody.
    void markSlot(std::optional<std::int32_t> slot);
    [[nodiscard]] std::optional<std::int32_t> markedSlot() const { return m_marked; }

    // Paints what the pane shows, at the size of area, into area of painter: for a picture
    // that shows the pane with the map.
    void paintInto(QPainter &painter, QRect area) const;

    // The layout at the pane's size now; none without a track.
    [[nodiscard]] const ProfileLayout *layout() const;

    // The pane's height for its font: ten lines and a margin, 150 pixels at the window's face.
    [[nodiscard]] int heightForFont() const;

Q_SIGNALS:
    // The pointer over the plot has come to the point of slot (sent when the slot changes).
    void pointerAtSlot(std::int32_t slot);
    // The pointer that named a slot has left the plot.
    void pointerLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] const ProfileLayout *layoutAt(QSize size) const;
    void dropLayout();
    void pointerGone();

    // What the layouts are made from; the distances it works out outlive a resize.
    mutable std::optional<ProfileTrack> m_track;
    mutable std::optional<ProfileLayout> m_layout;
    PointValue m_value = PointValue::Elevation;
    ProfileAxis m_axis = ProfileAxis::ClockTime;
    std::optional<std::int32_t> m_marked;
    std::optional<std::int32_t> m_pointerSlot; // the slot last sent by pointerAtSlot
};

} // namespace pelmora
