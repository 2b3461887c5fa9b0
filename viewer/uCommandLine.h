#pragma once
// What QVXView was asked to do by its command line: show the usage or the
// version, export or print without a window, or open reports in a window
// (handing them to a running one unless --new-window is given).
#include <QString>
#include <QStringList>

struct OvViewerCommand {
  enum Kind { Open, Help, Version, Export, Bad };
  Kind kind = Open;
  QStringList files;       // Open: the parameters to open, as given
  bool newWindow = false;  // Open: never hand the files to a running viewer
  QString error;           // Bad: what is wrong
};

// args without the program name. Options start with "--"; "--" ends them.
// --export and --print (with their own options) go to the export command.
OvViewerCommand OvParseViewerCommand(const QStringList& args);

// The whole usage text, for --help and after a bad command line.
QString OvViewerUsage();
// "QVXView 2.01".
QString OvViewerVersion();
