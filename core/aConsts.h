#pragma once
// Caption texts shared by the programs' boxes.
#include <QString>

extern const QString cQuestion;
extern const QString cWarning;
