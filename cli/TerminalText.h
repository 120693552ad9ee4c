#pragma once

#include <QByteArray>
#include <QString>

namespace plovik {

// Text bound for the terminal. File names and messages may carry what a server sent, and a
// control character in them (an escape sequence, a carriage return) would let that server move
// the cursor, retitle the window or clear the screen. Every line the terminal front end prints
// passes through here.
class TerminalText {
public:
    // text with each control character (C0, DEL, C1) replaced by "?".
    static QString printable(const QString& text);
    // printable(text) as UTF-8, ready for fprintf's "%s".
    static QByteArray utf8(const QString& text);
};

} // namespace plovik
