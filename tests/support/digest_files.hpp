// The digest files that reconv2 --backup writes beside the kept files (GRPFILE.SUM, ...), as
// the tests compare backups: the kept file's number, size and time of writing there tell
// that very file, so a backup made anew of the same files names other ones.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace reconv::test {

// `bytes`, the file `name`'s, as they stand; a digest file's with the kept file's three
// numbers blanked out.
std::vector<std::uint8_t> alike(std::string_view name, std::vector<std::uint8_t> bytes);

}  // namespace reconv::test
