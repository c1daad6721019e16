#include "db/rows.h"

#include "db/charset.h"
#include "db/spill_platform.h"

#include <mysql.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace sqlpane::db {
static_assert(Column::var_string_type == MYSQL_TYPE_VAR_STRING);
namespace {

// Notes whether a value holds a line break or a tab; true once both are known.
bool note_controls(const char* value, std::size_t length, Column& column) {
    if (length > 64) {
        column.has_line_break = column.has_line_break || std::memchr(value, '\n', length) ||
                                std::memchr(value, '\r', length);
        column.has_tab = column.has_tab || std::memchr(value, '\t', length);
    } else {
        // Short values, the usual case, are cheaper to walk than to hand to memchr.
        for (std::size_t i = 0; i < length; ++i) {
            const char c = value[i];
            if (static_cast<unsigned char>(c) >= 0x20)
                continue;
            column.has_line_break = column.has_line_break || c == '\n' || c == '\r';
            column.has_tab = column.has_tab || c == '\t';
        }
    }
    return column.has_line_break && column.has_tab;
}

// A line's width by a table of what each byte adds. GCC makes vector code
// of this walk that moves each byte through the stack, slower than four
// plain sums.
template <typename Width>
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-tree-vectorize")]]
#endif
std::int64_t
line_width(const Width* widths, const unsigned char* bytes, std::size_t length) {
    std::int64_t sum[4] = {};
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4)
        for (int k = 0; k < 4; ++k)
            sum[k] += widths[bytes[i + std::size_t(k)]];
    for (; i < length; ++i)
        sum[0] += widths[bytes[i]];
    return sum[0] + sum[1] + sum[2] + sum[3];
}

// Whether a value holds a control character (a line break or a tab among
// them), eight bytes at a time: a byte below 0x20 sets its top bit in
// (x - 0x20...) & ~x, and no byte does unless one is below.
bool holds_control(const unsigned char* bytes, std::size_t length) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const auto below = [](std::uint64_t x) { return ((x - ones * 0x20) & ~x & ones * 0x80) != 0; };
    const auto word = [bytes](std::size_t at) {
        std::uint64_t x;
        std::memcpy(&x, bytes + at, sizeof x);
        return x;
    };
    if (length >= 8) {
        for (std::size_t i = 0; i + 8 < length; i += 8)
            if (below(word(i)))
                return true;
        return below(word(length - 8)); // the last eight, overlapping
    }
    unsigned char least = 0xff;
    for (std::size_t i = 0; i < length; ++i)
        least = std::min(least, bytes[i]);
    return least < 0x20;
}

// Copies a value; the short ones, the usual case, without a call.
void copy_value(char* to, const char* from, std::size_t length) {
    const auto copy = [&]<typename Word>(Word) {
        Word head, tail; // overlapping when the value is shorter than two words
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
    };
    if (length > 16)
        std::memcpy(to, from, length);
    else if (length >= 8)
        copy(std::uint64_t{});
    else if (length >= 4)
        copy(std::uint32_t{});
    else if (length > 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}

// A short line's width by a table that weighs each control character at
// `control_mark`, so that one walk both measures and finds them.
constexpr std::int64_t control_mark = std::int64_t{1} << 40;
constexpr std::size_t short_value = 4096; // no sum of its widths reaches the mark

} // namespace

bool Column::is_binary() const {
    // Numbers and dates carry the binary character set too, but come as text.
    return charset == binary_charset && is_textual();
}

bool Column::is_timestamp() const {
    return type == MYSQL_TYPE_TIMESTAMP || type == MYSQL_TYPE_TIMESTAMP2;
}

bool Column::is_textual() const {
    switch (type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET:
    case MYSQL_TYPE_JSON:
    case MYSQL_TYPE_GEOMETRY:
    case MYSQL_TYPE_BIT:
        return true;
    default:
        return false;
    }
}

Rows Rows::from_texts(const std::vector<std::vector<std::string>>& texts) {
    std::size_t columns = 0;
    for (const auto& row : texts)
        columns = std::max(columns, row.size());
    std::vector<Column> meta(columns);
    for (auto& column : meta)
        column.charset = 45; // utf8mb4
    RowsBuilder builder(std::move(meta));
    std::vector<const char*> values(columns);
    std::vector<unsigned long> lengths(columns);
    for (const auto& row : texts) {
        for (std::size_t c = 0; c < columns; ++c) {
            values[c] = c < row.size() ? row[c].data() : "";
            lengths[c] = c < row.size() ? static_cast<unsigned long>(row[c].size()) : 0;
        }
        builder.add_row(values.data(), lengths.data());
    }
    return builder.finish();
}

Rows::~Rows() {
    release();
}

void Rows::release() {
    for (std::thread& t : populating_)
        t.join();
    populating_.clear();
    for (void* p : allocations_)
        std::free(p);
    allocations_.clear();
    spill_.reset();
}

Rows::Rows(Rows&& other) noexcept {
    *this = std::move(other);
}

Rows& Rows::operator=(Rows&& other) noexcept {
    if (this == &other)
        return *this;
    release();
    std::copy(std::begin(other.blocks_), std::end(other.blocks_), std::begin(blocks_));
    std::fill(std::begin(other.blocks_), std::end(other.blocks_), Block{});
    count_.store(other.count_.exchange(0, std::memory_order_acq_rel), std::memory_order_release);
    allocations_ = std::exchange(other.allocations_, {});
    populating_ = std::exchange(other.populating_, {});
    spill_ = std::move(other.spill_);
    allocated_ = std::exchange(other.allocated_, 0);
    columns_ = std::move(other.columns_);
    has_header_ = other.has_header_;
    header_charset_ = other.header_charset_;
    read_with_ = std::move(other.read_with_);
    width_table_ = other.width_table_;
    has_width_table_ = other.has_width_table_;
    tall_candidates_ = std::move(other.tall_candidates_);
    published_ = std::move(other.published_);
    return *this;
}

void* RowsBuilder::allocate(std::size_t bytes, bool ahead) {
    Rows& rows = *rows_;
    void* p = nullptr;
    if (!spill_.folder.empty() && in_memory_ + bytes > spill_.threshold) {
        if (!rows.spill_)
            rows.spill_ = std::make_unique<SpillFile>(spill_.folder);
        p = rows.spill_->map(bytes);
    } else {
        rows.allocations_.reserve(rows.allocations_.size() + 1); // before: nothing to leak
        p = allocate_rows(bytes);
        if (!p)
            throw std::bad_alloc();
        rows.allocations_.push_back(p);
        in_memory_ += bytes;
    }
    rows.allocated_ += bytes;
    // A large chunk is faulted in ahead of the fetch, on another core: it
    // fills it from start to end, unlike the blocks of ends. In the spill
    // file too, where each first write of a page would otherwise stop the
    // fetch while the system reads the page in as zeroes.
    if (ahead && bytes >= std::size_t{2} << 20 && populates_rows()) {
        // The chunk before was filled meanwhile: its thread has long ended.
        for (std::thread& t : rows.populating_)
            t.join();
        rows.populating_.clear();
        try {
            rows.populating_.emplace_back([p, bytes] { populate_rows(p, bytes); });
        } catch (const std::exception&) {
            // no thread to spare: the pages fault in as they are written
        }
    }
    return p;
}

char* RowsBuilder::room_for(std::size_t bytes) {
    if (bytes > chunk_left_) {
        // A row's bytes stay together; chunks grow to 16 MiB, a larger row
        // gets one of its own.
        const std::size_t size = std::max(bytes, next_chunk_);
        chunk_ = static_cast<char*>(allocate(size, true));
        chunk_left_ = size;
        next_chunk_ = std::min<std::size_t>(next_chunk_ * 2, std::size_t{16} << 20);
    }
    char* at = chunk_;
    chunk_ += bytes;
    chunk_left_ -= bytes;
    return at;
}

void RowsBuilder::set_width_table(const WidthTable& table) {
    rows_->width_table_ = table;
    rows_->has_width_table_ = true;
    one_line_ = table.wrap - table.overhang;
    note_kind_.assign(rows_->columns_.size(), Note::none);
    widths_of_.assign(rows_->columns_.size(), 0);
    // Numbers, dates and times are written with these alone.
    numeric_width_ = 0;
    for (const char ch : std::string_view("0123456789+-.:eE "))
        numeric_width_ = std::max<std::int64_t>(numeric_width_, table.ascii[std::size_t(ch)]);
    // What each byte adds to a line, in any character set but UTF-8, then in UTF-8.
    for (const bool utf8 : {false, true}) {
        ByteWidths& bytes = byte_widths_[utf8];
        auto& widths = bytes.widths;
        for (std::size_t b = 0; b < 128; ++b)
            widths[b] = table.ascii[b];
        widths['\n'] = widths['\r'] = 0;        // found apart, and then the value is walked again
        for (std::size_t b = 128; b < 256; ++b) // a lead byte stands for its character
            widths[b] = utf8 && b < 0xc0 ? 0 : table.other;
        // For values without control characters; in UTF-8 a character
        // beyond ASCII takes two bytes or more.
        bytes.widest =
            std::max<std::int64_t>(*std::max_element(widths.begin() + 0x20, widths.begin() + 128),
                                   utf8 ? (table.other + 1) / 2 : table.other);
        bytes.marked_ok = true;
        for (std::size_t b = 0; b < 256; ++b) {
            bytes.marked[b] = b < 0x20 ? control_mark : widths[b];
            bytes.marked_ok = bytes.marked_ok && widths[b] >= 0 &&
                              widths[b] < control_mark / std::int64_t{short_value};
        }
    }
    for (std::size_t c = 0; c < rows_->columns_.size(); ++c) {
        Column& column = rows_->columns_[c];
        const Codec codec = codec_of_charset(column.charset);
        // Byte strings show as hex; UTF-16 and UTF-32 bytes are not characters.
        column.noted = !column.is_binary() && !codec.wide();
        note_kind_[c] = !column.noted         ? Note::none
                        : column.is_textual() ? Note::text
                                              : Note::number;
        widths_of_[c] = codec.encoding == "UTF-8";
    }
}

RowsBuilder::RowsBuilder(std::vector<Column> columns) {
    rows_->columns_ = std::move(columns);
    for (const Column& column : rows_->columns_)
        scan_breaks_.push_back(column.is_textual());
    note_kind_.assign(rows_->columns_.size(), Note::none);
}

void RowsBuilder::add_header(unsigned charset) {
    const std::size_t n = rows_->columns_.size();
    std::vector<const char*> values(n);
    std::vector<unsigned long> lengths(n);
    for (std::size_t c = 0; c < n; ++c) {
        values[c] = rows_->columns_[c].name.data();
        lengths[c] = static_cast<unsigned long>(rows_->columns_[c].name.size());
    }
    // A name may hold a line break whatever the column's type.
    const std::vector<bool> scan = std::exchange(scan_breaks_, std::vector<bool>(n, true));
    rows_->has_header_ = true; // before the row is published
    rows_->header_charset_ = charset;
    // The names are sized by the view itself, in their own character set.
    std::vector<Note> kinds = std::exchange(note_kind_, std::vector<Note>(n, Note::none));
    add_row(values.data(), lengths.data());
    note_kind_ = std::move(kinds);
    for (std::size_t c = 0; c < n; ++c)
        scan_breaks_[c] =
            scan[c] && !(rows_->columns_[c].has_line_break && rows_->columns_[c].has_tab);
}

std::uint64_t RowsBuilder::add_row(const char* const* values, const unsigned long* lengths) {
    const std::size_t n = rows_->columns_.size();
    std::uint64_t total = 0;
    for (std::size_t c = 0; c < n; ++c)
        total += values[c] ? lengths[c] : 0;
    // One row is bounded by the protocol's packet limit (1 GiB), so offsets
    // within a row fit in 31 bits.
    if (total >= Rows::null_bit)
        throw std::length_error("row larger than 2 GiB");
    if (total > limit_ || value_bytes_ > limit_ - total)
        throw std::bad_alloc();

    Rows& rows = *rows_;
    const std::size_t row = rows.count_.load(std::memory_order_relaxed);
    const Rows::Place at = Rows::locate(row);
    Rows::Block& block = rows.blocks_[at.block];
    if (!block.starts) {
        const std::size_t count = Rows::first_block_rows << at.block;
        block.ends = static_cast<std::uint32_t*>(
            allocate(count * std::max<std::size_t>(n, 1) * sizeof(std::uint32_t)));
        block.starts = static_cast<const char**>(allocate(count * sizeof(const char*)));
    }
    char* out = room_for(total);
    block.starts[at.index] = out;
    std::uint32_t* ends = block.ends + at.index * n;
    value_bytes_ += total;
    std::uint32_t offset = 0;
    // In locals: the copies' char stores might otherwise alias them.
    Column* const columns = rows.columns_.data();
    const Note* const kinds = note_kind_.data();
    const std::int64_t numeric_width = numeric_width_, one_line = one_line_;
    for (std::size_t c = 0; c < n; ++c) {
        const char* const value = values[c];
        const std::size_t length = value ? lengths[c] : 0;
        Column& column = columns[c];
        column.longest.note(row, length);
        if (!value)
            column.has_null = true;
        const Note kind = kinds[c];
        if (length) {
            copy_value(out + offset, value, length);
            column.max_bytes = std::max<std::uint64_t>(column.max_bytes, length);
            if (kind == Note::none && scan_breaks_[c] && note_controls(value, length, column))
                scan_breaks_[c] = false;
        }
        if (kind == Note::number) { // one line of digits and signs
            const auto width = static_cast<std::int64_t>(length) * numeric_width;
            if (width > one_line || !column.widest.passes_over(static_cast<std::uint64_t>(width)))
                note_widest(c, row, width);
        } else if (kind == Note::text) {
            note_text(c, row, value, length);
        }
        offset += static_cast<std::uint32_t>(length);
        ends[c] = value ? offset : (offset | Rows::null_bit);
    }
    rows.count_.store(row + 1, std::memory_order_release);
    // Often enough that a view keeps up, seldom enough to cost nothing.
    if (rows.has_width_table_ && (row < 64 || (row & 1023) == 0))
        publish();
    return total;
}

void RowsBuilder::note_widest(std::size_t c, std::size_t row, std::int64_t widest) {
    const WidthTable& table = rows_->width_table_;
    rows_->columns_[c].widest.note(row, static_cast<std::uint64_t>(widest));
    if (widest + table.overhang > table.wrap)
        note_tall(row, 1, static_cast<std::uint64_t>((widest + table.wrap - 1) / table.wrap), true);
}

void RowsBuilder::note_text(std::size_t c, std::size_t row, const char* value, std::size_t length) {
    Column& column = rows_->columns_[c];
    const ByteWidths& widths = byte_widths_[widths_of_[c]];
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    // A value too short to be among the widest or to wrap changes nothing,
    // unless it is more than one line.
    const std::int64_t bound = static_cast<std::int64_t>(length) * widths.widest;
    if (bound <= one_line_ && column.widest.passes_over(static_cast<std::uint64_t>(bound)) &&
        !holds_control(bytes, length))
        return;
    // The usual value is one line without control characters: one walk.
    if (length <= short_value && widths.marked_ok) {
        const std::int64_t width = line_width(widths.marked.data(), bytes, length);
        if (width < control_mark) {
            if (width > one_line_ || !column.widest.passes_over(static_cast<std::uint64_t>(width)))
                note_widest(c, row, width);
            return;
        }
    }
    if (holds_control(bytes, length)) {
        if (scan_breaks_[c] && note_controls(value, length, column))
            scan_breaks_[c] = false;
        if (std::memchr(value, '\n', length) || std::memchr(value, '\r', length))
            return note_lines(c, row, value, length); // walked line by line there
    }
    note_widest(c, row, line_width(widths.widths.data(), bytes, length));
}

void RowsBuilder::note_lines(std::size_t c, std::size_t row, const char* value,
                             std::size_t length) {
    const auto& widths = byte_widths_[widths_of_[c]].widths;
    const std::int64_t wrap = rows_->width_table_.wrap;
    std::int64_t line = 0, widest = 0;
    std::uint32_t lines = 1;
    std::uint64_t wrapped = 0; // lines once each wraps at `wrap`, estimated
    auto end_line = [&] {
        widest = std::max(widest, line);
        wrapped += line > wrap ? static_cast<std::uint64_t>((line + wrap - 1) / wrap) : 1;
        line = 0;
    };
    for (std::size_t i = 0; i < length; ++i) {
        if (value[i] == '\n' || value[i] == '\r') {
            // CR LF is one line break.
            if (!(value[i] == '\n' && i > 0 && value[i - 1] == '\r')) {
                ++lines;
                end_line();
            }
        } else {
            line += widths[static_cast<unsigned char>(value[i])];
        }
    }
    end_line();
    rows_->columns_[c].widest.note(row, static_cast<std::uint64_t>(widest));
    const bool may_wrap = widest + rows_->width_table_.overhang > wrap;
    note_tall(row, lines, wrapped, may_wrap);
}

void RowsBuilder::note_tall(std::size_t row, std::uint32_t lines, std::uint64_t wrapped,
                            bool may_wrap) {
    if (lines == 1 && !may_wrap)
        return;
    std::vector<Rows::TallCandidate>& tall = tall_;
    if (tall.empty() || tall.back().row != row)
        tall.push_back({row, 1, false});
    const auto estimate = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        may_wrap ? wrapped : lines, std::numeric_limits<std::uint32_t>::max()));
    tall.back().lines = std::max(tall.back().lines, estimate);
    tall.back().may_wrap = tall.back().may_wrap || may_wrap;
}

void RowsBuilder::publish() {
    Rows& rows = *rows_;
    std::lock_guard lock(rows.notes_mutex_);
    rows.tall_candidates_.insert(rows.tall_candidates_.end(), tall_.begin(), tall_.end());
    tall_.clear();
    Rows::Notes& notes = rows.published_;
    notes.rows = rows.count_.load(std::memory_order_relaxed);
    notes.widest.resize(rows.columns_.size());
    notes.has_null.resize(rows.columns_.size());
    for (std::size_t c = 0; c < rows.columns_.size(); ++c) {
        notes.widest[c] = rows.columns_[c].widest;
        notes.has_null[c] = rows.columns_[c].has_null;
    }
}

Rows::Notes Rows::notes(std::size_t tall_from) const {
    std::lock_guard lock(notes_mutex_);
    Notes notes;
    notes.rows = published_.rows;
    notes.widest = published_.widest;
    notes.has_null = published_.has_null;
    if (tall_from < tall_candidates_.size())
        notes.tall.assign(tall_candidates_.begin() + static_cast<std::ptrdiff_t>(tall_from),
                          tall_candidates_.end());
    return notes;
}

Rows RowsBuilder::finish() {
    publish();
    return std::move(*rows_);
}

} // namespace sqlpane::db
