// Saving on Windows: a new file takes the folder's access list, as any file
// made there would, and writes go through Qt, which gives Windows' own text.
#include "ui/export/save_platform.h"

namespace sqlpane::ui::save_platform {

std::optional<Owner> owner_of(const QString&) {
    return std::nullopt;
}

void give(QSaveFile&, const Owner&) {}

QString write_block(QSaveFile& file, std::string_view block) {
    while (!block.empty()) {
        const qint64 n = file.write(block.data(), static_cast<qint64>(block.size()));
        if (n <= 0)
            return file.errorString();
        block.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace sqlpane::ui::save_platform
