#pragma once
// The converter's text forms of a GUID: the tuple of eleven numbers of source
// code, the braced text and the framework's packed text. Qt Core only, so the
// command line needs no display.
#include "OvGuid.h"
#include "OvVariant.h"  // EConvertError, the run-time library's conversion error
#include "uError.h"

#include <QString>
#include <QStringList>

class QTextStream;

// Removes the surrounding apostrophes of a pasted literal: when the text
// starts with "'", its first and last characters go.
QString IdStripQuotes(const QString& text);

// "(" followed by eleven integers separated by anything but digits and "-";
// each is converted as a 64-bit integer and cut to its field's width.
// Throws EConvertError for a missing or malformed number.
GUID IdParseTuple(const QString& text);

// The conversion of the converter's button, after the quotes are stripped:
// a tuple or a braced text gives the packed text, anything else is unpacked
// (the null GUID unless it is 26 characters long) and given braced.
// Throws EConvertError for a malformed tuple or braced text.
QString IdConvert(const QString& text);

// The command line for scripts: "--convert TEXT", "--new", "--help".
bool IdIsCommandLine(const QStringList& args);
// Runs it (args without the program name) and returns the exit code:
// 0 done, 1 the text cannot be converted, 2 wrong use.
int IdRunCommandLine(const QStringList& args, QTextStream& out, QTextStream& err);
