#include "quic/detail/page_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace norvale::quic::detail {
namespace {

// In front of every block, so that free and realloc know where it came from
// and how much of it is in use.
struct alignas(std::max_align_t) Header {
    std::size_t size;    // what the caller asked for
    std::size_t mapped;  // the length of its own mapping; 0 when malloc holds it
};

std::size_t page_size() {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

bool fits_a_page(std::size_t total) { return total <= page_size(); }

std::size_t whole_pages(std::size_t total) { return (total + page_size() - 1) / page_size() * page_size(); }

void* start(void* block, std::size_t size, std::size_t mapped) { return new (block) Header{size, mapped} + 1; }

Header* header_of(void* p) { return static_cast<Header*>(p) - 1; }

bool too_large(std::size_t size) { return size > std::numeric_limits<std::size_t>::max() - page_size(); }

void* allocate(std::size_t size) {
    if (too_large(size)) return nullptr;
    const std::size_t total = sizeof(Header) + size;
    if (!fits_a_page(total)) {
        const std::size_t length = whole_pages(total);
        void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The kernel caps the mappings of a process (vm.max_map_count);
        // past it malloc serves.
        if (block != MAP_FAILED) return start(block, size, length);
    }
    void* block = std::malloc(total);
    return block ? start(block, size, 0) : nullptr;
}

// A record ngtcp2 writes throughout (its connection's own, 8 KiB) would pay
// its size rounded up to whole pages in a mapping: malloc holds it.
void* allocate_zeroed(std::size_t size) {
    if (too_large(size)) return nullptr;
    void* block = std::calloc(1, sizeof(Header) + size);
    return block ? start(block, size, 0) : nullptr;
}

void release(void* p) {
    if (!p) return;
    Header* header = header_of(p);
    if (header->mapped != 0) {
        munmap(header, header->mapped);
    } else {
        std::free(header);
    }
}

void* reallocate(void* p, std::size_t size) {
    if (!p) return allocate(size);
    if (too_large(size)) return nullptr;
    Header* header = header_of(p);
    const std::size_t total = sizeof(Header) + size;
    if (header->mapped == 0 && fits_a_page(total)) {
        void* block = std::realloc(header, total);
        return block ? start(block, size, 0) : nullptr;
    }
    if (header->mapped != 0 && !fits_a_page(total)) {
        const std::size_t length = whole_pages(total);
        void* block = mremap(header, header->mapped, length, MREMAP_MAYMOVE);
        if (block != MAP_FAILED) return start(block, size, length);
    }
    void* moved = allocate(size);
    if (!moved) return nullptr;
    std::memcpy(moved, p, std::min(size, header->size));
    release(p);
    return moved;
}

void* mem_malloc(std::size_t size, void*) { return allocate(size); }

void* mem_calloc(std::size_t count, std::size_t size, void*) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    return allocate_zeroed(bytes);
}

void* mem_realloc(void* p, std::size_t size, void*) { return reallocate(p, size); }

void mem_free(void* p, void*) { release(p); }

const ngtcp2_mem memory{nullptr, mem_malloc, mem_free, mem_calloc, mem_realloc};

}  // namespace

const ngtcp2_mem* page_backed_memory() { return &memory; }

}  // namespace norvale::quic::detail
