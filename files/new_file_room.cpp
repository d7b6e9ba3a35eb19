#include "files/new_file_room.hpp"

#include <algorithm>

namespace reconv::files {
namespace {

using host::FileSystemKind;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) noexcept { return a / b + (a % b != 0 ? 1 : 0); }

// The blocks of a map of `extents` extents, the worst case of one block each, in blocks
// of `per_block` entries, of which the file's own inode holds `in_root`.
std::uint64_t map_blocks(std::uint64_t extents, std::uint64_t per_block, std::uint64_t in_root) noexcept {
    std::uint64_t blocks = 0;
    for (std::uint64_t level = extents; level > in_root && per_block > 1;) {
        level = ceil_div(level, per_block);
        blocks += level;
    }
    return blocks;
}

// ext4 (and ext2, ext3, which tell the same number): the extent tree where the free space
// lies in one-block pieces, 4 extents in the inode and (bs - 12) / 12 in a block of the
// tree (block-mapped files take fewer); and 3 blocks for its directory: a new block of
// entries, its index and the directory's own extent block.
void ext4(NewFileRoom& room, std::uint64_t bs, std::uint64_t blocks) noexcept {
    room.lasting = (map_blocks(blocks, (bs - 12) / 12, 4) + 3) * bs;
}

// xfs: a creation needs its whole reservation free, 7 directory blocks and 7 block-map
// levels beyond the first for them, a chunk of 64 inodes and 2 inode-tree levels' blocks,
// and the reservation of the file's space one block per block-map level beyond the first.
// Of them the chunk of inodes and a directory block may stay; so does the file's block
// map, every extent one block, half-full leaves of (bs - 72) / 16 entries, 21 in the inode.
// Where the file system did not tell its geometry, the largest: 64 KiB directory blocks,
// inodes of 2 KiB.
void xfs(NewFileRoom& room, const host::SpaceFacts& facts, std::uint64_t bs, std::uint64_t blocks) noexcept {
    const std::uint64_t directory =
        std::max<std::uint64_t>(1, (facts.directory_block ? facts.directory_block : 65536) / bs);
    const std::uint64_t inode_chunk = ceil_div(64 * std::uint64_t{facts.inode_size ? facts.inode_size : 2048}, bs);
    const std::uint64_t map_levels = bs <= 1024 ? 6 : bs <= 2048 ? 5 : 4;  // beyond the first
    const std::uint64_t inode_tree_levels = bs <= 1024 ? 3 : 2;
    const std::uint64_t creation = 7 * directory + 7 * map_levels + inode_chunk + 2 * inode_tree_levels;
    const std::uint64_t kept = inode_chunk + directory;
    room.lasting = (map_blocks(blocks, (bs - 72) / 16 / 2, 21) + kept) * bs;
    room.passing = (creation + map_levels - kept) * bs;
}

// btrfs with data and metadata in the same block groups (a small file system's, or one
// that did not tell): about 4 MB of the free count can never be had, and the creation and
// the rename over the data file need it; the file's checksums take a block for every 256.
// With block groups of their own, the free count shows the data's room exactly.
void btrfs(NewFileRoom& room, const host::SpaceFacts& facts, std::uint64_t bs, std::uint64_t blocks) noexcept {
    if (facts.data_and_metadata_shared == false) return;
    room.lasting = ceil_div(blocks, 256) * bs;
    room.passing = 4u << 20;
}

}  // namespace

NewFileRoom new_file_room(const host::SpaceFacts& facts, std::uint64_t size) noexcept {
    const std::uint64_t bs = facts.block_size != 0 ? facts.block_size : 1;
    const std::uint64_t blocks = ceil_div(size, bs);
    NewFileRoom room;
    room.whole = blocks * bs;
    room.inodes = facts.inodes != 0 ? 1 : 0;
    // Too small a block for any of these file systems' rules: told as it is.
    if (bs < 512) return room;
    switch (facts.kind) {
        case FileSystemKind::ext4: ext4(room, bs, blocks); break;
        case FileSystemKind::xfs: xfs(room, facts, bs, blocks); break;
        case FileSystemKind::btrfs: btrfs(room, facts, bs, blocks); break;
        case FileSystemKind::tmpfs:
        case FileSystemKind::other: break;
    }
    return room;
}

}  // namespace reconv::files
