/*
 * Converts GUID texts for both the window and the command line. IdConvert picks the form by the
 * first character and goes through a GUID value to the opposite form; malformed tuples and braced
 * texts end in EConvertError. IdRunCommandLine adds a stricter check for packed text and turns
 * errors into messages and exit codes. Quotes are not handled in IdConvert, so callers run
 * IdStripQuotes first.
 */
#include "uMorph.h"

#include "uFunc.h"

#include <QTextStream>

namespace {

bool isTupleChar(QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; }

// Takes the next number off the front of rest.
qint64 takeNumber(QString& rest) {
  // Everything before the number is skipped, letters and inner parentheses too: "0x10" reads as
  // two numbers, 0 and 10.
  qsizetype start = 0;
  while (start < rest.size() && !isTupleChar(rest[start])) ++start;
  qsizetype end = start;
  while (end < rest.size() && isTupleChar(rest[end])) ++end;
  const QString token = rest.mid(start, end - start);
  rest.remove(0, end);
  bool ok = false;
  // Fails for an empty token (no number left), a misplaced minus as in "2-3", and values beyond 64
  // bits.
  const qint64 value = token.toLongLong(&ok, 10);
  if (!ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(token));
  return value;
}

GUID braced(const QString& text) {
  GUID g;
  if (!OvTryStringToGuid(text, g)) throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
  return g;
}

const char* const kUsage =
    "Usage: IdMorph                 the conversion window\n"
    "       IdMorph --convert TEXT  prints TEXT converted: a tuple \"(1, 2, ...)\" or a braced\n"
    "                               GUID gives the packed text, a packed text the braced GUID\n"
    "       IdMorph --new           prints a new GUID, braced and packed\n";

}  // namespace

QString IdStripQuotes(const QString& text) {
  if (!text.startsWith(u'\'')) return text;
  return text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
}

GUID IdParseTuple(const QString& text) {
  QString rest = text;
  GUID g;
  // Each call shortens rest, so the fields must be read in this order. The casts keep the low
  // bits: 257 becomes 1 in a byte, -1 becomes 255.
  g.Data1 = quint32(takeNumber(rest));
  g.Data2 = quint16(takeNumber(rest));
  g.Data3 = quint16(takeNumber(rest));
  for (uint8_t& b : g.Data4) b = uint8_t(takeNumber(rest));
  return g;
}

QString IdConvert(const QString& text) {
  if (text.startsWith(u'(')) return OvPackGUID(IdParseTuple(text));
  if (text.startsWith(u'{')) return OvPackGUID(braced(text));
  return OvGuidToString(OvUnPackGUID(text));
}

bool IdIsCommandLine(const QStringList& args) {
  static const QStringList options{QStringLiteral("--convert"), QStringLiteral("--new"), QStringLiteral("--help"),
                                   QStringLiteral("-h")};
  return !args.isEmpty() && options.contains(args.first());
}

int IdRunCommandLine(const QStringList& args, QTextStream& out, QTextStream& err) {
  // value(0) gives an empty string for an empty list, which ends at the usage text with code 2.
  const QString option = args.value(0);
  if (option == u"--new" && args.size() == 1) {
    const GUID g = OvCreateGuid();
    out << OvGuidToString(g) << '\n' << OvPackGUID(g) << '\n';
    return 0;
  }
  if (option == u"--convert" && args.size() == 2 && !args[1].isEmpty()) {
    const QString text = IdStripQuotes(args[1]);
    // Unlike the window, a script gets no silent null GUID for a bad packed text.
    const bool packed = !text.startsWith(u'(') && !text.startsWith(u'{');
    // Unpacking and packing again must give the same text. This catches a wrong length, foreign
    // characters and set padding bits; toUpper lets lower-case input pass.
    if (packed && OvPackGUID(OvUnPackGUID(text)) != text.toUpper()) {
      err << "IdMorph: '" << text << "' is not a packed GUID (26 characters 0-5, A-Z)\n";
      return 1;
    }
    try {
      // IdConvert throws before anything is written, so a failure leaves out empty.
      out << IdConvert(text) << '\n';
      return 0;
    } catch (const EConvertError& e) {
      err << "IdMorph: " << e.message() << '\n';
      return 1;
    }
  }
  const bool help = option == u"--help" || option == u"-h";
  (help ? out : err) << kUsage;
  return help ? 0 : 2;
}
