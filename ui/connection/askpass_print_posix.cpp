/*
 * Passes the answer through C stdio unchanged, as POSIX streams translate no line ends.
 */
#include "ui/connection/askpass_print.h"

#include <cstdio>

namespace sqlpane::ui {

void print_answer(const QByteArray& answer) {
    std::fwrite(answer.constData(), 1, std::size_t(answer.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace sqlpane::ui
