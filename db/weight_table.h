#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sqlpane::db {

// One collation's weights as its server gives them: for each character the
// bytes it weighs at each level the collation compares, and for the runs of
// characters it weighs as one (Danish "aa", Czech "ch") theirs. Two values
// order by their level-1 weight bytes, ties by level 2, then 3; a shorter
// value goes on with the space's weights when the collation pads.
//
// Characters are numbered by how the values arrive: code points for UTF-8
// and latin1 (Windows-1252) values, else the character's bytes as one
// big-endian number. Those below 0x10000 are all read at once; the rest (a
// supplementary character, a 3- or 4-byte one) as values hold them.
class WeightTable {
  public:
    enum class Reading { utf8, latin1, bytes };
    static constexpr int max_levels = 3;
    static constexpr std::uint32_t dense = 0x10000;

    struct Weights {
        std::string level[max_levels];
        bool operator==(const Weights&) const = default;
    };

    // `charset`: the values' character set as the server names it, for
    // `bytes` (it says how long each character is).
    // `levels`: the server's numbers of the levels the collation compares
    // at, in order (1, 3 for one that ignores accents but not case).
    WeightTable(std::string collation, Reading reading, std::string charset,
                std::vector<int> levels, bool pad_space);

    const std::string& collation() const { return collation_; }
    Reading reading() const { return reading_; }
    const std::string& charset() const { return charset_; }
    int levels() const { return levels_; }
    const std::vector<int>& level_numbers() const { return level_numbers_; }
    bool pad_space() const { return pad_space_; }

    // Filling, before the table is shared.
    void set(std::uint32_t character, const Weights& weights);
    void set_run(const std::vector<std::uint32_t>& characters, const Weights& weights);
    bool has(std::uint32_t character) const;
    // The characters of `value` the table has no weights for.
    void missing(std::string_view value, std::vector<std::uint32_t>& out) const;
    // Every character a value can hold is read at once: 8-bit sets.
    bool complete() const;

    // The value's weights at every level, each level's bytes after the
    // last's, as the server's WEIGHT_STRING gives them.
    std::string weight_string(std::string_view value) const;
    // The characters of `value`, as numbered here.
    std::vector<std::uint32_t> characters(std::string_view value) const;

    // Below zero, zero or above zero as `a` orders before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    // The level-1 weight bytes of `value` eight at a time (see
    // Collation::key): `from` 0 the first eight, else what an earlier
    // key's `next` said; `next` 0 when no weights follow.
    std::uint64_t key(std::string_view value, std::size_t from, std::size_t* next) const;

    std::string serialize() const;
    static std::optional<WeightTable> deserialize(std::string_view bytes);

  private:
    struct Entry {
        std::uint32_t offset = 0; // into pool_
        std::array<std::uint16_t, max_levels> length{};
        bool known = false;
    };
    friend class CharacterCursor;
    const Entry* entry(std::uint32_t character) const;
    // ASCII characters that are one unit of one level-1 weight of the
    // table's usual width: the fast path of keys and comparisons. Found
    // again by each change.
    void find_simple();
    // How many leading bytes of `a` and `b` are the same simple characters.
    std::size_t simple_prefix(std::string_view a, std::string_view b) const;
    Entry store(const Weights& weights);
    static std::uint64_t run_key(const std::uint32_t* characters, std::size_t n);

    std::string collation_, charset_;
    Reading reading_;
    std::vector<int> level_numbers_;
    int levels_;
    bool pad_space_;
    unsigned (*mb_valid_)(const char*, const char*) = nullptr;
    std::vector<Entry> dense_;
    std::unordered_map<std::uint32_t, Entry> sparse_;
    std::unordered_map<std::uint64_t, Entry> runs_; // two or three characters
    std::vector<std::vector<std::uint32_t>> run_list_;
    std::vector<bool> heads_; // the first characters of runs, below `dense`
    bool sparse_heads_ = false;
    std::string pool_;
    Entry space_;
    std::array<std::uint16_t, 128> simple_weight_{};
    std::array<bool, 128> simple_{};
    int simple_width_ = 0; // bytes of a simple character's weight; 0: none are
};

} // namespace sqlpane::db
