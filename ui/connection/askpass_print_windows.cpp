/*
 * Puts standard output in binary mode, then writes the answer through it.
 */
#include "ui/connection/askpass_print.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace sqlpane::ui {

void print_answer(const QByteArray& answer) {
    // Anything already buffered goes out under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    std::fwrite(answer.constData(), 1, std::size_t(answer.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace sqlpane::ui
