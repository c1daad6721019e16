#include "ui/grid/cell_match.h"

#include "db/charset.h"

#include <algorithm>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sqlpane::ui {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether `bytes` hold `folded` (ASCII, lower case), ignoring case.
bool holds(std::string_view bytes, const std::string& folded) {
    if (folded.empty() || bytes.size() < folded.size())
        return false;
    const std::size_t k = folded.size() - 1;
    const auto at = [&](std::size_t i) {
        for (std::size_t j = 0; j <= k; ++j)
            if (lower(bytes[i + j]) != folded[j])
                return false;
        return true;
    };
    const std::size_t last_start = bytes.size() - k; // one past
    std::size_t i = 0;
#ifdef __SSE2__
    // Sixteen places at a time: where the first and last characters both
    // match (a letter in either case), the whole text is compared.
    const char first = folded[0], last = folded[k];
    const __m128i first_case = _mm_set1_epi8(is_letter(first) ? 0x20 : 0);
    const __m128i last_case = _mm_set1_epi8(is_letter(last) ? 0x20 : 0);
    const __m128i first_wanted = _mm_set1_epi8(first), last_wanted = _mm_set1_epi8(last);
    for (; i + 16 <= last_start; i += 16) {
        const auto* p = reinterpret_cast<const __m128i*>(bytes.data() + i);
        const __m128i a = _mm_or_si128(_mm_loadu_si128(p), first_case);
        const __m128i b = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + k)), last_case);
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, first_wanted), _mm_cmpeq_epi8(b, last_wanted))));
        for (; mask; mask &= mask - 1)
            if (at(i + static_cast<std::size_t>(__builtin_ctz(mask))))
                return true;
    }
#endif
    for (; i < last_start; ++i)
        if (at(i))
            return true;
    return false;
}

} // namespace

CellMatch::CellMatch(const db::Rows& rows, const QString& needle)
    : rows_(rows), text_(rows), needle_(needle) {
    null_matches_ = QStringLiteral("NULL").contains(needle, Qt::CaseInsensitive);
    const bool ascii =
        std::all_of(needle.begin(), needle.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        folded_ = needle.toLower().toStdString();
    on_bytes_.assign(rows.column_count(), false);
    for (std::size_t c = 0; ascii && c < rows.column_count(); ++c) {
        const db::Column& column = rows.columns()[c];
        if (column.is_binary())
            continue; // shown as hex
        // UTF-8 keeps every byte below 0x80 for ASCII alone; numbers and
        // dates are ASCII.
        on_bytes_[c] =
            !column.is_textual() || db::codec_of_charset(column.charset).encoding == "UTF-8";
    }
    row_looks_ = !folded_.empty() && !null_matches_ && rows.column_count() > 0 &&
                 std::all_of(on_bytes_.begin(), on_bytes_.end(), [](bool b) { return b; });
}

bool CellMatch::row_may_match(std::size_t row) const {
    // A value that matches holds the text among its row's bytes.
    if (!row_looks_ || (rows_.has_header() && row == 0))
        return true;
    return holds(rows_.row_bytes(row), folded_);
}

bool CellMatch::rows_may_match(std::size_t from, std::size_t to) const {
    if (!row_looks_ || from >= to || (rows_.has_header() && from == 0))
        return true;
    std::size_t total = 0;
    for (std::size_t r = from; r < to; ++r)
        total += rows_.row_bytes(r).size();
    const auto begin = reinterpret_cast<std::uintptr_t>(rows_.row_bytes(from).data());
    const std::string_view last = rows_.row_bytes(to - 1);
    if (reinterpret_cast<std::uintptr_t>(last.data()) + last.size() - begin != total)
        return true; // in two pieces of memory
    return holds({rows_.row_bytes(from).data(), total}, folded_);
}

bool CellMatch::bytes_match(std::string_view bytes) const {
    return holds(bytes, folded_);
}

bool CellMatch::operator()(std::size_t row, std::size_t column) const {
    if (needle_.isEmpty())
        return false;
    if (rows_.is_null(row, column))
        return null_matches_;
    // The header row holds names, and a huge value shows only its start.
    if (on_bytes_[column] && !(rows_.has_header() && row == 0)) {
        const std::string_view bytes = rows_.cell(row, column);
        if (bytes.size() <= std::size_t(CellText::shown_chars))
            return bytes_match(bytes);
    }
    return text_.shown_text(row, column).contains(needle_, Qt::CaseInsensitive);
}

} // namespace sqlpane::ui
