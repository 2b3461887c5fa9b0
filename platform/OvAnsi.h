#pragma once
// Windows-1250 is the byte form of every stored or transmitted text of the
// system. Conversion happens at that boundary only, through this pair.
#include <QByteArray>
#include <QString>

// Characters Windows-1250 cannot hold become '?'.
QByteArray OvToAnsi(const QString& text);
QString OvFromAnsi(const QByteArray& bytes);
QString OvFromAnsi(const char* data, qsizetype size);

// Upper/lower case by the code page's rules (Czech letters included).
QString OvAnsiUpper(const QString& text);
