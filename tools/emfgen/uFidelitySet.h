#pragma once
// Generated metafiles that cover the record kinds and mapping modes as other
// programs write them (charts, diagrams, clip art, report pages), for
// comparing the player with an independent renderer.
#include <QByteArray>
#include <QList>
#include <QString>

// Inkscape misses some records (the fixed mapping modes, the current
// position of text, region clips, raster operations, alpha, font widths
// ...). For those a page has a second form that draws the same picture
// with records Inkscape handles; Inkscape draws that one for comparison.
struct TOvFidelityPage {
  QString name;
  QByteArray emf;        // as programs write it: what the player plays
  QByteArray reference;  // what Inkscape draws
};

QList<TOvFidelityPage> OvFidelitySet();

// The width in pixels the pages are compared at.
inline constexpr int kOvFidelityWidth = 800;

// Pages of the set that draw what charting and drawing programs write
// (uFidelityCharts.cpp).
QList<TOvFidelityPage> OvFidelityChartPages();
