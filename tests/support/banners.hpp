// The banners the two programs write before anything else, as the tests expect them.
#pragma once

#include <string>

namespace reconv::test {

inline const std::string kScannerBanner =
    "RECONV - This program is step one in updating your VELDOR/2 gamma files to\n"
    "         the new format used by VELDOR/2 gamma version 1.00\n"
    "\n";
inline const std::string kConverterBanner =
    "RECONV - This program is step two in updating your VELDOR/2 gamma files to\n"
    "         the new format used by VELDOR/2 gamma version 1.00\n"
    "\n";

}  // namespace reconv::test
