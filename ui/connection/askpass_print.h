#pragma once

#include <QByteArray>

namespace sqlpane::ui {

// Writes the answer for ssh on standard output as these bytes and a "\n",
// on every system: Windows' C runtime would otherwise end the line "\r\n".
void print_answer(const QByteArray& answer);

} // namespace sqlpane::ui
