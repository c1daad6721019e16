/*
 * Compares and keys text by the weights a collation gives its characters. set() and set_run()
 * append weight bytes to one pool, and entries refer to it by offset. CharacterCursor cuts a value
 * into weighed units and LevelBytes streams one level of their bytes; compare(), key() and
 * weight_string() are built on these two. Plain ASCII characters with short weights take a faster
 * path, whose tables find_simple() rebuilds whenever an entry it depends on changes. serialize()
 * writes the weights out, and deserialize() feeds them back through the same two setters.
 */
#include "db/weight_table.h"

#include "db/charset.h"

#include <mysql.h>

#include <algorithm>
#include <cstring>

namespace sqlpane::db {
namespace {

// Runs are keyed by up to three characters of 21 bits each.
constexpr std::uint32_t run_character_limit = 1u << 21;
// A key's `next`: where the unit begins (bytes) and how many of its weight
// bytes the key took, in the 32 bits a sort keeps per row.
constexpr int skip_bits = 6;
// 26 bits are left for the offset. A unit at byte 5 with 2 weight bytes taken is packed as 5 << 6
// | 2 = 322.
constexpr std::size_t max_offset = (std::size_t{1} << (32 - skip_bits)) - 1;

} // namespace

// Walks a value's characters as the table weighs them: a run the table
// knows (the longest) is one unit.
class CharacterCursor {
  public:
    // `from` must be where a unit begins; past the end it is clamped, and the cursor is done at
    // once. Table and value must both outlive the cursor.
    CharacterCursor(const WeightTable& table, std::string_view value, std::size_t from = 0)
        : table_(table), begin_(value.data()), p_(value.data() + std::min(from, value.size())),
          end_(value.data() + value.size()) {}

    // Counted from the start of the value, not from `from`, so that key() can hand it out as a
    // place to resume.
    std::size_t offset() const { return std::size_t(p_ - begin_); }
    bool done() const { return p_ == end_; }

    // The next unit's weights; null at the end.
    const WeightTable::Entry* next() {
        if (p_ == end_)
            return nullptr;
        const char* at = p_;
        const std::uint32_t first = decode(at);
        // heads_ marks the characters that begin some run, so others go straight to their own
        // entry without a lookup.
        if (first < WeightTable::dense && table_.heads_[first]) {
            const char* after_first = at;
            std::uint32_t chars[3] = {first, 0, 0};
            const char* ends[3] = {at, nullptr, nullptr};
            std::size_t n = 1;
            while (n < 3 && at != end_) {
                chars[n] = decode(at);
                ends[n] = at;
                // A character too large for 21 bits would spill into its neighbour's place in the
                // run key. It ends the lookahead without being counted.
                if (chars[n] >= run_character_limit)
                    break;
                ++n;
            }
            // Three characters are tried before two, so the longest run wins.
            for (std::size_t k = n; k >= 2; --k) {
                const auto run = table_.runs_.find(WeightTable::run_key(chars, k));
                if (run != table_.runs_.end()) {
                    // Moves past exactly the k characters of the run; a third one that was read
                    // but not matched is weighed next time.
                    p_ = ends[k - 1];
                    return &run->second;
                }
            }
            // No run matched: the characters read ahead are given back, and the first is weighed
            // alone.
            at = after_first;
        }
        p_ = at;
        return table_.entry(first);
    }

    // Reads one character and moves p past it. p must lie before the end of this cursor's own
    // value, since end_ bounds the multibyte reads. The result is a code point for latin1 and
    // utf8, but for `bytes` it is the character's raw bytes as one number.
    std::uint32_t decode(const char*& p) const {
        const auto b = static_cast<unsigned char>(*p++);
        switch (table_.reading_) {
        case WeightTable::Reading::latin1:
            return latin1_code_point(b);
        case WeightTable::Reading::bytes: {
            if (!table_.mb_valid_ || b < 0x80)
                return b;
            const unsigned length = table_.mb_valid_(p - 1, end_);
            // An invalid or cut-off sequence counts as a single byte, so p still advances. More
            // than four bytes would not fit the 32-bit result.
            if (length < 2 || length > 4)
                return b;
            std::uint32_t c = b;
            for (unsigned i = 1; i < length; ++i)
                c = c << 8 | static_cast<unsigned char>(*p++);
            // The first byte ends up highest: 0x81 0x40 becomes 0x8140.
            return c;
        }
        default:
            break;
        }
        if (b < 0x80)
            return b;
        // Steps back because next_code_point() reads the lead byte itself.
        --p;
        return next_code_point(p, end_);
    }

  private:
    const WeightTable& table_;
    const char* begin_;
    const char* p_;
    const char* end_;
};

namespace {

// One level's weight bytes of a value, a byte at a time.
class LevelBytes {
  public:
    LevelBytes(const WeightTable& table, const std::string& pool, std::string_view value, int level,
               std::size_t from = 0)
        : cursor_(table, value, from), pool_(pool), level_(level) {}
    template <class Entry> static std::size_t start(const Entry& e, int level) {
        std::size_t at = e.offset;
        // A unit's levels lie one after another in the pool. With offset 10 and lengths 2 and 1,
        // level 0 begins at 10 and level 1 at 12.
        for (int l = 0; l < level; ++l)
            at += e.length[std::size_t(l)];
        return at;
    }
    bool next(unsigned char& out) {
        // A loop, not a single test, because a unit may have no weight at this level and is then
        // passed over.
        while (w_ == end_) {
            const auto* e = cursor_.next();
            if (!e)
                return false;
            w_ = pool_.data() + start(*e, level_);
            end_ = w_ + e->length[std::size_t(level_)];
        }
        out = static_cast<unsigned char>(*w_++);
        return true;
    }

  private:
    CharacterCursor cursor_;
    // The pool must not grow while this is in use: w_ and end_ point into it, and an append may
    // move its bytes.
    const std::string& pool_;
    int level_;
    const char* w_ = nullptr;
    const char* end_ = nullptr;
};

} // namespace

WeightTable::WeightTable(std::string collation, Reading reading, std::string charset,
                         std::vector<int> levels, bool pad_space)
    : collation_(std::move(collation)), charset_(std::move(charset)), reading_(reading),
      level_numbers_(std::move(levels)),
      levels_(std::clamp(int(level_numbers_.size()), 1, max_levels)), pad_space_(pad_space),
      dense_(dense), heads_(dense, false) {
    // mb_valid_ stays unset for a single-byte or unknown set, and decode() then takes each byte as
    // a character.
    if (reading_ == Reading::bytes) {
        const MARIADB_CHARSET_INFO* info = mariadb_get_charset_by_name(charset_.c_str());
        if (info && info->char_maxlen > 1)
            mb_valid_ = info->mb_valid;
    }
}

// Adds the levels to the end of the pool. Setting a character again leaves its former bytes there
// unused, as the new entry has a new offset.
WeightTable::Entry WeightTable::store(const Weights& weights) {
    Entry e;
    e.offset = static_cast<std::uint32_t>(pool_.size());
    e.known = true;
    for (int l = 0; l < levels_; ++l) {
        pool_ += weights.level[l];
        e.length[std::size_t(l)] = static_cast<std::uint16_t>(weights.level[l].size());
    }
    return e;
}

void WeightTable::set(std::uint32_t character, const Weights& weights) {
    const Entry e = store(weights);
    if (character < dense)
        dense_[character] = e;
    else
        sparse_[character] = e;
    // Kept apart because compare() and key() pad with the space's weights.
    if (character == ' ')
        space_ = e;
    if (character < 128)
        find_simple();
}

// Three characters of 21 bits take 63 bits, the first one lowest. Callers must have checked that
// each is below the limit.
std::uint64_t WeightTable::run_key(const std::uint32_t* characters, std::size_t n) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < n; ++i)
        key |= std::uint64_t(characters[i]) << (21 * i);
    return key;
}

// Ignores, without an error, a run it could not find again: a wrong length, a first character
// heads_ does not cover, or a character too large for the key.
void WeightTable::set_run(const std::vector<std::uint32_t>& characters, const Weights& weights) {
    if (characters.size() < 2 || characters.size() > 3 || characters[0] >= dense ||
        std::any_of(characters.begin(), characters.end(),
                    [](std::uint32_t c) { return c >= run_character_limit; }))
        return;
    runs_[run_key(characters.data(), characters.size())] = store(weights);
    // The characters are listed as well, since serialize() writes them out one by one.
    run_list_.push_back(characters);
    heads_[characters[0]] = true;
    // A character that now begins a run can no longer be weighed alone, so it must leave the
    // simple ones.
    if (characters[0] < 128)
        find_simple();
}

// Tells whether weights were really set, where entry() would quietly give a replacement's.
bool WeightTable::has(std::uint32_t character) const {
    if (character < dense)
        return dense_[character].known;
    return sparse_.count(character) != 0;
}

// True when every character is one byte, so missing() has nothing to look for.
bool WeightTable::complete() const {
    return reading_ == Reading::latin1 || (reading_ == Reading::bytes && !mb_valid_);
}

const WeightTable::Entry* WeightTable::entry(std::uint32_t character) const {
    if (character < dense) {
        if (dense_[character].known)
            return &dense_[character];
    } else if (const auto found = sparse_.find(character); found != sparse_.end()) {
        return &found->second;
    }
    // Not read: what the server makes of a character it cannot convert.
    const std::uint32_t stand_in = reading_ == Reading::utf8 ? 0xfffd : '?';
    // Both replacements lie in the dense range, so the result is never null and callers need no
    // check.
    return &dense_[stand_in];
}

// Single characters, with runs not joined: the cursor serves here for its decode() alone.
std::vector<std::uint32_t> WeightTable::characters(std::string_view value) const {
    std::vector<std::uint32_t> out;
    CharacterCursor cursor(*this, value);
    for (const char* p = value.data(); p != value.data() + value.size();)
        out.push_back(cursor.decode(p));
    return out;
}

void WeightTable::missing(std::string_view value, std::vector<std::uint32_t>& out) const {
    if (complete())
        return;
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = p + value.size();
    // Only characters past the first 65,536 can be missing: for UTF-8 those
    // begin with a byte of 0xf0 or more, for other sets with a lead byte.
    if (reading_ == Reading::utf8 &&
        std::none_of(p, end, [](unsigned char b) { return b >= 0xf0; }))
        return;
    // Adds to what `out` already holds, and a character that occurs twice is listed twice.
    for (const std::uint32_t c : characters(value))
        if (c >= dense && !has(c))
            out.push_back(c);
}

// All of the value's first level comes first, then all of the second, with no separator and no
// padding.
std::string WeightTable::weight_string(std::string_view value) const {
    std::string out;
    for (int l = 0; l < levels_; ++l) {
        LevelBytes bytes(*this, pool_, value, l);
        for (unsigned char b; bytes.next(b);)
            out += static_cast<char>(b);
    }
    return out;
}

void WeightTable::find_simple() {
    simple_width_ = 0;
    for (std::uint32_t c = 0; c < 128; ++c) {
        const Entry& e = dense_[c];
        simple_[c] = false;
        // Simple means one or two bytes at level 1 and no run begun, so the character can be
        // weighed without looking at what follows.
        if (!e.known || heads_[c] || (e.length[0] != 1 && e.length[0] != 2))
            continue;
        // The first character that qualifies fixes the width for all; those of the other width are
        // not simple. One common width lets weights be compared as plain numbers.
        if (simple_width_ == 0)
            simple_width_ = e.length[0];
        if (e.length[0] != simple_width_)
            continue;
        const auto* w = reinterpret_cast<const unsigned char*>(pool_.data() + e.offset);
        // High byte first, so the numbers order as the bytes do: 0x12 0x34 becomes 0x1234.
        simple_weight_[c] =
            static_cast<std::uint16_t>(simple_width_ == 2 ? w[0] << 8 | w[1] : w[0]);
        simple_[c] = true;
    }
    if (reading_ == Reading::bytes && mb_valid_)
        simple_width_ = 0; // a byte below 0x80 may end a character of two
}

// Counts bytes, which are whole characters here since all are below 0x80. Stopping at a character
// that begins a run keeps the result on a unit boundary, where a cursor may start.
std::size_t WeightTable::simple_prefix(std::string_view a, std::string_view b) const {
    std::size_t i = 0;
    const std::size_t n = std::min(a.size(), b.size());
    while (i < n && a[i] == b[i] && static_cast<unsigned char>(a[i]) < 0x80 &&
           simple_[static_cast<unsigned char>(a[i])])
        ++i;
    return i;
}

int WeightTable::compare(std::string_view a, std::string_view b) const {
    std::size_t from = 0;
    if (simple_width_ != 0) {
        // Equal simple characters weigh alike at every level; the first
        // that differ, both simple, decide level 1 at once.
        from = simple_prefix(a, b);
        if (from < a.size() && from < b.size()) {
            const auto x = static_cast<unsigned char>(a[from]),
                       y = static_cast<unsigned char>(b[from]);
            // Characters with equal weights, as two cases of a letter may have, are not decided
            // here: a later character may still differ at level 1, which outranks the levels after
            // it.
            if (x < 0x80 && y < 0x80 && simple_[x] && simple_[y] &&
                simple_weight_[x] != simple_weight_[y])
                return simple_weight_[x] < simple_weight_[y] ? -1 : 1;
        }
    }
    for (int l = 0; l < levels_; ++l) {
        // Each level reads both values again from the end of the common prefix, so a later level
        // counts only when the earlier ones are equal.
        LevelBytes x(*this, pool_, a, l, from), y(*this, pool_, b, l, from);
        unsigned char bx = 0, by = 0;
        bool hx = false, hy = false;
        for (;;) {
            hx = x.next(bx);
            hy = y.next(by);
            if (!hx || !hy)
                break;
            if (bx != by)
                return bx < by ? -1 : 1;
        }
        if (hx == hy)
            continue; // equal at this level
        // Without padding, the value that still has weights is the greater.
        if (!pad_space_)
            return hx ? 1 : -1;
        // The shorter goes on with spaces: the longer's rest against them.
        const std::string_view space(pool_.data() + LevelBytes::start(space_, l),
                                     space_.length[std::size_t(l)]);
        if (space.empty())
            return hx ? 1 : -1;
        // The longer value's next byte was already read by the loop above. It has to be compared
        // first, before rest.next() replaces it.
        LevelBytes& rest = hx ? x : y;
        unsigned char r = hx ? bx : by;
        const int sign = hx ? 1 : -1;
        // Goes round the space's weight as often as needed. For "ab " against "ab" the rest is one
        // space's weight, which matches, so this level is equal.
        for (std::size_t i = 0;; i = (i + 1) % space.size()) {
            const auto s = static_cast<unsigned char>(space[i]);
            if (r != s)
                return r > s ? sign : -sign;
            if (!rest.next(r))
                break;
        }
    }
    return 0;
}

// Packs eight level 1 bytes, the first highest, so unsigned order is byte order. `from` is 0 at
// first and then the `next` of the key before. A `next` of 0 means nothing is left to key, or its
// place cannot be packed; a real place is never 0, as some weight was taken by then.
std::uint64_t WeightTable::key(std::string_view value, std::size_t from, std::size_t* next) const {
    const std::string_view space(pool_.data() + space_.offset, space_.length[0]);
    std::uint64_t key = 0;
    int filled = 0;
    const auto pad = [&] {
        // An ended value is filled with the space's weights, or with zeros when the collation does
        // not pad.
        for (std::size_t i = 0; filled < 8; ++filled, ++i)
            key = key << 8 | (pad_space_ && !space.empty()
                                  ? static_cast<unsigned char>(space[i % space.size()])
                                  : 0u);
        return key;
    };
    if (next)
        *next = 0;
    // SIZE_MAX asks for a key of padding alone, as does an offset past the end.
    if (from == SIZE_MAX || (from >> skip_bits) > value.size())
        return pad();
    std::size_t skip = from & ((1u << skip_bits) - 1);
    std::size_t at = from >> skip_bits;
    // The quick loop takes whole characters, so it cannot resume inside a unit. With two-byte
    // weights, "abcde" fills the key with four characters and `next` becomes 4 << 6 = 256.
    if (skip == 0 && simple_width_ != 0) {
        const auto* p = reinterpret_cast<const unsigned char*>(value.data());
        while (filled + simple_width_ <= 8 && at < value.size() && p[at] < 0x80 && simple_[p[at]]) {
            key = key << (8 * simple_width_) | simple_weight_[p[at]];
            filled += simple_width_;
            ++at;
        }
        if (filled == 8) {
            if (next && at < value.size() && at <= max_offset)
                *next = at << skip_bits;
            return key;
        }
    }
    // Goes on from where the quick loop stopped, keeping the bytes it already packed.
    CharacterCursor cursor(*this, value, at);
    for (;;) {
        const std::size_t unit = cursor.offset();
        const Entry* e = cursor.next();
        if (!e)
            return pad();
        const char* w = pool_.data() + e->offset;
        for (std::size_t i = skip; i < e->length[0]; ++i) {
            // The key filled up inside a unit, so `next` names that unit and the i bytes already
            // taken from it.
            if (filled == 8) {
                // A value past what a key's `next` can say (64 MiB) is
                // ordered by its first keys and then compared whole.
                if (next && unit <= max_offset && i < (1u << skip_bits))
                    *next = unit << skip_bits | i;
                return key;
            }
            key = key << 8 | static_cast<unsigned char>(w[i]);
            ++filled;
        }
        // The skip belongs to the first unit; later ones count from their first byte.
        skip = 0;
        if (filled == 8) {
            if (next && !cursor.done() && cursor.offset() <= max_offset)
                *next = cursor.offset() << skip_bits;
            return key;
        }
    }
}

namespace {

// Lowest byte first on any machine, as Reader::u32() expects.
void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_text(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// Takes values off the front and checks the length before each. After a failed text() the length
// is already consumed, so the caller has to give up.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool u32(std::uint32_t& v) {
        if (bytes_.size() < 4)
            return false;
        v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes_[std::size_t(i)]);
        bytes_.remove_prefix(4);
        return true;
    }
    bool text(std::string& s) {
        std::uint32_t n = 0;
        if (!u32(n) || bytes_.size() < n)
            return false;
        s.assign(bytes_.substr(0, n));
        bytes_.remove_prefix(n);
        return true;
    }
    bool done() const { return bytes_.empty(); }

  private:
    std::string_view bytes_;
};

constexpr std::string_view magic = "sqlpane weights 2\n";

} // namespace

// The order of the fields is the format: deserialize() reads them in the same sequence, so both
// must change together.
std::string WeightTable::serialize() const {
    std::string out(magic);
    put_text(out, collation_);
    put_text(out, charset_);
    put_u32(out, static_cast<std::uint32_t>(reading_));
    put_u32(out, static_cast<std::uint32_t>(levels_));
    for (int l = 0; l < levels_; ++l)
        put_u32(out, static_cast<std::uint32_t>(level_numbers_[std::size_t(l)]));
    put_u32(out, pad_space_ ? 1 : 0);
    // One entry is the count of characters, the characters, then one text per level. A count of 1
    // marks a single character, 2 or 3 a run.
    const auto put_entry = [&](const std::vector<std::uint32_t>& chars, const Entry& e) {
        put_u32(out, static_cast<std::uint32_t>(chars.size()));
        for (const std::uint32_t c : chars)
            put_u32(out, c);
        for (int l = 0; l < levels_; ++l)
            put_text(out, std::string_view(pool_.data() + LevelBytes::start(e, l),
                                           e.length[std::size_t(l)]));
    };
    for (std::uint32_t c = 0; c < dense; ++c)
        if (dense_[c].known)
            put_entry({c}, dense_[c]);
    for (const auto& [c, e] : sparse_)
        put_entry({c}, e);
    for (const auto& run : run_list_)
        put_entry(run, runs_.at(run_key(run.data(), run.size())));
    return out;
}

std::optional<WeightTable> WeightTable::deserialize(std::string_view bytes) {
    if (bytes.substr(0, magic.size()) != magic)
        return std::nullopt;
    Reader in(bytes.substr(magic.size()));
    std::string collation, charset;
    std::uint32_t reading = 0, levels = 0, pad = 0;
    // Checked before use: `reading` is cast to the enum, and `levels` sizes a vector and indexes
    // the weights.
    if (!in.text(collation) || !in.text(charset) || !in.u32(reading) || !in.u32(levels) ||
        reading > 2 || levels < 1 || levels > max_levels)
        return std::nullopt;
    std::vector<int> numbers(levels);
    for (int& n : numbers) {
        std::uint32_t number = 0;
        if (!in.u32(number) || number < 1 || number > max_levels)
            return std::nullopt;
        n = int(number);
    }
    if (!in.u32(pad))
        return std::nullopt;
    WeightTable table(collation, static_cast<Reading>(reading), charset, numbers, pad != 0);
    // No count of entries is stored; they run to the end of the bytes, and a cut-off one fails the
    // whole read.
    while (!in.done()) {
        std::uint32_t n = 0;
        if (!in.u32(n) || n < 1 || n > 3)
            return std::nullopt;
        std::vector<std::uint32_t> chars(n);
        for (auto& c : chars)
            if (!in.u32(c))
                return std::nullopt;
        Weights w;
        for (std::uint32_t l = 0; l < levels; ++l)
            if (!in.text(w.level[l]))
                return std::nullopt;
        // Going through the setters rebuilds what is not stored: the run heads, the space's entry
        // and the simple characters.
        if (n == 1)
            table.set(chars[0], w);
        else
            table.set_run(chars, w);
    }
    return table;
}

} // namespace sqlpane::db
