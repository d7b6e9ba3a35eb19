// The name a parameterised test's row is listed and filtered under: its own `name`, with
// every character a test name may not hold (anything but a letter or a digit) as '_'.
// Give the row's type a PrintTo that writes the name as it stands, so that the listing
// shows the row as written instead of its bytes.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace reconv::test {

template <class Row>
std::string row_name(const testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

}  // namespace reconv::test
