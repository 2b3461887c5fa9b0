#pragma once
// Small free functions every program uses: text helpers with the framework's
// conventions ("A"/"N" booleans, folders ending in the separator), the packed
// 26-character GUID text, and the framework message box. Positions are
// 1-based like everywhere in the framework's text functions.
#include "OvGuid.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <type_traits>

class QWidget;

// A set of a small enumeration (the enumerators' values are bit numbers).
template <class E>
class OvSet {
public:
  constexpr OvSet() = default;
  constexpr OvSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= bit(e);
  }
  constexpr bool contains(E e) const { return (bits_ & bit(e)) != 0; }
  constexpr OvSet& operator+=(E e) { bits_ |= bit(e); return *this; }
  constexpr OvSet& operator-=(E e) { bits_ &= ~bit(e); return *this; }
  constexpr bool isEmpty() const { return bits_ == 0; }
  friend constexpr bool operator==(OvSet, OvSet) = default;

private:
  static constexpr unsigned bit(E e) { return 1u << static_cast<unsigned>(e); }
  unsigned bits_ = 0;
};

// --- text ---

QString OvBoolToAN(bool value);
bool OvANToBool(const QString& text);
int OvMinInt(int a, int b);
QString OvLeft(const QString& s, int count);
QString OvTail(const QString& s, int count);
QString OvFromPos(const QString& s, int from);
// "Backslash" is the path separator of the platform ('/' here).
QString OvAppendBackslash(const QString& s);
QString OvRemoveBackslash(const QString& s);
QString OvNormalizeFolder(const QString& s);
QString OvRandomID(int count);
bool OvIsEmptyText(const QString& s);

enum TOvSROption { sroWholeWords = 0, sroCaseSensitive = 1, sroReplaceAll = 2 };
using TOvSROptions = OvSet<TOvSROption>;

// True for the characters that end a word for OvSearchReplace.
bool OvIsWordDelimiter(QChar c);
QString OvSearchReplace(const QString& s, const QString& find, const QString& replace, TOvSROptions options);

// Takes the text before the first Delimiter off S (with the delimiter). When
// S holds no delimiter (or the delimiter is empty) all of S is the token and
// S becomes empty.
QString OvToken(QString& s, const QString& delimiter);

// --- GUID ---

QString OvPackGUID(const GUID& guid);
// Any text that is not 26 characters long gives the null GUID.
GUID OvUnPackGUID(const QString& packed);
bool OvSameGUID(const GUID& a, const GUID& b);
bool OvGUIDIsEmpty(const GUID& guid);
GUID OvCreateGuid();

// --- message box and modal forms ---

enum TOvMsgDlgType : int {
  mdtError = 0, mdtWarning = 1, mdtConfirmation = 2, mdtInformation = 3, mdtExclamation = 4, mdtStop = 5
};
enum TOvMsgDlgButtons : int {  // fixed type: values from outside may be out of range
  mdbOK = 0, mdbOKCancel = 1, mdbRetryCancel = 2, mdbYesNo = 3, mdbYesNoCancel = 4, mdbAbortRetryIgnore = 5
};
enum TOvMsgDlgParam { mdpHelp = 0, mdpSystemModal = 1 };
using TOvMsgDlgParams = OvSet<TOvMsgDlgParam>;

// Returns the Windows identifier of the pressed button (idOK .. idNo).
// DefaultButton 2, 3 or 4 makes that button (1-based, Help counted) the default.
int OvMessageBox(const QString& caption, const QString& text, TOvMsgDlgType dlgType, TOvMsgDlgButtons buttons,
                 int defaultButton = 0, TOvMsgDlgParams params = {}, bool beep = false);
void OvMessageOK(const QString& caption, const QString& text, TOvMsgDlgType dlgType, bool beep = false);

// Shows a form modally through the dialog service and returns its modal
// result. Nested calls are counted; the session hook hears only the outermost
// entry (true) and exit (false).
int OvShowModal(QWidget* form);
// How many OvShowModal calls are open right now.
int OvShowModalDepth();
// On Windows the outermost modal dialog gives the application a task-bar
// entry. On Linux every top-level dialog has its own entry already, so no
// hook is installed by default; the previous hook is returned.
using OvModalSessionHook = std::function<void(bool active)>;
OvModalSessionHook OvSetModalSessionHook(OvModalSessionHook hook);
