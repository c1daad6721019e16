#pragma once

#include "db/row_order.h"
#include "db/rows.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace sqlpane::ui {

enum class ExportFormat {
    tsv,        // tab-separated, quoted where a spreadsheet needs it; NULL empty
    csv,        // RFC 4180: comma, CRLF, quotes doubled; NULL empty, '' as ""
    json_lines, // one object per row
    json_array, // one array of objects
    sql_insert, // one INSERT per row
};

// What to write: a rectangle of a result's data rows, in UTF-8 whatever the
// connection spoke, byte strings as 0x hex, with or without the column names.
struct ExportJob {
    std::shared_ptr<const db::Rows> rows;
    // The data rows a view shows, in its order (sorted, filtered); null:
    // every row as fetched.
    std::shared_ptr<const db::RowOrder> order;
    ExportFormat format = ExportFormat::csv;
    // Data rows by their place in `order` (else their index in `rows`, past
    // the row of names, if any); `row_end` and `column_end` one past the last.
    std::size_t row_begin = 0, row_end = 0;
    std::size_t column_begin = 0, column_end = 0;
    bool with_names = true; // the names line of tsv and csv

    // The whole result, as a view shows it when `order` is given.
    static ExportJob whole(std::shared_ptr<const db::Rows> rows, ExportFormat format,
                           std::shared_ptr<const db::RowOrder> order = nullptr);
    std::uint64_t cells() const {
        return std::uint64_t(row_end - row_begin) * (column_end - column_begin);
    }
};

// Where the text goes, a block at a time; false stops the export.
using ExportSink = std::function<bool(std::string_view)>;

// How far a running export has come, and a way to stop it, for other threads.
struct ExportControl {
    std::atomic<std::uint64_t> cells_done{0};
    std::atomic<bool> cancel{false};
};

// Streams the job to `sink` through a buffer of about a megabyte; false when
// the sink refused a block or the export was cancelled. The result is never
// copied whole.
bool write_export(const ExportJob& job, const ExportSink& sink, ExportControl* control = nullptr);

// The same into one string (for the clipboard).
std::string export_text(const ExportJob& job, ExportControl* control = nullptr);

} // namespace sqlpane::ui
