/*
 * Implements text helpers, a 26-character GUID text and the entry points for message boxes and
 * modal forms. The text functions return new strings; only OvToken also changes its argument, so
 * that repeated calls walk through a list. OvMessageBox translates its enumerations into a request
 * for the dialog service and, when there is none, prints the text and answers with the default
 * button. OvShowModal shares a nesting counter and a hook with the functions after it; both are
 * plain variables without a lock.
 */
#include "uFunc.h"

#include "OvAnsi.h"
#include "OvDialogService.h"
#include "OvPaths.h"

#include <QRandomGenerator>
#include <cstdio>

// --- text ---

namespace {

// Blanks and control characters, as the framework's trimming sees them.
bool isBlankOrControl(QChar c) { return c.unicode() <= 32; }

// Narrows the range b to e from both ends; for a text of blanks only, b reaches e and the result
// is empty. Characters above code 32, such as the no-break space, stay.
QString trimBlanks(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && isBlankOrControl(s.at(b))) ++b;
  while (e > b && isBlankOrControl(s.at(e - 1))) --e;
  return s.mid(b, e - b);
}

}  // namespace

QString OvBoolToAN(bool value) { return value ? QStringLiteral("A") : QStringLiteral("N"); }

// Anything but a single A or a counts as false, including an empty text or "A" followed by a
// blank.
bool OvANToBool(const QString& text) { return text.size() == 1 && (text.at(0) == u'A' || text.at(0) == u'a'); }

int OvMinInt(int a, int b) { return a < b ? a : b; }

// The guard matters because QString::left returns the whole string for a negative count.
QString OvLeft(const QString& s, int count) { return count <= 0 ? QString() : s.left(count); }

QString OvTail(const QString& s, int count) { return count <= 0 ? QString() : s.right(count); }

// Turns the 1-based position into Qt's 0-based one: from 3 on "abcdef" gives "cdef".
QString OvFromPos(const QString& s, int from) { return from <= 1 ? s : s.mid(from - 1); }

QString OvAppendBackslash(const QString& s) { return s.endsWith(kOvPathDelim) ? s : s + QChar(kOvPathDelim); }

QString OvRemoveBackslash(const QString& s) { return s.endsWith(kOvPathDelim) ? s.chopped(1) : s; }

QString OvNormalizeFolder(const QString& s) {
  const QString t = trimBlanks(s);
  // An empty folder stays empty; appending the separator would turn it into the root path.
  return t.isEmpty() ? t : OvAppendBackslash(t);
}

QString OvRandomID(int count) {
  static constexpr char16_t alphabet[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  QString id;
  // The bound equals the alphabet's length, so the terminating null is out of reach. Change both
  // together.
  for (int i = 0; i < count; ++i) id += QChar(alphabet[QRandomGenerator::global()->bounded(36)]);
  return id;
}

bool OvIsEmptyText(const QString& s) { return trimBlanks(s).isEmpty(); }

bool OvIsWordDelimiter(QChar c) {
  static const QString delimiters = QStringLiteral(".,:;!?-+*/=%$§~|\\'\"<>(){}[] \t\r\n");
  return delimiters.contains(c);
}

QString OvSearchReplace(const QString& s, const QString& find, const QString& replace, TOvSROptions options) {
  // An empty search text would match at position 0 without consuming anything, and replacing all
  // would not end.
  if (find.isEmpty()) return s;
  const bool caseSensitive = options.contains(sroCaseSensitive);
  const QString needle = caseSensitive ? find : OvAnsiUpper(find);
  QString rest = s;
  // Positions found in this copy are applied to rest, so both must have equal length and be
  // shortened together.
  QString searchRest = caseSensitive ? s : OvAnsiUpper(s);
  QString out;
  for (;;) {
    const qsizetype at = searchRest.indexOf(needle);
    if (at < 0) break;
    out += rest.left(at);
    const QString matched = rest.mid(at, find.size());
    rest.remove(0, at + find.size());
    searchRest.remove(0, at + find.size());
    bool whole = true;
    if (options.contains(sroWholeWords)) {
      const bool wordStart = at == 0 || OvIsWordDelimiter(out.back());
      const bool wordEnd = rest.isEmpty() || OvIsWordDelimiter(rest.front());
      whole = wordStart && wordEnd;
    }
    // Replaced text moves to out and is not searched again, so replacing "a" with "aa" ends.
    out += whole ? replace : matched;
    if (!options.contains(sroReplaceAll)) break;
  }
  return out + rest;
}

QString OvToken(QString& s, const QString& delimiter) {
  // A leading delimiter yields an empty token. "a" and "a;" both give "a" and leave s empty, so
  // the caller cannot tell them apart.
  const qsizetype at = delimiter.isEmpty() ? -1 : s.indexOf(delimiter);
  QString token;
  if (at < 0) {
    token = s;
    s.clear();
  } else {
    token = s.left(at);
    s.remove(0, at + delimiter.size());
  }
  return token;
}

// --- GUID ---

namespace {

// 128 bits at five per character need 26 characters; the last one holds three GUID bits and two
// zero bits.
constexpr int kPackedLength = 26;

char16_t packedDigit(unsigned v) { return v < 6 ? char16_t(u'0' + v) : char16_t(u'A' + (v - 6)); }

// Reverses packedDigit: '5' gives 5, 'A' gives 65 - 59 = 6 and 'Z' gives 31. The mask keeps other
// characters in range, and lower-case letters read like upper-case ones.
unsigned packedValue(unsigned char code) {
  const int v = code <= 64 ? int(code) - 48 : int(code) - 59;
  return unsigned(v) & 31u;
}

}  // namespace

QString OvPackGUID(const GUID& guid) {
  // 16 bytes and one zero byte: 136 bits, read five at a time from the top.
  const auto bytes = guid.bytes();
  QString packed;
  packed.reserve(kPackedLength);
  unsigned acc = 0;
  int bits = 0;
  size_t next = 0;
  for (int i = 0; i < kPackedLength; ++i) {
    // Fewer than five bits remain, so the next byte is added below them. Older bits above may stay
    // in acc, as the mask with 31 drops them.
    if (bits < 5) {
      acc = (acc << 8) | (next < bytes.size() ? bytes[next] : 0u);
      ++next;
      bits += 8;
    }
    bits -= 5;
    packed += QChar(packedDigit((acc >> bits) & 31u));
  }
  return packed;
}

GUID OvUnPackGUID(const QString& packed) {
  const QByteArray codes = OvToAnsi(packed);
  // Checking the encoded length as well ensures one byte per character.
  if (packed.size() != kPackedLength || codes.size() != kPackedLength) return GUID_NULL;
  std::array<uint8_t, 16> bytes{};
  unsigned acc = 0;
  int bits = 0;
  size_t out = 0;
  for (char c : codes) {
    acc = (acc << 5) | packedValue(static_cast<unsigned char>(c));
    bits += 5;
    if (bits >= 8 && out < bytes.size()) {
      bits -= 8;
      bytes[out++] = static_cast<uint8_t>(acc >> bits);
    }
    // Keeps just the bits not yet written; the two left after the last character are dropped.
    acc &= (1u << bits) - 1;
  }
  return GUID::fromBytes(bytes);
}

bool OvSameGUID(const GUID& a, const GUID& b) { return a.bytes() == b.bytes(); }

bool OvGUIDIsEmpty(const GUID& guid) { return OvSameGUID(guid, GUID_NULL); }

GUID OvCreateGuid() { return OvNewGuid(); }

// --- message box and modal forms ---

namespace {

OvBoxIcon iconOf(TOvMsgDlgType type) {
  switch (type) {
    case mdtError:
    case mdtStop: return OvBoxIcon::Stop;
    case mdtWarning:
    case mdtExclamation: return OvBoxIcon::Exclamation;
    case mdtConfirmation: return OvBoxIcon::Question;
    case mdtInformation: return OvBoxIcon::Information;
  }
  return OvBoxIcon::None;
}

QList<int> buttonsOf(TOvMsgDlgButtons buttons) {
  switch (buttons) {
    case mdbOK: break;
    case mdbOKCancel: return {idOK, idCancel};
    case mdbRetryCancel: return {idRetry, idCancel};
    case mdbYesNo: return {idYes, idNo};
    case mdbYesNoCancel: return {idYes, idNo, idCancel};
    case mdbAbortRetryIgnore: return {idAbort, idRetry, idIgnore};
  }
  return {idOK};
}

int g_modalDepth = 0;
OvModalSessionHook g_modalHook;

}  // namespace

int OvMessageBox(const QString& caption, const QString& text, TOvMsgDlgType dlgType, TOvMsgDlgButtons buttons,
                 int defaultButton, TOvMsgDlgParams params, bool beep) {
  OvMessageRequest r;
  r.caption = caption;
  r.text = text;
  r.icon = iconOf(dlgType);
  r.buttons = buttonsOf(buttons);
  r.help = params.contains(mdpHelp);
  r.systemModal = params.contains(mdpSystemModal);
  r.beep = beep;
  // Windows ignores a default-button flag past the last button (Help counts).
  const int count = int(r.buttons.size()) + (r.help ? 1 : 0);
  // The position is 1-based: 3 with Yes, No and Help gives index 2, one past the buttons list,
  // which the fallback below answers with idHelp.
  if (defaultButton >= 2 && defaultButton <= 4 && defaultButton <= count) r.defaultIndex = defaultButton - 1;
  if (OvDialogService* service = OvDialogService::instance()) return service->messageBox(r);
  // A program without a user interface: the box goes to the error output and
  // the default button answers.
  std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
  return r.defaultIndex < r.buttons.size() ? r.buttons.at(r.defaultIndex) : idHelp;
}

void OvMessageOK(const QString& caption, const QString& text, TOvMsgDlgType dlgType, bool beep) {
  OvMessageBox(caption, text, dlgType, mdbOK, 0, {}, beep);
}

int OvShowModal(QWidget* form) {
  // The destructor also runs when showModal throws, so the depth stays balanced, and the hook
  // hears false only after the outermost form has closed.
  struct Nesting {
    Nesting() {
      if (g_modalDepth++ == 0 && g_modalHook) g_modalHook(true);
    }
    ~Nesting() {
      if (--g_modalDepth == 0 && g_modalHook) g_modalHook(false);
    }
  } nesting;
  OvDialogService* service = OvDialogService::instance();
  return service ? service->showModal(form) : 0;
}

int OvShowModalDepth() { return g_modalDepth; }

OvModalSessionHook OvSetModalSessionHook(OvModalSessionHook hook) {
  // After the swap, hook holds the previous function, which the caller can keep and install again
  // later.
  std::swap(hook, g_modalHook);
  return hook;
}
