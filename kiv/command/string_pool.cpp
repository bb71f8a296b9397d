/*
 * Hands out strings by advancing a pointer through equal-sized chunks that the pool owns, so they
 * stay valid until the pool is destroyed.
 */
#include "kiv/command/string_pool.h"

#include <cstring>
#include <new>

namespace {

bool add_chunk(StringPool& pool) {
    // The trailing parentheses zero the chunk; pool_alloc relies on that and clears nothing
    // itself.
    char* chunk = new (std::nothrow) char[pool.chunk_size]();
    if (!chunk) return false;
    pool.chunks.emplace_back(chunk);
    pool.next = chunk;
    pool.left = pool.chunk_size;
    return true;
}

}  // namespace

std::unique_ptr<StringPool> pool_create(size_t chunk_size) {
    std::unique_ptr<StringPool> pool(new (std::nothrow) StringPool);
    if (!pool || chunk_size == 0) return nullptr;
    pool->chunk_size = chunk_size;
    if (!add_chunk(*pool)) return nullptr;
    return pool;
}

char* pool_alloc(StringPool& pool, size_t n) {
    if (n > pool.chunk_size) return nullptr;
    // With chunks of 100 bytes and 10 left, a request for 20 opens a new chunk and leaves 80.
    if (n > pool.left && !add_chunk(pool)) return nullptr;
    char* p = pool.next;
    pool.next += n;
    pool.left -= n;
    return p;
}

char* pool_strdup(StringPool& pool, const char* text) {
    size_t n = std::strlen(text) + 1;
    char* p = pool_alloc(pool, n);
    if (p) std::memcpy(p, text, n);
    return p;
}

void pool_destroy(std::unique_ptr<StringPool>& pool) { pool.reset(); }
