// The room a new file takes beside its bytes, against what a new file of each size was
// measured to need free on each file system (the smallest free count from which its
// creation, reservation, writes, sync and the rename over a data file all went through, in
// trials as an account without privileges): the rule must never promise less.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "files/new_file_room.hpp"

namespace reconv::files {
namespace {

using host::FileSystemKind;

struct Measured {
    const char* setting;
    FileSystemKind kind;
    std::uint64_t block_size;
    std::uint32_t directory_block;  // xfs
    bool shared;                    // btrfs: mixed block groups
    std::uint64_t size;
    std::uint64_t fits_from;  // bytes free
};

constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;

// ext4 with its free space in one-block holes, which makes the extent tree largest; xfs
// as mkfs.xfs makes it (and with 64 KiB directory blocks), btrfs on mixed block groups as
// a small one gets them, tmpfs; for each the sizes 1 block + 1 byte, 64 KiB, 1, 4 and 16 MiB.
const Measured kMeasured[] = {
    {"ext4 1k holes", FileSystemKind::ext4, 1024, 0, false, 65536, 66560},
    {"ext4 1k holes", FileSystemKind::ext4, 1024, 0, false, 1 * kMiB, 1062912},
    {"ext4 1k holes", FileSystemKind::ext4, 1024, 0, false, 4 * kMiB, 4245504},
    {"ext4 1k holes", FileSystemKind::ext4, 1024, 0, false, 16 * kMiB, 16979968},
    {"ext4 4k holes", FileSystemKind::ext4, 4096, 0, false, 4097, 8192},
    {"ext4 4k holes", FileSystemKind::ext4, 4096, 0, false, 1 * kMiB, 1052672},
    {"ext4 4k holes", FileSystemKind::ext4, 4096, 0, false, 4 * kMiB, 4210688},
    {"ext4 4k holes", FileSystemKind::ext4, 4096, 0, false, 16 * kMiB, 16834560},
    {"ext4 4k without extents", FileSystemKind::ext4, 4096, 0, false, 16 * kMiB, 16797696},
    {"ext4 1k without extents", FileSystemKind::ext4, 1024, 0, false, 16 * kMiB, 16827392},
    {"xfs 1k", FileSystemKind::xfs, 1024, 4096, false, 1024, 110592},
    {"xfs 1k", FileSystemKind::xfs, 1024, 4096, false, 65536, 110592},
    {"xfs 1k", FileSystemKind::xfs, 1024, 4096, false, 16 * kMiB, 16783360},
    {"xfs 2k", FileSystemKind::xfs, 2048, 4096, false, 2048, 141312},
    {"xfs 2k", FileSystemKind::xfs, 2048, 4096, false, 4 * kMiB, 4204544},
    {"xfs 4k", FileSystemKind::xfs, 4096, 4096, false, 4096, 192512},
    {"xfs 4k", FileSystemKind::xfs, 4096, 4096, false, 65536, 192512},
    {"xfs 4k", FileSystemKind::xfs, 4096, 4096, false, 1 * kMiB, 1064960},
    {"xfs 4k", FileSystemKind::xfs, 4096, 4096, false, 16 * kMiB, 16793600},
    {"xfs 4k holes", FileSystemKind::xfs, 4096, 4096, false, 16 * kMiB, 16805888},
    {"xfs 64k directory blocks", FileSystemKind::xfs, 4096, 65536, false, 4096, 622592},
    {"xfs 64k directory blocks", FileSystemKind::xfs, 4096, 65536, false, 65536, 622592},
    {"btrfs mixed", FileSystemKind::btrfs, 4096, 0, true, 4096, 4067328},
    {"btrfs mixed", FileSystemKind::btrfs, 4096, 0, true, 1 * kMiB, 5111808},
    {"btrfs mixed", FileSystemKind::btrfs, 4096, 0, true, 4 * kMiB, 8265728},
    {"btrfs mixed", FileSystemKind::btrfs, 4096, 0, true, 16 * kMiB, 20873216},
    {"tmpfs", FileSystemKind::tmpfs, 4096, 0, false, 4097, 8192},
    {"tmpfs", FileSystemKind::tmpfs, 4096, 0, false, 16 * kMiB, 16 * kMiB},
};

host::SpaceFacts facts_of(const Measured& m) {
    host::SpaceFacts facts;
    facts.kind = m.kind;
    facts.block_size = m.block_size;
    facts.directory_block = m.directory_block;
    facts.inode_size = m.kind == FileSystemKind::xfs ? 512 : 0;
    if (m.kind == FileSystemKind::btrfs) facts.data_and_metadata_shared = m.shared;
    return facts;
}

TEST(NewFileRoom, NeverLessThanWhatANewFileWasMeasuredToNeed) {
    for (const Measured& m : kMeasured) {
        SCOPED_TRACE(std::string(m.setting) + ", " + std::to_string(m.size) + " bytes");
        const NewFileRoom room = new_file_room(facts_of(m), m.size);
        EXPECT_GE(room.needed(), m.fits_from);
        EXPECT_EQ(room.whole % m.block_size, 0u);
        EXPECT_GE(room.whole, m.size);
        EXPECT_LT(room.whole, m.size + m.block_size);
    }
}

// xfs's creation needs its reservation whatever the file's size: 108, 69 and 47 blocks at
// 1, 2 and 4 KiB, 152 with 64 KiB directory blocks, as measured, and the reservation one
// block per level of the block map beyond the first (6, 5, 4).
TEST(NewFileRoom, XfsCreationAsMeasured) {
    struct Row {
        std::uint64_t bs;
        std::uint32_t directory_block;
        std::uint64_t creation_and_reservation;  // blocks
    };
    for (const Row& row :
         {Row{1024, 4096, 108 + 6}, Row{2048, 4096, 69 + 5}, Row{4096, 4096, 47 + 4}, Row{4096, 65536, 152 + 4}}) {
        host::SpaceFacts facts;
        facts.kind = FileSystemKind::xfs;
        facts.block_size = row.bs;
        facts.directory_block = row.directory_block;
        facts.inode_size = 512;
        // A file of one block holds its one extent in its inode: no block map beyond it.
        const NewFileRoom room = new_file_room(facts, row.bs);
        EXPECT_EQ(room.margin(), row.creation_and_reservation * row.bs) << row.bs << " " << row.directory_block;
    }
    // Without its geometry, the largest: 64 KiB directory blocks and inodes of 2 KiB.
    host::SpaceFacts untold;
    untold.kind = FileSystemKind::xfs;
    untold.block_size = 4096;
    EXPECT_EQ(new_file_room(untold, 4096).margin(), (7 * 16 + 7 * 4 + 32 + 4 + 4) * 4096u);
}

// Where the free count is exact, the room is the file's whole blocks and nothing more: on
// tmpfs, on btrfs with block groups of their own, and on any file system not known to
// take more (Windows' volumes among them). A btrfs that did not tell its block groups is
// taken as mixed. An inode is counted only where the file system counts them.
TEST(NewFileRoom, ExactWhereTheFreeCountIs) {
    for (const FileSystemKind kind : {FileSystemKind::tmpfs, FileSystemKind::other, FileSystemKind::btrfs}) {
        host::SpaceFacts facts;
        facts.kind = kind;
        facts.block_size = 4096;
        if (kind == FileSystemKind::btrfs) facts.data_and_metadata_shared = false;
        const NewFileRoom room = new_file_room(facts, 10000);
        EXPECT_EQ(room.needed(), 12288u);
        EXPECT_EQ(room.kept(), 12288u);
        EXPECT_EQ(room.inodes, 0u);
    }
    host::SpaceFacts untold;
    untold.kind = FileSystemKind::btrfs;
    untold.block_size = 4096;
    untold.inodes = 1000;
    const NewFileRoom room = new_file_room(untold, 10000);
    EXPECT_EQ(room.passing, 4 * kMiB);
    EXPECT_EQ(room.inodes, 1u);
    // An empty file takes no block of its own, but its making still needs the rest.
    EXPECT_EQ(new_file_room(untold, 0).whole, 0u);
    EXPECT_EQ(new_file_room(untold, 0).passing, 4 * kMiB);
    (void)kKiB;
}

}  // namespace
}  // namespace reconv::files
