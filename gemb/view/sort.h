// Sorting storage in place: five orders for the records, one for the space entries.
#pragma once

struct catalog_record;
struct space_entry;

// The orders, by the letter each is asked for with.
constexpr char SORT_BY_NAME = 'n';      // name, ext, size, year, month, day, DISKID
constexpr char SORT_BY_EXT = 'e';       // ext, name, size, year, month, day, DISKID
constexpr char SORT_BY_DISKID = 'i';    // DISKID, name, ext
constexpr char SORT_BY_DATE = 't';      // year, month, day
constexpr char SORT_BY_COMMENT = 'c';   // comment, name, ext
constexpr char SORT_SPACE = 'd';        // the space entries by DISKID

// Shows the sorting banner, sets the sort indicator (all but order 'd') and sorts. The
// banner stays until the next screen is drawn. Returns 0; an unknown letter sorts nothing.
int sort_catalog(char order);

// The comparison of an order: -1, 0 or +1, each key field compared byte by byte as
// unsigned values over its full width, a NUL ending a field as equal.
int compare_records(char order, const catalog_record& a, const catalog_record& b);
int compare_spaces(const space_entry& a, const space_entry& b);

// Sorts by DISKID (with the banner) unless the records already are.
void sort_by_diskid_if_needed();
