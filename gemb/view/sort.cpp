/*
 * Sorts the records or the space entries in place by fixed-width fields compared as raw bytes.
 * Each record order is a row of ORDERS, giving its letter, the indicator flag it sets and its
 * keys, most important first. Sorting and compare_records both look up that row and go through
 * compare_keys, so they agree on the order.
 */
#include "gemb/view/sort.h"

#include "gemb/console/screen.h"
#include "gemb/store/record_store.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// One key field: where it sits in the record and how wide it is.
struct key_field {
    std::size_t offset;
    std::size_t width;
};

#define FIELD(member) key_field{offsetof(catalog_record, member), sizeof(catalog_record::member)}
constexpr key_field NAME = FIELD(name), EXT = FIELD(ext), DISKID = FIELD(diskid), MONTH = FIELD(month),
                    DAY = FIELD(day), YEAR = FIELD(year), SIZE = FIELD(size), COMMENT = FIELD(comment);
#undef FIELD

struct record_order {
    char letter;
    // A pointer to member, so that sort_catalog can set the right flag without a case for each
    // letter.
    bool sort_indicator::*flag;
    std::array<key_field, 7> keys;
    // Orders with fewer than seven keys leave zeroed entries at the end of the array; the count
    // keeps the comparison off them.
    std::size_t key_count;
};

constexpr record_order ORDERS[] = {
    {SORT_BY_NAME, &sort_indicator::name, {NAME, EXT, SIZE, YEAR, MONTH, DAY, DISKID}, 7},
    {SORT_BY_EXT, &sort_indicator::ext, {EXT, NAME, SIZE, YEAR, MONTH, DAY, DISKID}, 7},
    {SORT_BY_DISKID, &sort_indicator::diskid, {DISKID, NAME, EXT}, 3},
    {SORT_BY_DATE, &sort_indicator::date, {YEAR, MONTH, DAY}, 3},
    {SORT_BY_COMMENT, &sort_indicator::comment, {COMMENT, NAME, EXT}, 3},
};

const record_order* order_of(char letter) {
    for (const record_order& o : ORDERS)
        if (o.letter == letter) return &o;
    return nullptr;
}

// strncmp on unsigned bytes: the first differing byte decides, a NUL in both ends it.
int compare_field(const char* a, const char* b, std::size_t width) {
    for (std::size_t i = 0; i < width; i++) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

int compare_keys(const record_order& o, const catalog_record& a, const catalog_record& b) {
    const char* pa = reinterpret_cast<const char*>(&a);
    const char* pb = reinterpret_cast<const char*>(&b);
    for (std::size_t k = 0; k < o.key_count; k++) {
        int c = compare_field(pa + o.keys[k].offset, pb + o.keys[k].offset, o.keys[k].width);
        if (c != 0) return c;
    }
    return 0;
}

void show_sort_banner() {
    scr_clear();
    scr_goto(1, 1);
    scr_attr(11, 33, ATTR_FIELD, 14);
    scr_puts(12, 33, ATTR_BUSY, " SORTING FILE ");
    scr_attr(13, 33, ATTR_FIELD, 14);
}

}  // namespace

int compare_records(char order, const catalog_record& a, const catalog_record& b) {
    const record_order* o = order_of(order);
    return o ? compare_keys(*o, a, b) : 0;
}

int compare_spaces(const space_entry& a, const space_entry& b) {
    return compare_field(a.diskid.data(), b.diskid.data(), a.diskid.size());
}

int sort_catalog(char order) {
    record_store& s = store();
    show_sort_banner();
    if (order == SORT_SPACE) {
        // The space entries have no flag, so the indicator for the records stays as it was.
        auto first = s.spaces.begin();
        std::sort(first, first + (s.last_space + 1),
                  [](const space_entry& a, const space_entry& b) { return compare_spaces(a, b) < 0; });
        return 0;
    }
    const record_order* o = order_of(order);
    // An unknown letter leaves the indicator and the records alone, though the banner has already
    // been drawn.
    if (!o) return 0;
    s.sorted_by.clear();
    s.sorted_by.*(o->flag) = true;
    auto first = s.records.begin();
    // last_record is an index, so the end is one past it, and -1 gives an empty range. std::sort
    // is not stable: records with equal keys, such as two of the same date under 't', may land in
    // either order.
    std::sort(first, first + (s.last_record + 1),
              [o](const catalog_record& a, const catalog_record& b) { return compare_keys(*o, a, b) < 0; });
    return 0;
}

void sort_by_diskid_if_needed() {
    // Goes by the indicator alone; the records themselves are not checked.
    if (!store().sorted_by.diskid) sort_catalog(SORT_BY_DISKID);
}
