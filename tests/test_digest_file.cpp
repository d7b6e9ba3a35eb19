// The digest file that --backup writes beside a data file's kept files, a stored format
// that backups rely on: its exact bytes, its size for each kind, reading it back, and every
// way a file can fail to be one, each of which the restore must take as no digest file.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converter/digest_file.hpp"
#include "digest/digest_text.hpp"
#include "records/data_files.hpp"

namespace reconv {
namespace {

// Checks the digest file's writer and reader against one text spelled out by hand. `example()`
// holds the values and `kExample` the bytes they must become, so the writer and the reader are
// each held to the literal and not merely to each other. The second test takes the fields to their
// extremes to show that the size depends on the kind's name alone. The last cuts single edits into
// `kExample` at offsets counted from its fixed-width fields, and expects the reader to return
// nothing for each.
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// SHA-256 of nothing.
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// 300 group records: 769500 bytes in the old layout, 768300 in the new.
FileDigests example() {
    // The two digests differ, as do the two sizes, so a writer or reader that swapped the kept
    // file's fields with the made file's would not match `kExample`.
    FileDigests digests;
    digests.records_per_piece = 300;
    digests.kept = {10969119, 769500, 1798999683736720610};
    digests.kept_digest = *digest_from_text(kEmpty);
    digests.made_bytes = 768300;
    digests.made_digest = *digest_from_text(kAbc);
    return digests;
}

// Every field has a fixed width: 10 digits for the records in a piece, 20 for the number and both
// sizes, a sign and 19 digits for the time, 64 for each digest. The offsets in
// `AnythingButThatIsNoDigestFile` count on these widths and on the single spaces between.
const std::string kExample = std::string("RECONV2 DIGESTS 1\r\n") +
                             "GRPFILE.VDX 0000000300 00000000000010969119 00000000000000769500 +1798999683736720610 " +
                             kEmpty + " 00000000000000768300 " + kAbc + "\r\n";

bool same(const FileDigests& a, const FileDigests& b) {
    return a.records_per_piece == b.records_per_piece && a.kept.number == b.kept.number && a.kept.size == b.kept.size &&
           a.kept.modified == b.kept.modified && a.kept_digest == b.kept_digest && a.made_bytes == b.made_bytes &&
           a.made_digest == b.made_digest;
}

TEST(DigestFile, IsExactlyTheseBytesAndReadsBack) {
    EXPECT_EQ(digest_file_text(group_file(), example()), kExample);
    const std::optional<FileDigests> read = read_digest_file_text(group_file(), kExample);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(same(*read, example()));
}

TEST(DigestFile, TakesTheSameRoomForAnyNumbersAndItsNameAlone) {
    for (const DataFileKind& kind : data_file_kinds()) {
        SCOPED_TRACE(kind.data_name);
        // 246 is 19 bytes of first line with its CR LF, 218 of fields behind the name (10 + 20 +
        // 20 + 20 + 64 + 20 + 64), the 7 spaces before them and the last CR LF.
        EXPECT_EQ(digest_file_size(kind), 246 + kind.data_name.size());
        FileDigests smallest, largest;
        // `records_per_piece` keeps its default here, which must not be 0: the reader refuses a
        // piece of no records, and this text has to read back.
        smallest.kept = {0, 0, INT64_MIN};
        largest.records_per_piece = 1;
        // The sizes cannot go to the 64-bit limit as the number does: the reader wants whole
        // records, and as many in the made file as in the kept one, here 1000 in both.
        largest.kept = {UINT64_MAX, kind.old_record_size * 1000, INT64_MAX};
        largest.made_bytes = kind.new_record_size * 1000;
        for (const FileDigests& digests : {smallest, largest}) {
            const std::string text = digest_file_text(kind, digests);
            EXPECT_EQ(text.size(), digest_file_size(kind));
            const std::optional<FileDigests> read = read_digest_file_text(kind, text);
            ASSERT_TRUE(read.has_value()) << text;
            EXPECT_TRUE(same(*read, digests)) << text;
        }
    }
    // A time before 1970, as a file's time of writing may be.
    FileDigests before_1970 = example();
    // The sign takes the first of the field's 20 places, so -1 is written as a minus, 18 zeros and
    // a 1.
    before_1970.kept.modified = -1;
    const std::string text = digest_file_text(group_file(), before_1970);
    EXPECT_NE(text.find(" -0000000000000000001 "), std::string::npos) << text;
    EXPECT_EQ(read_digest_file_text(group_file(), text)->kept.modified, -1);
}

// `kExample` with `length` bytes from `at` replaced by `with`.
std::string edited(std::size_t at, std::size_t length, const std::string& with) {
    std::string text = kExample;
    return text.replace(at, length, with);
}

TEST(DigestFile, AnythingButThatIsNoDigestFile) {
    const std::size_t line = kExample.find("\r\n") + 2;
    // Each offset is the one before plus that field's width and one space. With the first line's
    // 19 bytes, `line` is 19, `piece` 31, `number` 42, `size` 63, `time` 84, `kept_digest` 105,
    // `made` 170 and `digest` 191.
    const std::size_t piece = line + 12, number = piece + 11, size = number + 21, time = size + 21,
                      kept_digest = time + 21, made = kept_digest + 65, digest = made + 21;
    struct Row {
        const char* name;
        std::string text;
        // The kind the text is read as, which need not be the one it names: `kExample` read as the
        // area file must fail.
        const DataFileKind& kind;
    };
    // Where a row tests a value, its edit keeps the field's width, so that the length cannot be
    // what refuses it. 18446744073709551616 is 2^64 and 9223372036854775808 is 2^63, each one past
    // its type's largest. 769501 is 300 old records of 2565 bytes and one byte more; 765739 is 299
    // new records of 2561 bytes, whole ones but one fewer than were kept.
    const Row rows[] = {
        {"another version", edited(16, 1, "2"), group_file()},
        {"the first line in other words", edited(0, 7, "reconv2"), group_file()},
        {"lines ended by LF alone", edited(line - 2, 1, ""), group_file()},
        {"the last line not ended", kExample.substr(0, kExample.size() - 2), group_file()},
        {"a byte behind it", kExample + "x", group_file()},
        {"another line behind it", kExample + "\r\n", group_file()},
        {"cut short", kExample.substr(0, kExample.size() - 10), group_file()},
        {"empty", "", group_file()},
        {"another kind's file", kExample, area_file()},
        {"the name in lower case", edited(line, 11, "grpfile.vdx"), group_file()},
        {"two spaces", edited(piece - 1, 1, "  "), group_file()},
        {"a tab for a space", edited(number - 1, 1, "\t"), group_file()},
        {"a digit short", edited(piece, 1, ""), group_file()},
        {"a letter among the digits", edited(size + 3, 1, "O"), group_file()},
        {"a number past 64 bits", edited(number, 20, "18446744073709551616"), group_file()},
        {"a time without its sign", edited(time, 1, "0"), group_file()},
        {"a time past 64 bits", edited(time, 20, "+9223372036854775808"), group_file()},
        {"the digest in capitals", edited(digest, 1, "B"), group_file()},
        {"the kept file's digest in capitals", edited(kept_digest, 1, "E"), group_file()},
        {"the kept file's digest a digit short", edited(kept_digest, 1, ""), group_file()},
        {"no kept file's digest", edited(kept_digest - 1, 65, ""), group_file()},
        {"a digest a digit short", edited(digest, 1, ""), group_file()},
        {"no piece of records", edited(piece, 10, "0000000000"), group_file()},
        {"pieces larger than a restore reads", edited(piece, 10, "0000100000"), group_file()},
        {"a kept size of no whole record", edited(size, 20, "00000000000000769501"), group_file()},
        {"a new file of other records", edited(made, 20, "00000000000000765739"), group_file()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(read_digest_file_text(row.kind, row.text).has_value()) << row.text;
    }
    // The edits themselves hit what they are meant to: undone, each reads.
    EXPECT_TRUE(read_digest_file_text(group_file(), edited(piece, 10, "0000000300")).has_value());
}

}  // namespace
}  // namespace reconv
