// The digest file that --backup writes beside a data file's kept files (GRPFILE.SUM,
// FAREAS.SUM, NODEFILE.SUM): the digest of the new file the conversion wrote, and the kept
// data file as the host told it once kept, with the digest of its content. The way back
// tells by them that the data file is still exactly that conversion, reading it alone
// without converting the kept files again, and that the kept file is still the one kept:
// the same file, of the same size, last written at the same moment (a file written since,
// or another one put there, is not), as the converter tells a file's content unchanged
// where its own step moved the file's time of change (the rename of the new file over the
// data file moves the kept file's, where it is the old file itself); and, as its copy back
// reads it, of the same content, since a time of writing can be set back.
//
// A stored format that backups rely on. Version 1 is two lines, each ended by CR LF:
//
//   RECONV2 DIGESTS 1
//   GRPFILE.VDX 0000000409 N S T <64 digits> 00000000000000012805 <64 digits>
//
// the data file's name as the programs spell it; the records of a piece of the digests
// (digest/piece_tree.hpp), ten decimal digits; the kept data file's number, size in bytes
// and time of writing as the host tells them (on POSIX hosts the inode number and
// nanoseconds since 1970), each twenty decimal digits, the time a sign and nineteen
// digits, and its digest; the new file's size in bytes, twenty digits, and its digest;
// each digest 64 lower-case hexadecimal digits; one space between two fields. It is 246
// bytes and the name's length. Read back, a file that is not exactly so, or whose sizes
// are no whole number of the same records in the old and the new layout, is no digest
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "digest/sha256.hpp"
#include "host/host.hpp"
#include "records/data_files.hpp"

namespace reconv {

// The kept data file as the host told it once kept.
struct KeptAs {
    std::uint64_t number = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;

    static KeptAs of(const host::FileInfo& file) noexcept { return {file.inode, file.size, file.modified}; }
    // Whether `file` is the one kept, its content as it was then.
    bool is(const host::FileInfo& file) const noexcept {
        return file.inode == number && file.size == size && file.modified == modified;
    }
};

struct FileDigests {
    std::uint64_t records_per_piece = 1;
    KeptAs kept;
    Sha256::Digest kept_digest{};  // of the kept data file's content
    // The new file its conversion wrote.
    std::uint64_t made_bytes = 0;
    Sha256::Digest made_digest{};
};

// The most a piece may hold of new records when read back: what the converter writes is
// at most 1 MiB, and a larger one would only cost the restore memory.
inline constexpr std::uint64_t kMaxPieceBytes = 8 * 1024 * 1024;

std::size_t digest_file_size(const DataFileKind& kind) noexcept;
std::string digest_file_text(const DataFileKind& kind, const FileDigests& digests);
// The digests that `text` holds for `kind`, where it is a digest file of version 1.
std::optional<FileDigests> read_digest_file_text(const DataFileKind& kind, std::string_view text);

}  // namespace reconv
