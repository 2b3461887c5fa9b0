#pragma once
// Reference pictures of metafiles drawn by Inkscape, an independent renderer,
// and the comparison of the player's pictures with them. Used by the tests
// and the fidelity benchmark; never by the programs.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

// Inkscape's program, or empty when it is not installed.
QString OvInkscapeProgram();

// Draws each metafile width pixels wide. Pictures already in cacheDir (by
// the metafile's bytes, the width and the Inkscape program) are taken from
// there; the others are drawn in one Inkscape run and added. A metafile
// Inkscape could not draw gives a null image; error then says why.
QList<QImage> OvInkscapePictures(const QList<QByteArray>& emfs, int width, const QString& cacheDir,
                                 QString* error = nullptr);

struct TOvPictureDifference {
  double mean = 0;       // mean grey difference over the picture, 0..255
  double strong = 0;     // share of pixels differing by more than 64
  double worstTile = 0;  // mean grey difference of the worst tile, 0..255
  QRect worstTileRect;   // where that tile is, in picture pixels
};

// Both pictures are flattened on white and blurred to grey (a third of the
// size and back), so anti-aliasing and hinting do not count; then compared
// over the whole and per tile of tile x tile picture pixels, so that one
// misplaced word stands out even on a page that is otherwise alike.
TOvPictureDifference OvComparePictures(const QImage& ours, const QImage& reference, int tile = 48);

// Both pictures side by side (ours left), for looking at a difference.
QImage OvSideBySide(const QImage& ours, const QImage& reference);

// Limits the fidelity set meets against Inkscape: the page as a whole, and
// the worst tile, where a missing or misplaced word shows.
inline constexpr double kOvFidelityMaxMean = 4.0;
inline constexpr double kOvFidelityMaxWorstTile = 24.0;
inline bool OvWithinFidelity(const TOvPictureDifference& d) {
  return d.mean <= kOvFidelityMaxMean && d.worstTile <= kOvFidelityMaxWorstTile;
}
