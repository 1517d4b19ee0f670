#pragma once

#include "draw/TrackCard.h"

#include <QFont>
#include <QRect>
#include <QSize>

class QPainter;

namespace pelmora {

// The window's face, its controls' and the card's: an image made without a window shows the
// same card.
QFont WindowFont(bool bold = false);

// The card never reaches above this row of the canvas: above it stand the window's controls.
// Images keep the same rule, so that they show what the window shows.
inline constexpr int CardHighestTop = 60;

// Where card stands on a canvas of that size: the lower right corner. Empty when the canvas is
// too small to hold it below the controls.
QRect TrackCardPlace(QSize canvas, const TrackCard &card);

// Paints card over whatever the painter's canvas holds, at TrackCardPlace.
void PaintTrackCard(QPainter &painter, QSize canvas, const TrackCard &card);

} // namespace pelmora
