// The processor exceptions as the programs report them: the exception number of the
// programs' table, shown in the fatal line, and the run-time error it ends the program
// with. Each host turns its own events (a POSIX signal, a Windows exception code) into
// one of these; the fatal path turns it into the run-time error.
#pragma once

#include <cstdint>

namespace reconv::host {

struct ProcessorException {
    std::uint32_t number;
    unsigned run_time_error;

    // Stands for its exception number, as the exception handler takes it.
    constexpr operator std::uint32_t() const noexcept { return number; }
};

inline constexpr ProcessorException kAccessViolation{0xC0000005u, 216};
inline constexpr ProcessorException kIllegalInstruction{0xC000001Cu, 217};
inline constexpr ProcessorException kArrayBoundsExceeded{0xC0000093u, 201};
inline constexpr ProcessorException kFloatDenormalOperand{0xC0000094u, 209};
inline constexpr ProcessorException kFloatDivideByZero{0xC0000095u, 200};
inline constexpr ProcessorException kFloatInexactResult{0xC0000096u, 208};
inline constexpr ProcessorException kFloatInvalidOperation{0xC0000097u, 207};
inline constexpr ProcessorException kFloatOverflow{0xC0000098u, 205};
inline constexpr ProcessorException kFloatStackCheck{0xC0000099u, 206};
inline constexpr ProcessorException kFloatUnderflow{0xC000009Au, 206};
inline constexpr ProcessorException kIntegerDivideByZero{0xC000009Bu, 200};
inline constexpr ProcessorException kIntegerOverflow{0xC000009Cu, 215};

inline constexpr ProcessorException kProcessorExceptions[] = {
    kAccessViolation,   kIllegalInstruction, kArrayBoundsExceeded,   kFloatDenormalOperand,
    kFloatDivideByZero, kFloatInexactResult, kFloatInvalidOperation, kFloatOverflow,
    kFloatStackCheck,   kFloatUnderflow,     kIntegerDivideByZero,   kIntegerOverflow,
};

// Any exception the table does not hold.
inline constexpr unsigned kOtherExceptionError = 217;

// The run-time error that processor exception `number` ends the program with.
constexpr unsigned run_time_error_of_exception(std::uint32_t number) noexcept {
    for (const ProcessorException& row : kProcessorExceptions)
        if (row.number == number) return row.run_time_error;
    return kOtherExceptionError;
}

}  // namespace reconv::host
