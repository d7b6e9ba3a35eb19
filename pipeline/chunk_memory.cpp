#include "pipeline/chunk_memory.hpp"

#include <array>
#include <cstdlib>
#include <new>
#include <vector>

namespace reconv {
namespace {

struct Block {
    void* bytes = nullptr;
    std::size_t size = 0;
};

// Never given back: the program's last file is its last use.
std::vector<Block>& chunk_blocks() {
    static std::vector<Block>& kept = *new std::vector<Block>;
    return kept;
}

std::vector<Block>& piece_blocks(std::size_t memory) {
    static std::array<std::vector<Block>, kPieceMemories>& kept = *new std::array<std::vector<Block>, kPieceMemories>;
    return kept[memory];
}

std::uint8_t* memory_of(std::vector<Block>& kept, std::size_t slot, std::size_t size) {
    if (kept.size() <= slot) kept.resize(slot + 1);
    Block& block = kept[slot];
    if (block.size < size) {
        // Grown in place where the host can, so that the pages already touched stay.
        void* grown = std::realloc(block.bytes, size);
        if (grown == nullptr) throw std::bad_alloc();
        block.bytes = grown;
        block.size = size;
    }
    return static_cast<std::uint8_t*>(block.bytes);
}

}  // namespace

std::uint8_t* chunk_memory(std::size_t slot, std::size_t size) { return memory_of(chunk_blocks(), slot, size); }

std::uint8_t* piece_memory(std::size_t memory, std::size_t slot, std::size_t size) {
    return memory_of(piece_blocks(memory), slot, size);
}

void touch_chunk_memory(std::uint8_t* bytes, std::size_t size) noexcept {
    // No host has pages smaller than this.
    constexpr std::size_t page = 4096;
    for (std::size_t at = 0; at < size; at += page) bytes[at] = 0;
}

}  // namespace reconv
