#pragma once

namespace sqlpane::test {

// Whether this is a Windows program running under Wine, whose system
// libraries lack a few things Windows has.
bool under_wine();

} // namespace sqlpane::test
