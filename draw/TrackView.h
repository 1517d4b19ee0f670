#pragma once

#include "draw/DrawView.h"
#include "track/TrackStore.h"

#include <cstdint>
#include <optional>

namespace pelmora {

// Where the drawing sits in the canvas: the fit, pan and zoom arithmetic of the window and of
// --render --fit.

struct TrackFit
{
    std::int32_t scale = InitialDrawScale;
    PanOffset pan;
};

// The largest whole scale up to the slider's largest, and down to LeastFitScale, at which the
// track's extent in the projection fits a canvas of width x height inside the drawing's own
// margins on all sides, and the pan that centres it there. A track of one point, or of no
// extent, takes the largest scale.
TrackFit FitTrack(const TrackData &store, int width, int height,
                  MapProjection projection = MapProjection::Degrees);

// The scale a wheel turned by notches (1 a notch; fractions for fine wheels) gives: 1.25 a
// notch, rounded, within the slider's range; from a fit below it, never further out, and in by
// 1.25 a notch as anywhere (by a whole pixel at least).
std::int32_t ScaleAfterWheel(std::int32_t scale, double notches);

// The pan that keeps the canvas pixel (x, y) over the same place of the track when the scale
// goes from oldScale to newScale, in either projection: both place a point at its distance
// from the origin (LeftMargin, TopMargin) plus the pan times the scale.
PanOffset PanForZoomAbout(PanOffset pan, std::int32_t oldScale, std::int32_t newScale, double x,
                          double y);

// The slot of the point drawn nearest the canvas position (x, y), measured to the centre of
// the pixel the point projects to at the store's scale in view (its pan and projection), if
// one lies within `within` pixels. The earliest slot wins a tie.
std::optional<std::int32_t> NearestDrawnPoint(const TrackData &store, const DrawView &view,
                                              double x, double y, double within);

// The centre of the pixel the point in slot is drawn on, the view's pan added, in double as the
// pointer search places it; none where no pixel can show it.
struct CanvasPlace
{
    double x = 0;
    double y = 0;
};
std::optional<CanvasPlace> DrawnCentreOf(const TrackData &store, const DrawView &view,
                                         std::int32_t slot);

} // namespace pelmora
