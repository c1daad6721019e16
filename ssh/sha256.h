#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Just enough hashing and base64 for host key fingerprints, so the tunnel
// needs no crypto library on any platform.
namespace sqlpane::ssh {

std::array<std::uint8_t, 32> sha256(const std::vector<std::uint8_t>& bytes);

// Standard alphabet; with or without '=' padding. nullopt on any other character.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(const std::uint8_t* bytes, std::size_t size, bool padding);

} // namespace sqlpane::ssh
