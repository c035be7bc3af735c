// The page-backed ngtcp2 allocator keeps the malloc contract on both sides of
// the page boundary, where a block moves between malloc and its own mapping.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "quic/detail/page_memory.hpp"

namespace norvale::quic::test {
namespace {

const ngtcp2_mem& mem = *detail::page_backed_memory();

// Sizes around the boundaries where a block changes place: a page with and
// without the block's header, and whole pages beyond.
std::vector<std::size_t> sizes() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return {0, 1, 100, page - 17, page - 16, page - 15, page - 1, page, page + 1, 3 * page - 16, 3 * page + 5, 1 << 20};
}

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t) == 0; }

void fill(void* p, std::size_t size, std::uint8_t seed) {
    auto* bytes = static_cast<std::uint8_t*>(p);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool holds(const void* p, std::size_t size, std::uint8_t seed) {
    const auto* bytes = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
    }
    return true;
}

TEST(PageMemory, CallocZeroesEvenWhereMallocLeftBytes) {
    for (const std::size_t size : sizes()) {
        // Malloc hands the same memory out again; calloc must clear it.
        void* dirty = mem.malloc(size, mem.user_data);
        ASSERT_NE(dirty, nullptr) << size;
        fill(dirty, size, 0x5a);
        mem.free(dirty, mem.user_data);

        auto* zeroed = static_cast<std::uint8_t*>(mem.calloc(1, size, mem.user_data));
        ASSERT_NE(zeroed, nullptr) << size;
        EXPECT_TRUE(aligned(zeroed)) << size;
        EXPECT_TRUE(std::all_of(zeroed, zeroed + size, [](std::uint8_t b) { return b == 0; })) << size;
        mem.free(zeroed, mem.user_data);
    }
    EXPECT_EQ(mem.calloc(std::numeric_limits<std::size_t>::max() / 2, 3, mem.user_data), nullptr);
    EXPECT_EQ(mem.malloc(std::numeric_limits<std::size_t>::max() - 8, mem.user_data), nullptr);
}

// From a block malloc holds and from one in a mapping alike; a block calloc
// gave starts with malloc at every size.
TEST(PageMemory, ReallocKeepsThePrefixBetweenEverySizePair) {
    for (const bool zeroed : {false, true}) {
        for (const std::size_t from : sizes()) {
            for (const std::size_t to : sizes()) {
                void* p = zeroed ? mem.calloc(1, from, mem.user_data) : mem.realloc(nullptr, from, mem.user_data);
                ASSERT_NE(p, nullptr) << from;
                fill(p, from, static_cast<std::uint8_t>(from));
                void* q = mem.realloc(p, to, mem.user_data);
                ASSERT_NE(q, nullptr) << from << " -> " << to;
                EXPECT_TRUE(aligned(q)) << from << " -> " << to;
                EXPECT_TRUE(holds(q, std::min(from, to), static_cast<std::uint8_t>(from))) << from << " -> " << to;
                // The whole new size is the caller's to write.
                fill(q, to, 1);
                EXPECT_TRUE(holds(q, to, 1)) << from << " -> " << to;
                mem.free(q, mem.user_data);
            }
        }
    }
}

TEST(PageMemory, BlocksAreDistinctAndFreeTakesNull) {
    std::vector<void*> blocks;
    for (const std::size_t size : sizes()) {
        void* p = mem.malloc(size, mem.user_data);
        ASSERT_NE(p, nullptr) << size;
        fill(p, size, static_cast<std::uint8_t>(size));
        blocks.push_back(p);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_TRUE(holds(blocks[i], sizes()[i], static_cast<std::uint8_t>(sizes()[i]))) << sizes()[i];
        mem.free(blocks[i], mem.user_data);
    }
    mem.free(nullptr, mem.user_data);
}

}  // namespace
}  // namespace norvale::quic::test
