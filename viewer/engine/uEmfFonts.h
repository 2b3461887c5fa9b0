#pragma once
// The installed font family that stands in for the face name of a metafile
// font. Internal to the engine.
#include <QString>

struct TOvEmfFace {
  enum Match {
    Alias,     // a Windows face, drawn in its metric-compatible family
    Exact,     // the family is installed under this very name
    Named,     // found by fontconfig by family (blanks and case aside), full or PostScript name
    Hinted,    // chosen by the pitch-and-family hints
    Fallback,  // nothing fits: the default family
  };
  QString family;
  Match match = Fallback;
  int weight = 0;       // a full or PostScript name's own weight (1..1000), else 0
  bool italic = false;  // ... and slant
  // Glyph indices recorded in the named face are only valid in that very face.
  bool SameFace() const { return match == Exact || match == Named; }
};

// Windows: face, else pitch and family (roman, swiss, modern, fixed pitch)
// as GDI's font mapper would use them, else the default. Results are kept
// for the life of the process.
TOvEmfFace OvEmfFace(const QString& face, quint8 pitchAndFamily);
inline QString OvEmfFontFamily(const QString& face, quint8 pitchAndFamily) {
  return OvEmfFace(face, pitchAndFamily).family;
}
