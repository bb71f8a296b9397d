/*
 * Holds the one record store of the run, sizes its tables from the free memory and converts the
 * free-space number of a space entry. The other code reaches the store through one function-local
 * static, which has slots for records only after allocation.
 */
#include "gemb/store/record_store.h"

#include <bit>
#include <cctype>
#include <cstring>

float space_entry::bytes_free() const {
    uint32_t bits = 0;
    // Taken from the highest byte down, so the host's byte order does not matter: 00 00 80 3F
    // gives 3F800000 hex, which is 1.0.
    for (int i = 3; i >= 0; i--) bits = bits << 8 | bytes_free_le[static_cast<size_t>(i)];
    return std::bit_cast<float>(bits);
}

void space_entry::set_bytes_free(float value) {
    auto bits = std::bit_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; i++) bytes_free_le[i] = static_cast<uint8_t>(bits >> (8 * i));
}

record_store& store() {
    static record_store s;
    return s;
}

uint16_t capacity_for(uint16_t free_memory) {
    // For example, 65535 - 5850 = 59685, and 59685 / 62 gives 962 records.
    return static_cast<uint16_t>(static_cast<uint16_t>(free_memory - STORE_RESERVE_BYTES) / 62);
}

void allocate_store(uint16_t free_memory) {
    record_store& s = store();
    s.record_capacity = capacity_for(free_memory);
    s.space_capacity = s.record_capacity >= 100 ? 100 : 10;
    s.last_record = -1;
    s.last_space = -1;
    s.lines_per_page = 60;
    s.label_spacing = 12;
    s.catalog_drive = "B";
    s.records.assign(s.record_capacity, catalog_record{});
    s.spaces.assign(s.space_capacity, space_entry{});
    s.insert_names.assign(INSERT_NAME_ENTRIES, {});
    s.label_names.assign(LABEL_NAME_ENTRIES, {});
}

void make_file_names() {
    record_store& s = store();
    for (char& c : s.master_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    s.data_file_name = s.master_name + ".DAT";
    s.space_file_name = s.master_name + ".SP";
}
