#pragma once

#include <QString>

#include <string>

// Texts are byte strings in the system code page; Qt's widgets hold QString.
// These are the one place the two meet.

QString QTextOf(const std::string& text);
std::string TextOf(const QString& text);

// For labels, memos and boxes: the product breaks lines with CR or CR LF,
// Qt breaks them with LF.
QString ForDisplay(const std::string& text);
