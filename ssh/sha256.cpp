/*
 * Computes SHA-256 digests and converts between bytes and base64 text, all in memory and without
 * shared mutable state. The digest pads a copy of the input to whole 64-byte blocks and feeds them
 * in order through one compression step that updates eight state words. Both base64 directions use
 * the same 64-character table, where a character's position is its 6-bit value.
 */
#include "ssh/sha256.h"

namespace sqlpane::ssh {

namespace {

constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. `n` must be 1 to 31, since 0 would shift by the full 32 bits, which is undefined.
std::uint32_t rotate(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Mixes one 64-byte block into `state`. The result depends on the state left by the block before,
// so blocks must come in message order.
void compress(std::uint32_t state[8], const std::uint8_t* block) {
    std::uint32_t w[64];
    // Words are read big-endian byte by byte, so the host's byte order does not matter.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    // Each further word derives from four earlier ones, the nearest two back, so they must be
    // filled in ascending order.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4],
                  f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + round_constants[i] + w[i];
        const std::uint32_t s0 = rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        // The shift runs from h down to a so that each variable takes its neighbour's old value;
        // t1 and t2 were computed before any of them changed.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working values are added to the old state, not stored over it, which chains the blocks
    // together. Sums wrap modulo 2^32, as the algorithm requires.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::array<std::uint8_t, 32> sha256(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<std::uint8_t> padded = bytes;
    padded.push_back(0x80);
    // Leaves exactly 8 bytes of the last block for the length. A 3-byte input gets 0x80 and 52
    // zeros, making one block; a 56-byte input has no room left and grows to two.
    while (padded.size() % 64 != 56)
        padded.push_back(0);
    // The length is that of the input in bits, without the padding, and goes in big-endian.
    const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded.push_back(std::uint8_t(bits >> shift));
    for (std::size_t at = 0; at < padded.size(); at += 64)
        compress(state, padded.data() + at);
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[std::size_t(4 * i + j)] = std::uint8_t(state[i] >> (24 - 8 * j));
    return digest;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::vector<std::uint8_t> out;
    std::uint32_t buffer = 0;
    int held = 0;
    for (char c : text) {
        // The search length of 64 leaves out the table's terminating zero.
        const char* at = c ? std::char_traits<char>::find(alphabet, 64, c) : nullptr;
        if (!at)
            return std::nullopt;
        // Old bits may fall off the top of the buffer; only the lowest `held` bits are still
        // needed, and the cast to a byte below drops what lies above them.
        buffer = buffer << 6 | std::uint32_t(at - alphabet);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(std::uint8_t(buffer >> held));
        }
    }
    // Two leftover characters give one byte and leave 4 bits, three give two bytes and leave 2; a
    // single one leaves all its 6.
    if (held >= 6) // one character alone cannot end a base64 text
        return std::nullopt;
    return out;
}

std::string base64_encode(const std::uint8_t* bytes, std::size_t size, bool padding) {
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 |
                                std::uint32_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(v >> shift) & 63];
    }
    // One leftover byte becomes two characters, two become three. A 32-byte digest is ten full
    // groups and two bytes: 43 characters, plus one '=' when padded.
    if (const std::size_t rest = size - i) {
        std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        if (rest == 2)
            v |= std::uint32_t(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (rest == 2)
            out += alphabet[(v >> 6) & 63];
        if (padding)
            out.append(3 - rest, '=');
    }
    return out;
}

} // namespace sqlpane::ssh
