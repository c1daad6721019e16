/*
 * Turns a rectangle of a query result into TSV, CSV, JSON or SQL INSERT text and passes it to a
 * sink block by block. write_export cuts the rectangle to the result and gives it to a Writer,
 * which notes the column kinds and names in its constructor and then walks the rows in run. For a
 * cell that is not NULL, row fetches the text through value and adds it to a buffer in the form
 * the format needs. flush empties that buffer into the sink and looks at the cancel flag.
 * export_text takes the same path with a sink that appends to a string.
 */
#include "ui/export/result_export.h"

#include "ui/cell_text.h"

#include <array>
#include <vector>

namespace sqlpane::ui {
namespace {

// 1 << 20 is 1,048,576 bytes. The size is compared only between rows, so a block can be longer
// than this by up to one row.
constexpr std::size_t flush_at = 1 << 20;

// Being numeric only makes a value a candidate for going out unquoted: JSON and SQL output both
// look at its text as well before they leave the quotes off.
bool is_numeric_type(int type) {
    // The client library's DECIMAL, TINY, SHORT, LONG, FLOAT, DOUBLE,
    // LONGLONG, INT24, YEAR and NEWDECIMAL.
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 8:
    case 9:
    case 13:
    case 246:
        return true;
    default:
        return false;
    }
}

// A number as JSON writes one: -?(0|[1-9]d*)(.d+)?([eE][+-]?d+)?
bool is_json_number(std::string_view s) {
    // i only moves forward, and the text passes only if i ends at n. "007" takes its first 0,
    // finds neither a point nor an exponent and stops at 1 of 3, so a zero-padded number is
    // refused and ends up as a JSON string. "1." and "-" fail because digits() finds nothing to
    // take.
    std::size_t i = 0, n = s.size();
    auto digits = [&] {
        const std::size_t start = i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < n && s[i] == '-')
        ++i;
    if (i < n && s[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && s[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

// What stands for a character inside a JSON string; null: the character itself.
const char* json_escape(char c) {
    static const std::array<std::string, 32> controls = [] {
        std::array<std::string, 32> texts;
        static const char digits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = std::string("\\u00") + digits[i >> 4] + digits[i & 15];
        texts['\n'] = "\\n";
        texts['\r'] = "\\r";
        texts['\t'] = "\\t";
        return texts;
    }();
    if (c == '"')
        return "\\\"";
    if (c == '\\')
        return "\\\\";
    // Plain char may be signed, so a UTF-8 byte from 0x80 up could be negative and must be made
    // unsigned before it is used as an index. Such bytes are past the table and go out unchanged.
    const auto b = static_cast<unsigned char>(c);
    return b < controls.size() ? controls[b].c_str() : nullptr;
}

// Whether a text means the same between single quotes whatever the
// session's sql_mode: NO_BACKSLASH_ESCAPES reads a backslash as itself, the
// default as an escape, so a backslash needs another form; so does a control
// character, which a line-per-row copy should not carry raw. A tab means
// the same everywhere and keeps its line.
bool is_plain_sql_text(std::string_view s) {
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || (b < 0x20 && c != '\t') || b == 0x7f)
            return false;
    }
    return true;
}

constexpr char hex_digits[] = "0123456789abcdef";

// A JSON reader takes numbers as doubles: DECIMAL values and integers past
// 2^53 would come back changed, so they are written as strings.
bool is_exact_json_number(int type, std::string_view s) {
    if (type == 0 || type == 246) // DECIMAL, NEWDECIMAL
        return false;
    if (type == 4 || type == 5) // FLOAT, DOUBLE: doubles already
        return true;
    // Expects text that is_json_number has accepted, so an integer has no leading zeros and its
    // length ranks it. With equal lengths the order of the characters is the order of the numbers:
    // 9007199254740992 passes, while 9007199254740993 is greater and becomes a string.
    const std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
    constexpr std::string_view limit = "9007199254740992"; // 2^53
    return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Serves one export. It keeps references to the job and the sink, so both must outlive it.
class Writer {
  public:
    Writer(const ExportJob& job, const ExportSink& sink, ExportControl* control)
        : job_(job), rows_(*job.rows), text_(rows_), sink_(sink), control_(control) {
        // When the result has a row of names it is row 0 of rows_, and data row 0 is then raw row
        // 1. Without one, names are made up from the column's place, so the column at index 2 is
        // "column 3".
        first_data_ = rows_.has_header() ? 1 : 0;
        for (std::size_t c = job.column_begin; c < job.column_end; ++c) {
            const db::Column& column = rows_.columns()[c];
            binary_.push_back(column.is_binary());
            numeric_.push_back(is_numeric_type(column.type));
            types_.push_back(column.type);
            names_.push_back(first_data_ ? text_.text(0, c).toUtf8().toStdString()
                                         : "column " + std::to_string(c + 1));
        }
        // The extra 4096 bytes leave room for the row that crosses the limit, so rows of ordinary
        // length do not make the buffer grow.
        out_.reserve(flush_at + 4096);
    }

    bool run() {
        const ExportFormat f = job_.format;
        if ((f == ExportFormat::tsv || f == ExportFormat::csv) && job_.with_names) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (i)
                    out_ += f == ExportFormat::csv ? ',' : '\t';
                f == ExportFormat::csv ? csv_field(names_[i]) : tsv_field(names_[i]);
            }
            out_ += f == ExportFormat::csv ? "\r\n" : "\n";
        }
        if (f == ExportFormat::json_array)
            out_ += '[';
        // r is a place in the view. With an order of {4, 1} and a row of names, r = 0 becomes data
        // row 4 and so raw row 5.
        for (std::size_t r = job_.row_begin; r < job_.row_end; ++r) {
            row((job_.order ? (*job_.order)[r] : r) + first_data_, r == job_.row_begin);
            // Relaxed order is enough, since the counter only feeds a progress display and no
            // other data is read on the strength of it.
            if (control_)
                control_->cells_done.fetch_add(job_.column_end - job_.column_begin,
                                               std::memory_order_relaxed);
            if (out_.size() >= flush_at && !flush())
                return false;
        }
        // No rows give "[]"; otherwise the closing bracket gets a line of its own after the last
        // object.
        if (f == ExportFormat::json_array)
            out_ += job_.row_begin == job_.row_end ? "]\n" : "\n]\n";
        return flush();
    }

  private:
    // The flag is tested before the empty check, so a cancelled export returns false even with
    // nothing left to write. The buffer is cleared but keeps its capacity for the next block.
    bool flush() {
        if (control_ && control_->cancel.load(std::memory_order_relaxed))
            return false;
        if (out_.empty())
            return true;
        const bool ok = sink_(out_);
        out_.clear();
        return ok;
    }

    // The value of cell (row, k-th exported column) in UTF-8, or hex.
    std::string_view value(std::size_t row, std::size_t k) {
        const std::size_t column = job_.column_begin + k;
        const std::string_view bytes = rows_.cell(row, column);
        if (binary_[k]) {
            scratch_.assign("0x");
            append_hex(scratch_, bytes);
            return scratch_;
        }
        // Text already in UTF-8 or ASCII goes out as it is; the rest is
        // decoded as the table decodes it (invalid bytes as U+FFFD).
        if (text_.ascii_is_text(column) && is_ascii(bytes))
            return bytes;
        const QByteArray utf8 = text_.decoded(row, column).toUtf8();
        scratch_.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        return scratch_;
    }

    // r is a raw row of rows_, the row of names counted. first_row matters only to json_array,
    // which puts its comma before an object and so must leave it out of the first.
    void row(std::size_t r, bool first_row) {
        const std::size_t n = job_.column_end - job_.column_begin;
        switch (job_.format) {
        case ExportFormat::tsv:
        case ExportFormat::csv: {
            const bool csv = job_.format == ExportFormat::csv;
            for (std::size_t k = 0; k < n; ++k) {
                if (k)
                    out_ += csv ? ',' : '\t';
                // The separator is already written, so a NULL leaves an empty field and the later
                // columns keep their places: 1, NULL, 3 gives 1,,3 in CSV.
                if (rows_.is_null(r, job_.column_begin + k))
                    continue;
                const std::string_view v = value(r, k);
                if (csv)
                    csv_field(v);
                else
                    tsv_field(v);
            }
            out_ += csv ? "\r\n" : "\n";
            break;
        }
        case ExportFormat::json_lines:
        case ExportFormat::json_array:
            if (job_.format == ExportFormat::json_array)
                out_ += first_row ? "\n" : ",\n";
            out_ += '{';
            for (std::size_t k = 0; k < n; ++k) {
                if (k)
                    out_ += ',';
                json_string(names_[k]);
                out_ += ':';
                if (rows_.is_null(r, job_.column_begin + k)) {
                    out_ += "null";
                    continue;
                }
                const std::string_view v = value(r, k);
                // All three tests must hold for a bare number. Otherwise the value is quoted, so
                // one column may hold both numbers and strings.
                if (numeric_[k] && is_json_number(v) && is_exact_json_number(types_[k], v))
                    out_ += v;
                else
                    json_string(v);
            }
            out_ += job_.format == ExportFormat::json_lines ? "}\n" : "}";
            break;
        case ExportFormat::sql_insert:
            out_ += "INSERT INTO `tb_name` (";
            for (std::size_t k = 0; k < n; ++k) {
                if (k)
                    out_ += ", ";
                out_ += '`';
                // A backtick within a name is doubled, so a`b is written as `a``b` and does not
                // end the identifier early.
                for (char c : names_[k]) {
                    out_ += c;
                    if (c == '`')
                        out_ += '`';
                }
                out_ += '`';
            }
            out_ += ") VALUES (";
            for (std::size_t k = 0; k < n; ++k) {
                if (k)
                    out_ += ", ";
                sql_value(r, k);
            }
            out_ += ");\n";
            break;
        }
    }

    void csv_field(std::string_view v) {
        // An empty text is quoted to tell it from NULL, for which row writes nothing at all.
        bool quote = v.empty();
        for (char c : v)
            if (c == ',' || c == '"' || c == '\r' || c == '\n') {
                quote = true;
                break;
            }
        quoted_if(v, quote);
    }

    void tsv_field(std::string_view v) {
        // Unlike CSV, an empty text gets no quotes, so in TSV it looks the same as NULL.
        bool quote = false;
        for (char c : v)
            if (c == '\t' || c == '"' || c == '\r' || c == '\n') {
                quote = true;
                break;
            }
        quoted_if(v, quote);
    }

    void quoted_if(std::string_view v, bool quote) {
        if (quote)
            append_quoted(v, '"');
        else
            out_ += v;
    }

    // Between `quote`s, each one inside doubled (CSV's and SQL's rule alike).
    void append_quoted(std::string_view v, char quote) {
        out_ += quote;
        for (char c : v) {
            out_ += c;
            if (c == quote)
                out_ += quote;
        }
        out_ += quote;
    }

    void json_string(std::string_view v) {
        out_ += '"';
        append_escaped(v, json_escape);
        out_ += '"';
    }

    // The order of the tests matters: NULL has no text to look at, and binary cells come back from
    // value as hex digits, which must not be taken for a number or a plain string.
    void sql_value(std::size_t r, std::size_t k) {
        const std::size_t column = job_.column_begin + k;
        if (rows_.is_null(r, column)) {
            out_ += "NULL";
            return;
        }
        if (binary_[k]) {
            const std::string_view hex = value(r, k); // 0x..., as X'...' also fits an empty value
            out_ += "X'";
            out_ += hex.substr(2);
            out_ += '\'';
            return;
        }
        const std::string_view v = value(r, k);
        // A looser test than the JSON one: a zero-padded 007 stays bare here. Text with other
        // characters, or none, falls through to the quoted forms.
        if (numeric_[k] && !v.empty() &&
            v.find_first_not_of("0123456789.eE+-") == std::string_view::npos) {
            out_ += v;
            return;
        }
        if (!is_plain_sql_text(v)) {
            // The UTF-8 bytes, which read back alike in every sql_mode.
            out_ += "CONVERT(X'";
            append_hex(out_, v);
            out_ += "' USING utf8mb4)";
            return;
        }
        append_quoted(v, '\'');
    }

    static void append_hex(std::string& out, std::string_view bytes) {
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            out += hex_digits[b >> 4];
            out += hex_digits[b & 15];
        }
    }

    void append_escaped(std::string_view v, const char* (*escape)(char)) {
        for (char c : v) {
            if (const char* text = escape(c))
                out_ += text;
            else
                out_ += c;
        }
    }

    const ExportJob& job_;
    const db::Rows& rows_;
    const CellText text_; // decoders of the writer's own thread
    const ExportSink& sink_;
    ExportControl* control_;
    // These four run in step and are indexed by the place among the exported columns: entry 0
    // belongs to column_begin, not to column 0 of the result.
    std::vector<bool> binary_, numeric_;
    std::vector<int> types_;
    std::vector<std::string> names_;
    std::size_t first_data_ = 0;
    // out_ holds text not yet given to the sink; scratch_ backs the view that value returns.
    std::string out_, scratch_;
};

} // namespace

ExportJob ExportJob::whole(std::shared_ptr<const db::Rows> rows, ExportFormat format,
                           std::shared_ptr<const db::RowOrder> order) {
    ExportJob job;
    // The sizes are read before the pointers are moved from; after the moves, order and rows are
    // null.
    job.row_end = order ? order->size() : rows->data_row_count();
    job.order = std::move(order);
    job.column_end = rows->column_count();
    job.format = format;
    job.rows = std::move(rows);
    return job;
}

bool write_export(const ExportJob& job, const ExportSink& sink, ExportControl* control) {
    if (!job.rows)
        return false;
    // A rectangle reaching past the result is cut to it.
    ExportJob within = job;
    within.row_end =
        std::min(job.row_end, job.order ? job.order->size() : job.rows->data_row_count());
    // The ends are cut first and the beginnings then held to them, so begin never passes end and
    // the unsigned differences cannot wrap. Rows 8 to 20 of a 5-row result become 5 to 5, which is
    // empty.
    within.row_begin = std::min(job.row_begin, within.row_end);
    within.column_end = std::min(job.column_end, job.rows->column_count());
    within.column_begin = std::min(job.column_begin, within.column_end);
    return Writer(within, sink, control).run();
}

std::string export_text(const ExportJob& job, ExportControl* control) {
    std::string text;
    // The outcome is dropped, so after a cancel the string holds only the blocks written until
    // then; a caller that passes a control has to look at its flag.
    write_export(
        job,
        [&text](std::string_view block) {
            text += block;
            return true;
        },
        control);
    return text;
}

} // namespace sqlpane::ui
