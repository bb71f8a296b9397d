// Many small strings allocated from a few chunks and freed all at once (the directory
// listing, the script compiler).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct StringPool {
    size_t chunk_size = 0;
    std::vector<std::unique_ptr<char[]>> chunks;
    size_t left = 0;           // bytes left in the current chunk
    char* next = nullptr;      // next free byte of the current chunk
};

// A pool whose first chunk is already there; null when memory is short.
std::unique_ptr<StringPool> pool_create(size_t chunk_size);
// `n` zero-filled bytes, or null when `n` exceeds the chunk size or memory is short. A
// request that does not fit in the current chunk starts a new one; the rest is wasted.
char* pool_alloc(StringPool& pool, size_t n);
// Copies `text` with its terminating NUL into the pool; null when it cannot.
char* pool_strdup(StringPool& pool, const char* text);
void pool_destroy(std::unique_ptr<StringPool>& pool);
