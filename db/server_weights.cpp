/*
 * Learns a collation's sort weights by asking the server for them, so that text can be weighed
 * here without it. A read goes in a fixed order: the levels the collation uses, the weights of
 * single characters, the runs weighed as one, and last a trial of mixed strings that can reject
 * the whole table. Reader builds the SQL for these steps and carries the levels from the first to
 * the others. WeightCache looks in memory, then on disk, then asks the server, and adds characters
 * a caller finds lacking. Finished tables are shared as const and extended by copying.
 */
#include "db/server_weights.h"

#include "db/charset.h"
#include "db/sql_literals.h"
#include "db/user.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace sqlpane::db {
namespace {

// A collation's or character set's name: letters, digits and underscores
// only, so it can stand in a statement as it is.
bool plain_name(std::string_view name) {
    // The empty name needs its own test, because all_of() is true of no characters.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// The character set a collation belongs to, by its name.
std::string charset_of(const std::string& collation) {
    // latin1_swedish_ci gives latin1. A name without an underscore, such as binary, is taken
    // whole, since substr() accepts npos as a length.
    const std::string charset = collation.substr(0, collation.find('_'));
    return charset == "utf8" ? "utf8mb3" : charset;
}

// The numbers 0 to 16^digits - 1 as a derived table's column `seq`, on
// any server and with no table to read.
std::string numbers(int digits) {
    // Sixteen rows with a column n, built once and joined below under a new alias for each
    // hexadecimal digit.
    static const std::string sixteen = [] {
        std::string s = "(select 0 n";
        for (int i = 1; i < 16; ++i)
            s += " union all select " + std::to_string(i);
        return s + ")";
    }();
    std::string seq, from;
    // The first digit is the highest: two digits give a.n * 16 + b.n * 1, which runs from 0 to
    // 255; three reach 4095 and four 65535.
    for (int d = 0; d < digits; ++d) {
        const std::string t(1, char('a' + d));
        seq += (d ? " + " : "") + t + ".n * " + std::to_string(1u << (4 * (digits - 1 - d)));
        from += (d ? ", " : "") + sixteen + " " + t;
    }
    return "(select " + seq + " seq from " + from + ")";
}

// Where the statements are built: one collation, read for values of one
// character set.
struct Reader {
    // References, not copies: the user and the collation's name must outlive the Reader.
    User& user;
    const std::string& collation;
    std::string charset;       // the collation's own
    std::string value_charset; // how the values arrive
    WeightTable::Reading reading;
    // Empty until find_levels() fills it, unless a finished table's levels are passed in.
    // weights() asks for nothing while it is empty.
    std::vector<int> levels; // the server's level numbers the collation compares at
    // Null when nobody counts the statements sent.
    int* trips = nullptr;

    // A character numbered `n` (a column of numbers) as the collation's text.
    std::string character(const std::string& n) const {
        // Here n is a code point, so it is read as utf32. In the other readings n stands for the
        // value's own bytes, which are first named as value_charset and then converted.
        if (reading == WeightTable::Reading::utf8)
            return "convert(char(" + n + " using utf32) using " + charset + ") collate " +
                   collation;
        return "convert(convert(char(" + n + ") using " + value_charset + ") using " + charset +
               ") collate " + collation;
    }
    // Text given as the values' bytes, as the collation's text.
    std::string text(std::string_view bytes) const {
        // Must make the same conversions as character(), or the trial strings would be weighed
        // differently from the characters in the table.
        if (reading == WeightTable::Reading::utf8)
            return "convert(" + hex_text_literal(bytes, "utf8mb4") + " using " + charset +
                   ") collate " + collation;
        return "convert(convert(" + hex_literal(bytes) + " using " + value_charset + ") using " +
               charset + ") collate " + collation;
    }
    std::string weights(const std::string& of) const {
        // The result starts with a comma, so it can only follow another column in a select list.
        std::string out;
        for (const int l : levels)
            out += ", weight_string(" + of + " level " + std::to_string(l) + ")";
        return out;
    }
    // A character's number in the table from the server's `seq`.
    std::uint32_t number(std::uint32_t seq) const {
        // For latin1 the server counts bytes while the table counts code points, so a number must
        // pass through here before it is stored, yet must go back into SQL unconverted.
        return reading == WeightTable::Reading::latin1
                   ? latin1_code_point(static_cast<unsigned char>(seq))
                   : seq;
    }
    WeightTable::Weights weights_at(const Rows& rows, std::size_t r, std::size_t first) const {
        WeightTable::Weights w;
        // Weights are stored by position, not by the server's level number: with levels 1 and 3,
        // level[1] holds the server's level 3. `first` is the column where they begin.
        for (std::size_t l = 0; l < levels.size(); ++l)
            w.level[l] = std::string(rows.cell(r, first + l));
        return w;
    }
    std::optional<Outcome> run(const std::string& sql, std::string& why) const {
        // Counted before the call, so a statement that fails is a trip too.
        if (trips)
            ++*trips;
        Outcome outcome = user.execute(sql);
        if (!outcome.status) {
            why = outcome.error();
            return std::nullopt;
        }
        return outcome;
    }
};

std::uint32_t number_at(const Rows& rows, std::size_t r, std::size_t c) {
    return static_cast<std::uint32_t>(
        std::strtoul(std::string(rows.cell(r, c)).c_str(), nullptr, 10));
}

// Which of the server's levels the collation compares at: its whole weight
// string of a probe is each of those levels' strings, in order.
bool find_levels(Reader& in, bool& pad, std::string& why) {
    // The probe mixes case, and an accent where the reading allows it, so that levels beyond the
    // first have something to show.
    const std::string x = in.text(in.reading == WeightTable::Reading::utf8 ? "aB\xc3\xa4" : "aBc");
    std::string sql = "select weight_string(" + x + ")";
    for (int l = 1; l <= WeightTable::max_levels; ++l)
        sql += ", weight_string(" + x + " level " + std::to_string(l) + ")";
    sql += ", " + in.text("a") + " = " + in.text("a ");
    const auto outcome = in.run(sql, why);
    if (!outcome)
        return false;
    const Rows& rows = outcome->rows();
    const std::string_view whole = rows.cell(1, 0);
    // Peels the levels off the front of the whole string. If it is level 1 followed by level 3,
    // level 2 does not match at that point and is passed over, leaving 1 and 3.
    std::size_t at = 0;
    for (int l = 1; l <= WeightTable::max_levels && at < whole.size(); ++l) {
        const std::string_view level = rows.cell(1, std::size_t(l));
        if (!level.empty() && whole.substr(at, level.size()) == level) {
            in.levels.push_back(l);
            at += level.size();
        }
    }
    // Row 1 is the first row of data here and in the loops below. The comparison follows the whole
    // string and the max_levels level strings, so index 4 goes with a max_levels of 3 and must
    // move if that changes. True means a trailing space makes no difference.
    pad = rows.cell(1, 4) == "1";
    // Bytes left over mean the levels do not explain the string. The test for no levels also
    // catches an empty weight string, where at and the size are both 0.
    if (at != whole.size() || in.levels.empty()) {
        why = "its weights are not made of levels the server can give one at a time";
        return false;
    }
    return true;
}

// The ranges runs are looked for in: first characters and what may follow them.
struct RunGroup {
    // Inclusive ranges, in the numbers the server is sent. Each first character is paired with
    // each one in `then`.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> first, then;
};

std::vector<RunGroup> run_groups(WeightTable::Reading reading, bool multibyte) {
    // Groups keep the search small: the latin1 one makes 116 * 117 = 13572 pairs, while pairing
    // 65536 characters with each other would make over four billion. A run outside the groups is
    // not looked for.
    const std::pair<std::uint32_t, std::uint32_t> ascii_upper{0x41, 0x5a}, ascii_lower{0x61, 0x7a};
    if (reading == WeightTable::Reading::bytes) {
        // In a multibyte set a high byte is not a character by itself, so only the ASCII letters
        // are paired.
        if (multibyte)
            return {{{ascii_upper, ascii_lower}, {ascii_upper, ascii_lower}}};
        return {
            {{ascii_upper, ascii_lower, {0x80, 0xff}}, {ascii_upper, ascii_lower, {0x80, 0xff}}}};
    }
    if (reading == WeightTable::Reading::latin1)
        return {{{ascii_upper, ascii_lower, {0xc0, 0xff}},
                 {ascii_upper, ascii_lower, {0xb7, 0xb7}, {0xc0, 0xff}}}};
    const std::pair<std::uint32_t, std::uint32_t> marks{0x300, 0x36f};
    return {
        {{ascii_upper, ascii_lower, {0xc0, 0x24f}},
         {ascii_upper, ascii_lower, {0xb7, 0xb7}, {0xc0, 0x17f}, marks}},
        {{{0x370, 0x52f}}, {marks, {0x370, 0x3ff}}},
        {{{0xe40, 0xe44}, {0xec0, 0xec4}}, {{0xe01, 0xe2e}, {0xe81, 0xeae}}},
        {{{0x3041, 0x30ff}}, {{0x3099, 0x309c}, {0x30fc, 0x30fc}}},
        {{{0x4c, 0x4c}, {0x6c, 0x6c}}, {{0xb7, 0xb7}}},
    };
}

// The characters of `ranges` as a table of one column, `seq`. A union is
// never merged into the query around it: the server makes the set once
// rather than filtering every combination of the numbers it is made from.
std::string ranges_table(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
    // The first arm yields no row. It names the column and lets each range be added with the same
    // " union all".
    std::string out = "(select -1 seq from dual where false";
    for (const auto& [lo, hi] : ranges)
        out += " union all select " + std::to_string(lo) + " + n.seq from " + numbers(3) +
               " n where n.seq <= " + std::to_string(hi - lo);
    return out + ")";
}

// Where concatenating two texts' level weights gives other weights than
// the server's for their concatenation: a run of characters weighed as one.
std::string differs(const Reader& in, const std::string& joined,
                    const std::vector<std::string>& parts) {
    // Goes level by level and, within a level, part by part, because a weight string holds the
    // first level of the whole text before the second. A NULL on either side makes the comparison
    // NULL, and such a row is not returned.
    std::string composed = "concat(''";
    for (const int l : in.levels)
        for (const std::string& p : parts)
            composed += ", weight_string(" + p + " level " + std::to_string(l) + ")";
    return "weight_string(" + joined + ") <> " + composed + ")";
}

bool read_runs(Reader& in, WeightTable& table, bool multibyte, std::string& why) {
    const std::string a = in.character("f.seq"), b = in.character("s.seq");
    std::string sql;
    // One statement serves all the groups. A pair may come back twice, as 0x6c with 0xb7 lies in
    // both the first and the last utf8 group; both rows carry the same weights.
    for (const RunGroup& g : run_groups(in.reading, multibyte)) {
        if (!sql.empty())
            sql += " union all ";
        sql += "select f.seq, s.seq" + in.weights("concat(" + a + ", " + b + ")") + " from " +
               ranges_table(g.first) + " f join " + ranges_table(g.then) + " s where " +
               differs(in, "concat(" + a + ", " + b + ")", {a, b});
    }
    const auto pairs = in.run(sql, why);
    if (!pairs)
        return false;
    const Rows& rows = pairs->rows();
    // Keeps the server's numbers rather than the table's, as they go back into SQL below.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    for (std::size_t r = 1; r < rows.row_count(); ++r) {
        // Columns 0 and 1 are the two characters, so the weights start at 2; with three characters
        // they start at 3.
        const std::uint32_t x = number_at(rows, r, 0), y = number_at(rows, r, 1);
        table.set_run({in.number(x), in.number(y)}, in.weights_at(rows, r, 2));
        found.emplace_back(x, y);
    }
    if (found.empty())
        return true;
    // Three characters: a run of two and one more (Hungarian "dzs").
    std::string runs;
    for (const auto& [x, y] : found)
        runs += std::string(runs.empty() ? "(select " : " union all select ") + std::to_string(x) +
                " x, " + std::to_string(y) + " y";
    runs += ")";
    const std::string x = in.character("p.x"), y = in.character("p.y"), z = in.character("s.seq");
    const std::string pair = "concat(" + x + ", " + y + ")";
    const std::string triple = "concat(" + x + ", " + y + ", " + z + ")";
    // The third character may come from any group's followers, not just those of the group the
    // pair was found in.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> then;
    for (const RunGroup& g : run_groups(in.reading, multibyte))
        then.insert(then.end(), g.then.begin(), g.then.end());
    // Compared with the pair's own weight and one more character, so a triple is returned only if
    // it differs from what the run of two already explains. A run of three whose first two are not
    // a run is not looked for.
    const auto triples =
        in.run("select p.x, p.y, s.seq" + in.weights(triple) + " from " + runs + " p join " +
                   ranges_table(then) + " s where " + differs(in, triple, {pair, z}),
               why);
    if (!triples)
        return false;
    for (std::size_t r = 1; r < triples->rows().row_count(); ++r)
        table.set_run({in.number(number_at(triples->rows(), r, 0)),
                       in.number(number_at(triples->rows(), r, 1)),
                       in.number(number_at(triples->rows(), r, 2))},
                      in.weights_at(triples->rows(), r, 3));
    return true;
}

// The values' bytes of a character numbered as the table numbers it.
std::string bytes_of(WeightTable::Reading reading, std::uint32_t c) {
    if (reading == WeightTable::Reading::utf8)
        return utf8_of(c);
    if (reading == WeightTable::Reading::latin1) {
        // Reverses latin1_code_point() by trying each byte.
        for (unsigned b = 0; b < 256; ++b)
            if (latin1_code_point(static_cast<unsigned char>(b)) == c)
                return std::string(1, char(b));
        return "?";
    }
    std::string out;
    // Highest byte first, without leading zeros, as the server's CHAR() splits a number: 0x8140
    // gives the bytes 81 40. Zero still gives one byte.
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((c >> shift) != 0 || shift == 0)
            out += char((c >> shift) & 0xff);
    return out;
}

// Mixed strings, ordinary and awkward, whose weights the server gives and
// the table must give alike; else the table does not describe the collation.
bool check(const Reader& in, const WeightTable& table, std::string& why) {
    std::vector<std::uint32_t> alphabet;
    for (std::uint32_t c = 0x20; c < 0x7f; ++c)
        alphabet.push_back(c);
    const std::uint32_t extra[] = {0xc4,  0xe4,  0xc5,  0xe5,  0xdf,  0xe6,   0xf8,   0xe9,
                                   0xd1,  0x10d, 0x159, 0x161, 0x142, 0x1c6,  0x300,  0x301,
                                   0x3b1, 0x416, 0x436, 0x5d0, 0xe01, 0x30ab, 0x4e2d, 0xfffd};
    for (const std::uint32_t c : extra)
        if (in.reading == WeightTable::Reading::utf8)
            alphabet.push_back(c);
    // The bytes reading gets high bytes only when the table is complete; otherwise one alone need
    // not be a character.
    if (in.reading != WeightTable::Reading::utf8)
        for (std::uint32_t b = 0x80; b < 0x100; ++b)
            if (in.reading == WeightTable::Reading::latin1 || table.complete())
                alphabet.push_back(in.number(b));
    // A fixed seed makes the trial repeatable. The generator's output is set by the C++ standard
    // while that of its distributions is not, so the remainder is taken by hand.
    std::mt19937 random(20261217);
    std::vector<std::string> probes;
    for (int i = 0; i < 240; ++i) {
        std::string s;
        const int length = 1 + int(random() % 6);
        for (int k = 0; k < length; ++k)
            s += bytes_of(in.reading, alphabet[random() % alphabet.size()]);
        // A probe ending in a space is dropped, so weights of trailing spaces are not tried here.
        if (s.back() != ' ')
            probes.push_back(std::move(s));
    }
    // Each row carries its probe's index, because the order of a union's rows is not promised.
    std::string sql;
    for (std::size_t i = 0; i < probes.size(); ++i)
        sql += (i ? " union all select " : "select ") + std::to_string(i) + ", weight_string(" +
               in.text(probes[i]) + ")";
    const auto outcome = in.run(sql, why);
    if (!outcome)
        return false;
    const Rows& rows = outcome->rows();
    for (std::size_t r = 1; r < rows.row_count(); ++r) {
        const std::string& probe = probes[number_at(rows, r, 0)];
        if (table.weight_string(probe) != rows.cell(r, 1)) {
            why = "its weights are not those of its characters one by one (\"" + probe + "\")";
            return false;
        }
    }
    return true;
}

WeightTable::Reading reading_of(const std::string& value_charset) {
    // Decides what a character's number means from here on: a code point for utf8 and latin1, the
    // value's own bytes for the rest.
    if (codec_of_charset(value_charset).encoding == "UTF-8")
        return WeightTable::Reading::utf8;
    return value_charset == "latin1" ? WeightTable::Reading::latin1 : WeightTable::Reading::bytes;
}

WeightsRead read_with(User& user, const std::string& collation, const std::string& value_charset,
                      int* trips) {
    // Must come before any SQL is built, since both names go into the statements unquoted.
    if (!plain_name(collation) || !plain_name(value_charset))
        return {nullptr, "it is not a name the server gives"};
    Reader in{user, collation, charset_of(collation), value_charset, reading_of(value_charset),
              {},   trips};
    bool pad = true;
    std::string why;
    // Has to run first: the other statements ask for the levels it finds, and the table is made
    // with them and with pad.
    if (!find_levels(in, pad, why))
        return {nullptr, why};
    auto table =
        std::make_shared<WeightTable>(collation, in.reading, value_charset, in.levels, pad);
    // A wide read asks for 0 to 65535, a narrow one for 0 to 255. Code points above 65535 are
    // therefore not in a fresh utf8 table and come later through add_with().
    const bool multibyte = in.reading == WeightTable::Reading::bytes && !table->complete();
    const bool wide = in.reading == WeightTable::Reading::utf8 || multibyte;
    std::string sql =
        "select seq" + in.weights(in.character("seq")) + " from " + numbers(wide ? 4 : 2) + " n";
    if (in.reading == WeightTable::Reading::utf8)
        sql += " where seq < 55296 or seq > 57343"; // no surrogates
    const auto characters = in.run(sql, why);
    if (!characters)
        return {nullptr, why};
    const Rows& rows = characters->rows();
    for (std::size_t r = 1; r < rows.row_count(); ++r)
        table->set(in.number(number_at(rows, r, 0)), in.weights_at(rows, r, 1));
    // Runs go in before the trial, because the probes may contain some. A failure in either drops
    // the table instead of returning part of it.
    if (!read_runs(in, *table, multibyte, why) || !check(in, *table, why))
        return {nullptr, why};
    return {table, {}};
}

} // namespace

WeightsRead read_weights(User& user, const std::string& collation,
                         const std::string& value_charset) {
    return read_with(user, collation, value_charset, nullptr);
}

namespace {

WeightsRead add_with(User& user, const WeightTable& table,
                     const std::vector<std::uint32_t>& characters, int* trips) {
    // The set removes repeats. Characters the table has, and numbers past the last Unicode code
    // point in the utf8 reading, are not asked for.
    std::set<std::uint32_t> wanted;
    for (const std::uint32_t c : characters)
        if (!table.has(c) && (table.reading() != WeightTable::Reading::utf8 || c <= 0x10ffff))
            wanted.insert(c);
    // The given table may be in use elsewhere, so additions go into a copy. With nothing to add
    // the copy is returned as it is, without a statement.
    auto copy = std::make_shared<WeightTable>(table);
    if (wanted.empty())
        return {copy, {}};
    Reader in{user,
              table.collation(),
              charset_of(table.collation()),
              table.charset(),
              table.reading(),
              table.level_numbers(),
              trips};
    std::string why;
    std::vector<std::uint32_t> list(wanted.begin(), wanted.end());
    // At most 1000 characters a statement: 2500 take three, of 1000, 1000 and 500. If a later one
    // fails, the earlier additions are given up with the copy.
    for (std::size_t from = 0; from < list.size(); from += 1000) {
        std::string numbers_sql;
        // The first arm opens the bracket and names the column seq; the bracket is closed where
        // the statement is put together.
        for (std::size_t i = from; i < std::min(list.size(), from + 1000); ++i)
            numbers_sql += (i > from ? " union all select " : "(select ") +
                           std::to_string(list[i]) + (i == from ? " seq" : "");
        const auto outcome = in.run(
            "select seq" + in.weights(in.character("seq")) + " from " + numbers_sql + ") n", why);
        if (!outcome)
            return {nullptr, why};
        for (std::size_t r = 1; r < outcome->rows().row_count(); ++r)
            copy->set(number_at(outcome->rows(), r, 0), in.weights_at(outcome->rows(), r, 1));
    }
    return {copy, {}};
}

} // namespace

WeightsRead add_characters(User& user, const WeightTable& table,
                           const std::vector<std::uint32_t>& characters) {
    return add_with(user, table, characters, nullptr);
}

// An empty directory means the tables are kept in memory only.
WeightCache::WeightCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path WeightCache::default_directory() {
#ifdef _WIN32
    const char* base = std::getenv("LOCALAPPDATA");
    // No usable variable gives an empty path, which turns the disk part of the cache off.
    return base && *base ? std::filesystem::path(base) / "sqlpane" / "weights"
                         : std::filesystem::path();
#else
    // A relative XDG_CACHE_HOME is passed over in favour of HOME.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "sqlpane" / "weights";
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) / ".cache" / "sqlpane" / "weights"
                         : std::filesystem::path();
#endif
}

int WeightCache::trips() const {
    std::lock_guard lock(mutex_);
    return trips_;
}

std::filesystem::path WeightCache::file_of(const std::string& key) const {
    // Other characters become underscores, so "11.4@utf8mb4_bin@latin1" is filed as
    // "11.4_utf8mb4_bin_latin1". Since different keys can meet in one name, get() compares the
    // collation and character set of what it loads.
    std::string name;
    for (const char c : key)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return directory_ / name;
}

void WeightCache::keep(const std::string& key, const std::shared_ptr<const WeightTable>& table) {
    {
        // The lock covers the map alone, so slow file work does not hold up other threads.
        std::lock_guard lock(mutex_);
        memory_[key] = table;
    }
    if (directory_.empty())
        return;
    // Written whole beside the old and renamed over it: a reader never sees
    // half a table. A cache that cannot be written is only slower.
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    const std::filesystem::path file = file_of(key);
    std::filesystem::path temporary = file;
    // A random suffix keeps two writers of the same table from sharing a temporary file.
    temporary += ".new" + std::to_string(std::random_device{}());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << table->serialize();
        // A failed write leaves the old file in place, and the table still serves from memory.
        if (!out)
            return std::filesystem::remove(temporary, error), void();
    }
    std::filesystem::rename(temporary, file, error);
    if (error)
        std::filesystem::remove(temporary, error);
}

WeightsRead WeightCache::get(User& user, const std::string& collation,
                             const std::string& value_charset, const Missing& missing) {
    // The server's version is part of the key, so a table read from one version is not looked up
    // for another.
    const std::string key = user.server_version() + "@" + collation + "@" + value_charset;
    std::shared_ptr<const WeightTable> table;
    {
        // The lock is not held while the server is asked. Two threads may therefore read the same
        // table at once; the one that finishes last stays in the map.
        std::lock_guard lock(mutex_);
        if (const auto found = memory_.find(key); found != memory_.end())
            table = found->second;
    }
    if (!table && !directory_.empty()) {
        std::ifstream in(file_of(key), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // A file that does not decode, or holds another collation or character set, is ignored,
        // and the server is asked instead.
        if (auto read = WeightTable::deserialize(bytes.str());
            read && read->collation() == collation && read->charset() == value_charset) {
            table = std::make_shared<const WeightTable>(std::move(*read));
            std::lock_guard lock(mutex_);
            memory_[key] = table;
        }
    }
    // Counted locally and added under the lock. A full read takes five statements: levels,
    // characters, pairs, triples and the trial; four when no pair is found.
    int trips = 0;
    if (!table) {
        WeightsRead read = read_with(user, collation, value_charset, &trips);
        {
            std::lock_guard lock(mutex_);
            // Added before the result is looked at, so the trips of a failed read count as well.
            trips_ += trips;
        }
        if (!read.table)
            return read;
        table = read.table;
        keep(key, table);
    }
    std::vector<std::uint32_t> lacking;
    // The caller names the characters it needs and the table lacks. An empty function means
    // nothing is asked for beyond the table itself.
    if (missing)
        missing(*table, lacking);
    if (lacking.empty())
        return {table, {}};
    // Reset, because the trips of the first read are already in the total.
    trips = 0;
    WeightsRead more = add_with(user, *table, lacking, &trips);
    {
        std::lock_guard lock(mutex_);
        trips_ += trips;
    }
    if (!more.table) // ordered with what could be read, and said
        return {table, "the weights of some characters could not be read: " + more.why};
    // Replaces the smaller table in memory and on disk. Whoever still holds the old pointer keeps
    // a valid, unchanged table.
    keep(key, more.table);
    return more;
}

} // namespace sqlpane::db
