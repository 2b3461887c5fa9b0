#pragma once
// The framework's exceptions. Texts come from the error message file at run
// time, so codes are translated and documented outside the programs.
#include "OvException.h"

#include <QString>
#include <QVariantList>

class OvError : public OvException {
public:
  OvError(int code, int level = 2);
  // The looked-up text is a format ("%s", "%d" ...) applied to args; when the
  // formatting fails, the unformatted text is used.
  OvError(int code, const QVariantList& args, int level = 2);

  int Code = 0;
  int Level = 0;

  virtual QString LookupMessage() const;

protected:
  struct Deferred {};
  // For subclasses whose LookupMessage needs their own fields first.
  OvError(Deferred, int code, int level);
  void init(const QVariantList* args);
};

// An error with an OLE result code, shown as " (OLE=$XXXXXXXX)".
class OvOleError : public OvError {
public:
  OvOleError(int code, int oleCode, int level = 2);
  int OleCode = 0;
  QString LookupMessage() const override;
};

// An error reported by the application server.
class EDOError : public OvException {
public:
  using OvException::OvException;
};

// Delphi's Format for the framework's texts: %s %d %u %x %f %g %e %n %m %p %%,
// with optional index, '-', width and precision. Throws OvException
// ("Format '%s' invalid or incompatible with argument") on a mismatch.
QString OvFormat(const QString& format, const QVariantList& args);

// The process-wide trace of every OvError message created.
QStringList OvErrorTrace();

// Process-wide flag of the client tools once the server is lost.
extern int OvDisconnectedFromServer;
