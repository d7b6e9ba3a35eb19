// What both hosts share beneath host.hpp: a text read into a buffer grown until it fits,
// as the current directory, the program's file and a link's path are read, and the lookup
// of a host's own code of a processor exception in its table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_common.hpp"
#include "host/processor_exceptions.hpp"

namespace reconv {
namespace {

// A call that writes `text` where the buffer holds it and a terminator, as the host's
// calls do, and otherwise answers `too_small` for a buffer of `size`; the sizes it was
// given are kept.
struct TextCall {
    std::string text;
    std::size_t (*too_small)(std::size_t size, std::size_t needed);
    std::vector<std::size_t> sizes;

    std::optional<std::size_t> operator()(char* buffer, std::size_t size) {
        sizes.push_back(size);
        if (text.size() >= size) return too_small(size, text.size() + 1);
        text.copy(buffer, text.size());
        buffer[text.size()] = '\0';
        return text.size();
    }
};

std::size_t answers_its_size(std::size_t size, std::size_t) { return size; }
std::size_t answers_what_it_needs(std::size_t, std::size_t needed) { return needed; }

TEST(GrownText, ATextThatFitsIsReadInOneCall) {
    TextCall call{"/data/veldor", answers_its_size, {}};
    EXPECT_EQ(host::grown_text<char>(64, 1024, std::ref(call)), "/data/veldor");
    EXPECT_EQ(call.sizes, (std::vector<std::size_t>{64}));
}

TEST(GrownText, ABufferTooSmallIsDoubledUntilTheTextFits) {
    TextCall call{std::string(300, 'x'), answers_its_size, {}};
    EXPECT_EQ(host::grown_text<char>(64, 1024, std::ref(call)), std::string(300, 'x'));
    EXPECT_EQ(call.sizes, (std::vector<std::size_t>{64, 128, 256, 512}));
}

TEST(GrownText, ACallThatTellsTheSizeItNeedsGetsItAtOnce) {
    TextCall call{std::string(1000, 'x'), answers_what_it_needs, {}};
    EXPECT_EQ(host::grown_text<char>(64, 4096, std::ref(call)), std::string(1000, 'x'));
    ASSERT_EQ(call.sizes.size(), 2u);
    EXPECT_GE(call.sizes[1], 1001u);
}

TEST(GrownText, ATextPastTheLimitIsNone) {
    TextCall call{std::string(5000, 'x'), answers_its_size, {}};
    EXPECT_EQ(host::grown_text<char>(64, 1024, std::ref(call)), std::nullopt);
    EXPECT_EQ(call.sizes.back(), 2048u);
}

TEST(GrownText, AFailedCallIsNone) {
    int calls = 0;
    const auto failing = [&](char*, std::size_t) -> std::optional<std::size_t> {
        ++calls;
        return std::nullopt;
    };
    EXPECT_EQ(host::grown_text<char>(64, 1024, failing), std::nullopt);
    EXPECT_EQ(calls, 1);
}

TEST(ExceptionIn, AHostsCodeIsTheExceptionOfItsRowElseTheOneGiven) {
    constexpr host::HostException kTable[] = {{11, host::kAccessViolation}, {8, host::kFloatOverflow}};
    EXPECT_EQ(host::exception_in(kTable, 11, host::kIllegalInstruction), host::kAccessViolation.number);
    EXPECT_EQ(host::exception_in(kTable, 8, host::kIllegalInstruction), host::kFloatOverflow.number);
    EXPECT_EQ(host::exception_in(kTable, 4, host::kIllegalInstruction), host::kIllegalInstruction.number);
    EXPECT_EQ(host::exception_in(kTable, 4, 0), 0u);
}

}  // namespace
}  // namespace reconv
