#include "db/collation.h"

#include "db/charset.h"
#include "db/collation_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace sqlpane::db {
namespace {

constexpr std::uint32_t replacement = 0xfffd;

// A character's latin1 byte, '?' for one latin1 lacks (as the server converts it).
unsigned char latin1_byte(std::uint32_t c) {
    if (c < 0x80 || (c >= 0xa0 && c < 0x100))
        return static_cast<unsigned char>(c);
    for (int b = 0x80; b < 0xa0; ++b)
        if (latin1_code_point(static_cast<unsigned char>(b)) == c)
            return static_cast<unsigned char>(b);
    return '?';
}

const std::array<std::uint16_t, 65536>& general_table() {
    static const auto table = [] {
        auto t = std::make_unique<std::array<std::uint16_t, 65536>>();
        for (std::uint32_t c = 0; c < 65536; ++c)
            (*t)[c] = static_cast<std::uint16_t>(c);
        for (std::size_t i = 0; i < general_ci_run_count; ++i) {
            const GeneralRun& run = general_ci_runs[i];
            for (std::uint32_t c = run.start; c < std::uint32_t(run.start) + run.count; ++c)
                (*t)[c] =
                    static_cast<std::uint16_t>(run.same ? run.value : std::int32_t(c) + run.value);
        }
        return t;
    }();
    return *table;
}

// Whether general_ci weighs each ASCII character as itself, but a-z as A-Z.
bool ascii_weighs_as_upper() {
    static const bool upper = [] {
        const auto& weights = general_table();
        for (std::uint32_t b = 0; b < 0x80; ++b)
            if (weights[b] != (b >= 'a' && b <= 'z' ? b - 0x20 : b))
                return false;
        return true;
    }();
    return upper;
}

// Eight ASCII bytes as loaded to their weights in a key's order: a-z less
// 0x20, found a byte at a time in one sum (no byte reaches 0x100).
std::uint64_t upper_key(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t from_a = x + ones * (0x80 - 'a');
    const std::uint64_t past_z = x + ones * (0x80 - 'z' - 1);
    x -= (from_a & ~past_z & ones * 0x80) >> 2;
    if constexpr (std::endian::native == std::endian::little) { // the first byte highest
        x = (x & 0x00ff00ff00ff00ffu) << 8 | (x >> 8 & 0x00ff00ff00ff00ffu);
        x = (x & 0x0000ffff0000ffffu) << 16 | (x >> 16 & 0x0000ffff0000ffffu);
        x = x << 32 | x >> 32;
    }
    return x;
}

// Reads one value's weights, one at a time.
class Weights {
  public:
    Weights(const Collation& collation, std::string_view value, std::size_t from = 0)
        : rule_(collation.rule()), encoding_(collation.encoding()), p_(value.data() + from),
          begin_(value.data()), end_(value.data() + value.size()),
          general_(rule_ == Collation::Rule::general_ci ? general_table().data() : nullptr) {}
    bool done() const { return p_ == end_; }
    // Where the next weight's bytes begin.
    std::size_t offset() const { return std::size_t(p_ - begin_); }
    std::uint32_t next() {
        if (rule_ == Collation::Rule::bytes)
            return static_cast<unsigned char>(*p_++);
        if (general_ && encoding_ != Collation::Encoding::bytes &&
            static_cast<unsigned char>(*p_) < 0x80) // ASCII, the usual case
            return general_[static_cast<unsigned char>(*p_++)];
        const std::uint32_t c = character();
        switch (rule_) {
        case Collation::Rule::general_ci:
            return c < 0x10000 ? general_[c] : replacement;
        case Collation::Rule::latin1_bin:
            return latin1_byte(c);
        case Collation::Rule::swedish_ci:
            return latin1_swedish_weights[latin1_byte(c)];
        default:
            return c;
        }
    }

  private:
    std::uint32_t character() {
        const auto b = static_cast<unsigned char>(*p_++);
        if (encoding_ == Collation::Encoding::latin1)
            return latin1_code_point(b);
        if (encoding_ == Collation::Encoding::bytes || b < 0x80)
            return b;
        --p_;
        return next_code_point(p_, end_);
    }

    Collation::Rule rule_;
    Collation::Encoding encoding_;
    const char* p_;
    const char* begin_;
    const char* end_;
    const std::uint16_t* general_;
};

// The weight a padding space has: what a shorter value is taken to go on with.
std::uint32_t space_weight(Collation::Rule) {
    return ' '; // a space weighs itself in every rule here
}

// Bits per weight in a key.
int weight_bits(Collation::Rule rule) {
    switch (rule) {
    case Collation::Rule::general_ci:
        return 16;
    case Collation::Rule::code_points:
        return 21;
    default:
        return 8;
    }
}

struct Named {
    std::string_view name;
    Collation::Rule rule;
    bool pad_space;
};
constexpr Named exact_collations[] = {
    {"binary", Collation::Rule::bytes, false},
    {"utf8mb4_bin", Collation::Rule::code_points, true},
    {"utf8mb3_bin", Collation::Rule::code_points, true},
    {"utf8mb4_nopad_bin", Collation::Rule::code_points, false},
    {"utf8mb3_nopad_bin", Collation::Rule::code_points, false},
    {"latin1_bin", Collation::Rule::latin1_bin, true},
    {"latin1_nopad_bin", Collation::Rule::latin1_bin, false},
    {"utf8mb4_general_ci", Collation::Rule::general_ci, true},
    {"utf8mb3_general_ci", Collation::Rule::general_ci, true},
    {"utf8mb4_general_nopad_ci", Collation::Rule::general_ci, false},
    {"utf8mb3_general_nopad_ci", Collation::Rule::general_ci, false},
    {"latin1_swedish_ci", Collation::Rule::swedish_ci, true},
    {"latin1_swedish_nopad_ci", Collation::Rule::swedish_ci, false},
};

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool starts_with(std::string_view s, std::string_view head) {
    return s.substr(0, head.size()) == head;
}

// A collation's name as this server spells it: "utf8_" is what servers
// before utf8mb3 call utf8mb3.
std::string spelled(std::string_view name) {
    return starts_with(name, "utf8_") ? "utf8mb3_" + std::string(name.substr(5))
                                      : std::string(name);
}

// The collation reproduced exactly by that name, if one is.
const Named* exact_named(std::string_view name) {
    for (const Named& n : exact_collations)
        if (n.name == name)
            return &n;
    return nullptr;
}

// The exact collation a name orders as, itself or the nearest.
const Named& nearest_named(std::string_view name) {
    const std::string s = spelled(name);
    if (const Named* exact = exact_named(s))
        return *exact;
    const bool nopad = s.find("_nopad_") != std::string::npos;
    const bool sensitive = ends_with(s, "_bin") || ends_with(s, "_cs");
    if (starts_with(s, "latin1_"))
        return *exact_named(sensitive ? (nopad ? "latin1_nopad_bin" : "latin1_bin")
                                      : (nopad ? "latin1_swedish_nopad_ci" : "latin1_swedish_ci"));
    if (s.empty())
        return *exact_named("binary");
    // Every other character set's text arrives as the connection's; ordered
    // by its characters, or their general_ci weights when case does not count.
    return *exact_named(sensitive ? (nopad ? "utf8mb4_nopad_bin" : "utf8mb4_bin")
                                  : (nopad ? "utf8mb4_general_nopad_ci" : "utf8mb4_general_ci"));
}

} // namespace

std::uint32_t general_ci_weight(std::uint32_t code_point) {
    return code_point < 0x10000 ? general_table()[code_point] : replacement;
}

Collation Collation::of(std::string_view name, unsigned value_charset) {
    const Codec codec = codec_of_charset(value_charset);
    const Encoding encoding = codec.encoding == "UTF-8"          ? Encoding::utf8
                              : codec.encoding == "windows-1252" ? Encoding::latin1
                                                                 : Encoding::bytes;
    if (value_charset == binary_charset)
        return {Rule::bytes, Encoding::bytes, false};
    std::string own = name.empty()
                          ? codec.name + (codec.name == "latin1" ? "_swedish_ci" : "_general_ci")
                          : std::string(name);
    const Named& named = nearest_named(own);
    // Text in a character set read here only as bytes orders by its bytes.
    if (encoding == Encoding::bytes && named.rule != Rule::bytes)
        return {Rule::bytes, Encoding::bytes, named.pad_space};
    return {named.rule, encoding, named.pad_space};
}

bool Collation::exact(std::string_view name) {
    return exact_named(spelled(name)) != nullptr;
}

std::string Collation::nearest(std::string_view name) {
    return std::string(nearest_named(name).name);
}

int Collation::compare(std::string_view a, std::string_view b) const {
    if (table_)
        return table_->compare(a, b);
    if (rule_ == Rule::bytes && !pad_space_) {
        const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return c != 0 ? c : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    Weights x(*this, a), y(*this, b);
    while (!x.done() && !y.done()) {
        const std::uint32_t wx = x.next(), wy = y.next();
        if (wx != wy)
            return wx < wy ? -1 : 1;
    }
    if (x.done() && y.done())
        return 0;
    if (!pad_space_)
        return x.done() ? -1 : 1;
    // The shorter goes on with spaces.
    const std::uint32_t space = space_weight(rule_);
    Weights& rest = x.done() ? y : x;
    const int sign = x.done() ? -1 : 1; // the longer's weight above a space: it orders after
    while (!rest.done()) {
        const std::uint32_t w = rest.next();
        if (w != space)
            return w > space ? sign : -sign;
    }
    return 0;
}

std::uint64_t Collation::key(std::string_view value, std::size_t from, std::size_t* next) const {
    if (table_)
        return table_->key(value, from, next);
    const int bits = weight_bits(rule_);
    const int count = 64 / bits;
    const std::uint32_t pad = pad_space_ ? space_weight(rule_) : 0;
    from = std::min(from, value.size());
    std::uint64_t key = 0;
    int ascii = 0;
    if (rule_ == Rule::general_ci && encoding_ != Encoding::bytes) {
        // ASCII, the usual case, a byte a weight without the general reading.
        const std::uint16_t* weights = general_table().data();
        const auto* p = reinterpret_cast<const unsigned char*>(value.data());
        for (; ascii < 8 && from < value.size() && p[from] < 0x80; ++ascii)
            key = key << 8 | weights[p[from++]];
    }
    Weights w(*this, value, from);
    if (bits == 16) {
        // Most weights are below 0xc0: one byte each, the rest three whose
        // first byte is 0xc0 or more, so that the bytes order as the weights
        // do and a key holds up to eight. A weight whose three bytes do not
        // fit leaves its first byte, and the next key begins with it.
        int filled = ascii;
        while (filled < 8) {
            if (w.done()) {
                key = key << 8 | pad;
                ++filled;
                continue;
            }
            const std::size_t at = w.offset();
            const std::uint32_t x = w.next();
            if (x < 0xc0) {
                key = key << 8 | x;
                ++filled;
                continue;
            }
            key = key << 8 | (0xc0 + (x >> 14));
            if (filled + 3 > 8) {
                key <<= 8 * (7 - filled);
                if (next)
                    *next = at;
                return key;
            }
            key = (key << 16) | ((x >> 6) & 0xff) << 8 | (x & 0x3f);
            filled += 3;
        }
        if (next)
            *next = w.done() ? 0 : w.offset();
        return key;
    }
    for (int i = 0; i < count; ++i)
        key = (key << bits) | (w.done() ? pad : w.next());
    if (next)
        *next = w.done() ? 0 : w.offset();
    return key;
}

std::size_t Collation::keys(std::string_view value, std::size_t from, std::uint64_t& first,
                            std::uint64_t& second) const {
    if (!table_ && rule_ == Rule::general_ci && encoding_ != Encoding::bytes &&
        ascii_weighs_as_upper()) {
        // Sixteen ASCII characters, or the value's last, padded: a byte a
        // weight, the usual text, without the general reading. (A server's
        // table reads `from` its own way.)
        from = std::min(from, value.size());
        const std::size_t length = std::min<std::size_t>(value.size() - from, 16);
        unsigned char bytes[16];
        if (length == 16) {
            std::memcpy(bytes, value.data() + from, 16);
        } else { // a few bytes: a call to copy them would cost more
            std::memset(bytes, pad_space_ ? space_weight(rule_) : 0, sizeof bytes);
            for (std::size_t i = 0; i < length; ++i)
                bytes[i] = static_cast<unsigned char>(value[from + i]);
        }
        std::uint64_t x, y;
        std::memcpy(&x, bytes, sizeof x);
        std::memcpy(&y, bytes + 8, sizeof y);
        if (((x | y) & 0x8080808080808080u) == 0) {
            first = upper_key(x);
            second = upper_key(y);
            return from + length < value.size() ? from + length : 0;
        }
    }
    std::size_t next = 0, after = 0;
    first = key(value, from, &next);
    second = key(value, next ? next : SIZE_MAX, &after);
    return after;
}

} // namespace sqlpane::db
