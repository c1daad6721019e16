#pragma once

namespace sqlpane::ui {

// Qt paints a large fill or image in parts on its global thread pool, one
// part per core, while the window's thread waits for them. With the server
// on the same machine, those parts take the core that is sending the rows,
// and a million-row fetch took about 5% longer. With one pool thread the
// window paints on one core at a time; a full repaint stays near 1 ms.
void paint_on_one_core();

} // namespace sqlpane::ui
