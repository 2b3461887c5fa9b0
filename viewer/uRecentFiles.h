#pragma once
// The reports opened last, newest first, kept per user beside the viewer's
// other settings (key "Software\KELTRA a.s.\QVXView\Recent", value "Files").
#include <QStringList>

class TOvRecentFiles {
public:
  static constexpr int kMax = 10;

  // Puts the file (made absolute) first, dropping older mentions of it.
  static void Add(const QString& fileName);
  // Newest first; files that no longer exist are left out.
  static QStringList Files();
  static void Clear();
};
