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
  double mean = 0;       // mean grey difference of 8-pixel cells over the picture, 0..255
  double strong = 0;     // share of cells differing by more than 64
  double worstWindow = 0;  // ink out of place in the worst window: its mean grey balance, 0..255
  QRect worstWindowRect;   // where that window is, in picture pixels
};

// Both pictures are flattened on white and blurred to grey (half the size),
// so anti-aliasing does not count; then compared over the whole in cells of
// 8 pixels, and by the balance of ink in every window of window x window
// picture pixels (moved by a quarter window): a word moved, missing or
// doubled leaves a window with more or less ink than the reference, while
// a pixel's shift or different hinting keeps the balance.
TOvPictureDifference OvComparePictures(const QImage& ours, const QImage& reference, int window = 24);

// Both pictures side by side (ours left), for looking at a difference.
QImage OvSideBySide(const QImage& ours, const QImage& reference);

// Limits the fidelity set meets against Inkscape: the page as a whole, and
// the worst window, where a missing or misplaced word shows.
inline constexpr double kOvFidelityMaxMean = 4.0;
inline constexpr double kOvFidelityMaxWorstWindow = 30.0;
inline bool OvWithinFidelity(const TOvPictureDifference& d) {
  return d.mean <= kOvFidelityMaxMean && d.worstWindow <= kOvFidelityMaxWorstWindow;
}
