// libFuzzer target: arbitrary CAT.DAT and CAT.SP bytes through Read in File, in a
// scratch folder of its own that goes at exit. The input's head picks the free memory
// (so the room in storage), how the file is read (whole, interactive with a search
// argument, appended to what a first read left, or without the deleted DISKIDs), the
// argument or delete list, the keys that answer the prompts, and where CAT.SP ends and
// CAT.DAT begins. Beside the sanitizers:
//   - storage never holds more than its room, and every record read ends as read;
//   - a read that says nothing was read leaves storage as it was, and an append keeps
//     the records that were there;
//   - a whole file read in full, written back with Write File and read again, gives the
//     same storage.
#include "gemb/store/catalog_files.h"
#include "gemb/store/record_store.h"
#include "gemb/store/search.h"
#include "pc/drives.h"
#include "pc/headless_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

std::string folder;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "catalog_file_fuzz: %s\n", what);
    std::abort();
}

void put_file(const char* name, const std::string& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) fail("cannot write into the scratch folder");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// What storage holds, byte for byte, for comparing before and after.
struct Held {
    std::vector<std::string> records, spaces;
    bool operator==(const Held&) const = default;
};

Held held() {
    const record_store& s = store();
    Held h;
    for (int i = 0; i <= s.last_record; i++)
        h.records.emplace_back(reinterpret_cast<const char*>(&s.records[size_t(i)]), 61);
    for (int i = 0; i <= s.last_space; i++)
        h.spaces.emplace_back(reinterpret_cast<const char*>(&s.spaces[size_t(i)]), sizeof(space_entry));
    return h;
}

void check_room() {
    const record_store& s = store();
    if (s.last_record < -1 || s.last_record >= int(s.record_capacity)) fail("more records than room");
    if (s.last_space < -1 || s.last_space >= int(s.space_capacity)) fail("more space entries than room");
    for (int i = 0; i <= s.last_record; i++)
        if (s.records[size_t(i)].line_end != '\n') fail("a record read with another line end");
}

int read_with_keys(read_mode mode, pc::HeadlessHost& host, const std::string& keys) {
    host.console.type(keys);
    int result = 0;
    try {
        result = read_catalog(mode);
    } catch (const pc::KeysExhausted&) {
        fail("Read in File asked for more keys than the prompts take");
    }
    // Keys no prompt took are not typed ahead into the next read.
    while (host.console.keys_left()) host.console.key_read();
    return result;
}

enum Way { WHOLE, SEARCH, APPEND, EXCEPT_DELETED, WAYS };

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int byte() { return at < size ? data[at++] : 0; }
    std::string bytes(size_t n) {
        n = std::min(n, size - at);
        std::string out(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/catalog_file_fuzz_XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    folder = pattern;
    std::atexit([] {
        std::remove((folder + "/CAT.DAT").c_str());
        std::remove((folder + "/CAT.SP").c_str());
        ::rmdir(folder.c_str());
    });
    return 0;
}

// The catalog files are on the default drive, the current folder: the scratch folder
// while an input runs, and the fuzzer's own folder (where its corpus is named) between.
struct InScratch {
    int back = ::open(".", O_RDONLY | O_DIRECTORY);
    InScratch() {
        if (back < 0 || ::chdir(folder.c_str()) != 0) fail("cannot enter the scratch folder");
    }
    ~InScratch() {
        if (::fchdir(back) != 0) std::abort();
        ::close(back);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InScratch here;
    // The head: way, free memory (2 bytes), the answer, the argument's length and the
    // argument, the space file's length (2 bytes); then CAT.SP and CAT.DAT.
    Reader in{data, size};
    const Way way = static_cast<Way>(in.byte() % WAYS);
    const uint16_t free_memory = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    const char answer = in.byte() & 1 ? 'C' : 'x';   // to "Press C to continue anyway"
    // A search argument as typed in its field (printable), or the DISKIDs to leave out.
    std::string argument = in.bytes(in.byte() % 25);
    for (char& c : argument)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '*';
    const size_t space_size = static_cast<size_t>(in.byte() | in.byte() << 8);
    const std::string spaces = in.bytes(space_size);
    const std::string lines = in.bytes(size);

    pc::HeadlessHost host;
    pc::reset_drives();
    store() = record_store{};
    allocate_store(free_memory);
    store().master_name = "CAT";
    make_file_names();
    set_search_argument("", false);
    store().search_argument.clear();
    put_file("CAT.DAT", lines);
    put_file("CAT.SP", spaces);

    // Enough keys for every prompt a read can show after the argument's field.
    const std::string any_keys = std::string(1, answer) + "xxxx";
    if (way == APPEND) {
        read_with_keys(READ_WHOLE, host, any_keys);
        check_room();
    }
    const Held before = held();
    int result = 0;
    switch (way) {
    case WHOLE: result = read_with_keys(READ_WHOLE, host, any_keys); break;
    case SEARCH: result = read_with_keys(READ_INTERACTIVE, host, argument + "\r" + any_keys); break;
    case APPEND: {
        const char* append = store().last_record != -1 ? "Y" : "";
        result = read_with_keys(READ_INTERACTIVE, host, append + argument + "\r" + any_keys);
        break;
    }
    case EXCEPT_DELETED:
        store().delete_list = argument;
        result = read_with_keys(READ_EXCEPT_DELETED, host, any_keys);
        break;
    default: break;
    }
    check_room();
    if (result != 0 && result != 1) fail("Read in File gave neither 0 nor 1");
    const Held after = held();
    if (result == 1 && after != before) fail("a read that took nothing changed storage");
    if (way == APPEND && result == 0 &&
        (after.records.size() < before.records.size() ||
         !std::equal(before.records.begin(), before.records.end(), after.records.begin())))
        fail("appending changed the records that were there");

    // Round trip: what a whole read took in full goes out and comes back the same.
    if (way == WHOLE && result == 0 && !store().subset && store().last_record != -1) {
        const Held first = held();
        if (write_catalog() != 0) fail("Write File failed in the scratch folder");
        store().last_record = -1;
        store().last_space = -1;
        if (read_with_keys(READ_WHOLE, host, "xxxx") != 0) fail("what Write File wrote could not be read");
        const Held again = held();
        for (size_t i = 0; i < std::min(first.records.size(), again.records.size()); i++)
            if (first.records[i] != again.records[i])
                std::fprintf(stderr, "record %zu was\n[%s]\nand came back as\n[%s]\n", i, first.records[i].c_str(),
                             again.records[i].c_str());
        if (again != first) fail("Write File and Read in File changed what storage held");
    }
    return 0;
}
