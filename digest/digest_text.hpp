// A digest as text: two lower-case hexadecimal digits per byte, in byte order, as
// sha256sum prints it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "digest/sha256.hpp"

namespace reconv {

std::string digest_text(const Sha256::Digest& digest);
// The digest that `text` spells, in exactly that form (lower case, 64 digits); else none.
std::optional<Sha256::Digest> digest_from_text(std::string_view text) noexcept;

}  // namespace reconv
