#pragma once
// Free functions around operating-system services, in the framework's
// conventions: folders and temporary files, names of the computer, user and
// module, full paths, starting programs, command-line switches, numbers in
// the database's notation, services, the scrambling of stored values, a few
// property helpers, the wait-window placement flag and file associations.
// None of them keeps state between calls.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

class QObject;

// Creates the folder and any missing parents; true when it exists afterwards.
bool OvCreateDir(const QString& path);
// The system's temporary folder with a trailing separator.
QString OvGetTempDir();
// Creates an empty file "~OV<hex>.tmp" of a unique name in the folder; on
// success puts its full path into fileName, else leaves fileName alone.
bool OvCreateTempFileEx(const QString& folder, QString& fileName);
bool OvCreateTempFile(QString& fileName);

QString OvGetComputerName();
QString OvGetUserName();
// nullptr is the program itself, otherwise a handle returned by dlopen.
QString OvGetModuleName(void* module);

// Light scrambling of stored values: one byte longer than the input, any
// byte value may appear. Not a cipher: it only keeps values from being read
// at a glance. Text goes in as its Windows-1250 bytes (OvEncryptText).
QByteArray OvEncrypt(const QByteArray& data);
QByteArray OvDecrypt(const QByteArray& data);
QByteArray OvEncryptText(const QString& text);
QString OvDecryptText(const QByteArray& data);

QString OvGetFullPath(const QString& fileName, const QString& baseDir);

// Starts the program of a Windows-style command line; with wait, returns
// after it ended. Hidden has no meaning here: programs started this way
// never get a console window. True when the program started.
bool OvExecFile(const QString& commandLine, bool hidden, bool wait);
// The same with the environment the program gets.
bool OvExecFile(const QString& commandLine, bool hidden, bool wait, const QProcessEnvironment& environment);

// True when a program parameter is "-Name" or "/Name" (any case).
bool OvFindCmdLineSwitch(const QString& name);
// The same over the given parameters (without the program name).
bool OvFindCmdLineSwitch(const QString& name, const QStringList& parameters);

// Numbers in the database's notation: a full stop, up to 15 significant digits.
QString OvFloatToIBStr(double value);
// 0 when the text is not a number.
double OvIBStrToFloat(const QString& text);

// Services are systemd units ("<name>.service").
bool OvRunningOnNT();
bool OvStartNTService(const QString& serviceName);
bool OvIsNTServiceRunning(const QString& serviceName);

// Moves the rectangle; an integer overflow raises OvException "Integer overflow".
void OvOffsetRect(QRect& rect, int dx, int dy);
// True when the object's class declares the property. The object must be given.
bool OvHasProperty(const QObject* control, const char* propertyName);
// Sets a declared integer, enumeration, flag or boolean property; anything else is left alone.
void OvSetOrdProperty(QObject* control, const char* propertyName, int value);

// The per-user flag "WaitWinLeftPosition" = "1".
bool OvWaitWinAtLeft();

// Makes the program the opener of *.<ext> files for the user.
void OvRegisterFileExtension(const QString& ext, const QString& programPath, const QString& description);
