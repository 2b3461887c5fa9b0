#pragma once
// The pictures of the preview page's tool-bar buttons: the desktop's icon
// theme where it has them, otherwise drawn in code, so the program needs no
// icon theme.
#include <QIcon>

enum class OvGlyph { ZoomToFit, ZoomToWidth, ZoomTo100, FirstPage, PrevPage, NextPage, LastPage, Print, Save, Close };

// The desktop icon theme's picture of the button, else the drawn one.
QIcon OvToolGlyph(OvGlyph glyph);
// The picture drawn in code.
QIcon OvDrawnGlyph(OvGlyph glyph);
