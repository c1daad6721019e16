#pragma once

#include "db/rows.h"

#include <functional>
#include <string>
#include <string_view>

namespace sqlpane::ui {

// The program's diagnostic lines. They go to standard output unless a sink
// is given (tests capture them). No caller ever passes a password here.
class Diagnostics {
  public:
    using Sink = std::function<void(const std::string&)>;
    explicit Diagnostics(Sink sink = {});
    void line(const std::string& text) const;

  private:
    Sink sink_;
};

// Control characters (C0, DEL and the C1 range of UTF-8) as \x1b and the like.
std::string escape_controls(std::string_view text);

// One line showing a result: the first rows, at most max_rows of them and
// about max_bytes of text, then how many rows there were in all.
std::string describe_rows(const db::Rows& rows, std::size_t max_rows = 20,
                          std::size_t max_bytes = 4096);

} // namespace sqlpane::ui
