/*
 * Turns a FileDigests into the text of a digest file and parses such text back, refusing whatever
 * departs from the one fixed form. The writer appends its fields in a set order through two
 * helpers that pad with zeros, and the reader takes them in that same order through a cursor that
 * eats the text from the front. The size function works out the length from the same constants,
 * without building the text. A change to a field's width or place must therefore be made in all
 * three.
 */
#include "converter/digest_file.hpp"

#include "digest/digest_text.hpp"

namespace reconv {
namespace {

constexpr std::string_view kFirstLine = "RECONV2 DIGESTS 1\r\n";
constexpr std::size_t kPieceDigits = 10;
constexpr std::size_t kNumberDigits = 20;  // the most a 64-bit count takes; a time's sign and 19 digits
constexpr std::size_t kNumbers = 4;        // the kept file's three, the new file's size
constexpr std::size_t kDigests = 2;        // the kept file's, the new file's
constexpr std::size_t kDigestDigits = 64;
constexpr std::size_t kFields = 2 + kNumbers + kDigests;  // with the name and the piece's records

// Fills the number from its last digit backwards, so 409 in ten digits becomes a space and
// 0000000409. `digits` must be wide enough for `value`, as higher digits are dropped.
void append_digits(std::string& text, std::uint64_t value, std::size_t digits) {
    std::string number(digits, '0');
    for (std::size_t i = digits; i-- > 0 && value != 0; value /= 10) number[i] = static_cast<char>('0' + value % 10);
    text += ' ';
    text += number;
}

void append_time(std::string& text, std::int64_t time) {
    // The magnitude of the most negative time too.
    const std::uint64_t magnitude = time < 0 ? 0 - static_cast<std::uint64_t>(time) : static_cast<std::uint64_t>(time);
    append_digits(text, magnitude, kNumberDigits - 1);
    // The sign goes between the space and the 19 digits, so a time is as wide as a count: -5 ends
    // as a minus, eighteen zeros and a 5.
    text.insert(text.size() - (kNumberDigits - 1), 1, time < 0 ? '-' : '+');
}

// The second line's fields in order, each in its one fixed form, a space before each but
// the first.
class Fields {
public:
    explicit Fields(std::string_view text) noexcept : text_(text) {}

    // Moves on only where it matches, which lets time() try the minus and then the plus at the
    // same place.
    bool exactly(std::string_view expected) noexcept {
        if (!text_.starts_with(expected)) return false;
        text_.remove_prefix(expected.size());
        return true;
    }
    std::optional<std::uint64_t> number(std::size_t digits) noexcept {
        if (!exactly(" ")) return std::nullopt;
        return digits_of(digits);
    }
    std::optional<std::int64_t> time() noexcept {
        if (!exactly(" ")) return std::nullopt;
        const bool negative = exactly("-");
        if (!negative && !exactly("+")) return std::nullopt;
        const std::optional<std::uint64_t> magnitude = digits_of(kNumberDigits - 1);
        constexpr std::uint64_t kMostPositive = 0x7FFFFFFFFFFFFFFFu;
        // The negative side reaches one further: 9223372036854775808 is taken after a minus and
        // refused after a plus.
        if (!magnitude || *magnitude > kMostPositive + (negative ? 1 : 0)) return std::nullopt;
        // Negated while unsigned, since the most negative time has no positive counterpart to
        // negate.
        return negative ? static_cast<std::int64_t>(0 - *magnitude) : static_cast<std::int64_t>(*magnitude);
    }
    std::optional<Sha256::Digest> digest() noexcept {
        if (!exactly(" ") || text_.size() < kDigestDigits) return std::nullopt;
        const std::optional<Sha256::Digest> digest = digest_from_text(text_.substr(0, kDigestDigits));
        text_.remove_prefix(kDigestDigits);
        return digest;
    }
    bool at_end() const noexcept { return text_.empty(); }

private:
    std::optional<std::uint64_t> digits_of(std::size_t digits) noexcept {
        if (text_.size() < digits) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < digits; ++i) {
            const char c = text_[i];
            if (c < '0' || c > '9') return std::nullopt;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a
            // last digit 5 gives the largest 64-bit number, and a 6 is refused.
            if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
        text_.remove_prefix(digits);
        return value;
    }

    std::string_view text_;
};

}  // namespace

// 246 bytes and the name, so 257 for GRPFILE.VDX; it must equal the length of what
// digest_file_text returns.
std::size_t digest_file_size(const DataFileKind& kind) noexcept {
    return kFirstLine.size() + kind.data_name.size() + kPieceDigits + kNumbers * kNumberDigits +
           kDigests * kDigestDigits + (kFields - 1) + 2;
}

std::string digest_file_text(const DataFileKind& kind, const FileDigests& digests) {
    std::string text(kFirstLine);
    text += kind.data_name;
    append_digits(text, digests.records_per_piece, kPieceDigits);
    append_digits(text, digests.kept.number, kNumberDigits);
    append_digits(text, digests.kept.size, kNumberDigits);
    append_time(text, digests.kept.modified);
    text += ' ';
    text += digest_text(digests.kept_digest);
    append_digits(text, digests.made_bytes, kNumberDigits);
    text += ' ';
    text += digest_text(digests.made_digest);
    text += "\r\n";
    return text;
}

std::optional<FileDigests> read_digest_file_text(const DataFileKind& kind, std::string_view text) {
    Fields fields(text);
    if (!fields.exactly(kFirstLine) || !fields.exactly(kind.data_name)) return std::nullopt;
    const std::optional<std::uint64_t> per_piece = fields.number(kPieceDigits);
    // Each field is read only if the one before it was, so testing the last one covers them all.
    const std::optional<std::uint64_t> number = per_piece ? fields.number(kNumberDigits) : std::nullopt;
    const std::optional<std::uint64_t> size = number ? fields.number(kNumberDigits) : std::nullopt;
    const std::optional<std::int64_t> modified = size ? fields.time() : std::nullopt;
    const std::optional<Sha256::Digest> kept_digest = modified ? fields.digest() : std::nullopt;
    const std::optional<std::uint64_t> made_bytes = kept_digest ? fields.number(kNumberDigits) : std::nullopt;
    const std::optional<Sha256::Digest> made_digest = made_bytes ? fields.digest() : std::nullopt;
    if (!made_digest || !fields.exactly("\r\n") || !fields.at_end()) return std::nullopt;
    FileDigests digests;
    digests.records_per_piece = *per_piece;
    digests.kept = {*number, *size, *modified};
    digests.kept_digest = *kept_digest;
    digests.made_bytes = *made_bytes;
    digests.made_digest = *made_digest;
    // The same records in both layouts, in pieces of at least one record and not too large.
    const std::uint64_t records = *size / kind.old_record_size;
    // With records of 100 bytes before and 120 after, a kept size of 1000 needs exactly 1200 new
    // bytes.
    if (*size % kind.old_record_size != 0 || *made_bytes != records * kind.new_record_size) return std::nullopt;
    // DigestReading divides by the piece size, so zero must not pass; dividing the limit here
    // avoids a product that could overflow.
    if (*per_piece == 0 || *per_piece > kMaxPieceBytes / kind.new_record_size) return std::nullopt;
    return digests;
}

}  // namespace reconv
