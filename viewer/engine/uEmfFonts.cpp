// Face names as report generators and PDF tools write them ("Arial",
// "DejaVuSerif", "LiberationMono-Bold", "DejaVu Sans Mono Bold") resolved
// through fontconfig, which Qt's font database is built on.
#include "uEmfFonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>
#include <fontconfig/fontconfig.h>
#include <memory>

namespace {
// The face must be written in lower case, since AliasOf lowers the requested name before it
// compares.
struct FaceAlias {
  const char* face;
  const char* family;
};

// Metric-compatible families first, so the recorded spacing still fits.
const FaceAlias kAliases[] = {
    {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
    {"arial ce", "Liberation Sans"},       {"ms sans serif", "Liberation Sans"},
    {"microsoft sans serif", "Liberation Sans"}, {"tahoma", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},            {"segoe ui", "Liberation Sans"},
    {"calibri", "Liberation Sans"},        {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
    {"times new roman ce", "Liberation Serif"}, {"ms serif", "Liberation Serif"},
    {"georgia", "DejaVu Serif"},           {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},        {"courier new ce", "Liberation Mono"},
    {"lucida console", "DejaVu Sans Mono"}, {"consolas", "DejaVu Sans Mono"},
};

// Gives an empty string both for a face that is not listed and for one whose replacement is not
// installed, so the caller goes on to its next choice in either case.
QString AliasOf(const QString& face) {
  const QString key = face.toLower();
  for (const FaceAlias& a : kAliases)
    if (key == QLatin1String(a.face) && QFontDatabase::hasFamily(QString::fromLatin1(a.family)))
      return QString::fromLatin1(a.family);
  return QString();
}

// This and the next two deleters let unique_ptr release fontconfig's C objects on every way out of
// a function.
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};

// The text belongs to the pattern, so it is copied into a QString before the pattern can be
// destroyed.
QString StringOf(FcPattern* font, const char* object) {
  FcChar8* value = nullptr;
  return FcPatternGetString(font, object, 0, &value) == FcResultMatch
             ? QString::fromUtf8(reinterpret_cast<const char*>(value))
             : QString();
}

// Weight on the 1..1000 scale of the font record.
int WeightOf(FcPattern* font) {
  int w = 0;
  if (FcPatternGetInteger(font, FC_WEIGHT, 0, &w) != FcResultMatch)
    return 0;
  // Fontconfig counts weights on its own scale, where regular is 80; the conversion makes that
  // 400.
  return int(FcWeightToOpenType(w));
}

// The installed fonts whose object (family, full name, PostScript name)
// is face; fontconfig compares family names without blanks and case.
bool ListNamed(const char* object, const QString& face, TOvEmfFace& out) {
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  const QByteArray name = face.toUtf8();
  FcPatternAddString(pattern.get(), object, reinterpret_cast<const FcChar8*>(name.constData()));
  // Only the properties listed here are present in the fonts returned, so a property read below
  // must be named here too.
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr));
  std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts || fonts->nfont == 0)
    return false;
  // A family name matches every style: take the regular one.
  FcPattern* best = fonts->fonts[0];
  // Replaces the choice only by an upright font strictly nearer to 400. If a bold font of 700
  // comes first, its distance is 300 and a regular one with distance 0 takes over.
  for (int i = 0; i < fonts->nfont; ++i) {
    int slant = 0;
    FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant);
    if (std::abs(WeightOf(fonts->fonts[i]) - 400) < std::abs(WeightOf(best) - 400) && slant == FC_SLANT_ROMAN)
      best = fonts->fonts[i];
  }
  out.family = StringOf(best, FC_FAMILY);
  // Qt has to know the family as well, or it could not be drawn with. A failed try may leave a
  // name in out, but each later step of Resolve that yields a result overwrites it.
  if (out.family.isEmpty() || !QFontDatabase::hasFamily(out.family))
    return false;
  out.match = TOvEmfFace::Named;
  // A full or PostScript name denotes one particular style, so its weight and slant are passed on.
  // A family name says nothing about style, and both stay at their defaults.
  if (qstrcmp(object, FC_FAMILY) != 0) {
    int slant = 0;
    FcPatternGetInteger(best, FC_SLANT, 0, &slant);
    out.weight = WeightOf(best);
    out.italic = slant != FC_SLANT_ROMAN;
  }
  return true;
}

// The family fontconfig prefers for a generic name (serif, sans-serif, monospace).
QString Generic(const char* name) {
  std::unique_ptr<FcPattern, PatternFree> pattern(
      FcNameParse(reinterpret_cast<const FcChar8*>(name)));
  // Both substitutions have to come before the match: the first applies the configured preferences
  // for the generic name, the second fills in the properties still unset.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternFree> match(FcFontMatch(nullptr, pattern.get(), &result));
  return match ? StringOf(match.get(), FC_FAMILY) : QString();
}

// Goes from the surest answer to the vaguest and stops at the first that holds. The alias comes
// before the installed family, so a listed face gets its replacement even where the face itself is
// installed.
TOvEmfFace Resolve(const QString& face, quint8 pitchAndFamily) {
  TOvEmfFace out;
  if (!face.isEmpty()) {
    if (const QString alias = AliasOf(face); !alias.isEmpty())
      return {alias, TOvEmfFace::Alias};
    if (QFontDatabase::hasFamily(face))
      return {face, TOvEmfFace::Exact};
    if (ListNamed(FC_FAMILY, face, out) || ListNamed(FC_FULLNAME, face, out) ||
        ListNamed(FC_POSTSCRIPT_NAME, face, out))
      return out;
  }
  // The hints as GDI's mapper reads them: fixed pitch or modern, roman, swiss.
  const int family = pitchAndFamily & 0xF0;
  const char* gdi = nullptr;
  const char* generic = nullptr;
  // Fixed pitch is tested first and wins over the family bits. A value of 0x31 has low bits 1 and
  // gives Courier New, while 0x12 has low bits 2 and family 0x10 and gives Times New Roman.
  if ((pitchAndFamily & 0x3) == 1 || family == 0x30) {
    gdi = "Courier New";
    generic = "monospace";
  } else if (family == 0x10) {
    gdi = "Times New Roman";
    generic = "serif";
  } else if (family == 0x20) {
    gdi = "Arial";
    generic = "sans-serif";
  }
  if (gdi) {
    out.family = AliasOf(QString::fromLatin1(gdi));
    if (out.family.isEmpty())
      out.family = Generic(generic);
    if (!out.family.isEmpty()) {
      out.match = TOvEmfFace::Hinted;
      return out;
    }
  }
  out.family = AliasOf(QStringLiteral("Arial"));
  if (out.family.isEmpty())
    out.family = Generic("sans-serif");
  out.match = TOvEmfFace::Fallback;
  return out;
}
}  // namespace

// The lock is held while a new face is resolved, so threads asking for the same face do the work
// once, and the result is copied out before the lock is released. The hints are part of the key
// because the same name can end in different families. A font installed later does not change an
// answer already kept.
TOvEmfFace OvEmfFace(const QString& face, quint8 pitchAndFamily) {
  static QMutex lock;
  static QHash<QString, TOvEmfFace> known;
  const QString trimmed = face.trimmed();
  const QString key = trimmed + QChar(u'|') + QString::number(pitchAndFamily);
  QMutexLocker hold(&lock);
  auto it = known.constFind(key);
  if (it != known.constEnd())
    return *it;
  return *known.insert(key, Resolve(trimmed, pitchAndFamily));
}
