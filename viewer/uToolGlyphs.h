#pragma once
// The pictures of the preview page's tool-bar buttons, drawn in code so the
// program needs no icon theme.
#include <QIcon>

enum class OvGlyph { ZoomToFit, ZoomToWidth, ZoomTo100, FirstPage, PrevPage, NextPage, LastPage, Print, Save, Close };

QIcon OvToolGlyph(OvGlyph glyph);
