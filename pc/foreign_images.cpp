/*
 * Turns diskette images that are not plain sector dumps into plain sectors, and hands out the
 * files inside archives one at a time. An image is recognised by its first bytes; the type found
 * there names the libdsk format to open it with. The decoding runs in a forked child, which sends
 * the sectors back through a pipe, and its exit status decides whether they count. Archives are
 * walked by libarchive in the calling process, and a member taken from one can go through the same
 * recognition and decoding. Both libraries are reached only through tables of function pointers,
 * which must be checked as loaded before use.
 */
#include "pc/foreign_images.h"

#include <archive.h>
#include <archive_entry.h>
#include <libdsk.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>

namespace pc {

namespace {

// No diskette is larger than this; a member beyond it is not read (an archive bomb).
constexpr size_t LARGEST_DISKETTE = 8u << 20;

struct signature {
    const char* bytes;
    size_t length;
    const char* type;
};

// The third column is the type name passed on to dsk_open. The length is stated because the
// comparison is by bytes, not by string end: a file of just "TD" already matches, while "MV - CP"
// is one byte short.
constexpr signature SIGNATURES[] = {
    {"IMD ", 4, "imd"},
    {"TD", 2, "tele"},
    {"td", 2, "tele"},   // TeleDisk with advanced compression
    {"CQ\x14", 3, "copyqm"},
    {"MV - CPC", 8, "dsk"},
    {"EXTENDED CPC DSK", 16, "edsk"},
};

void no_report(const char*) {}
void no_report_end() {}

// libdsk and libarchive are loaded the first time a diskette needs one of them, not at
// every start of the program: with the libraries they bring (compression, XML, Unicode)
// they cost each start some milliseconds, and most runs read raw images only. Without
// them such a diskette cannot be read, as a damaged one cannot.
void* load_library(std::initializer_list<const char*> names) {
    // The versioned name comes first, the bare one is the fallback. RTLD_NOW resolves the symbols
    // here, so a library that cannot be fully linked fails at this point and not in a later call.
    for (const char* name : names)
        if (void* lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return lib;
    return nullptr;
}

// A missing library or symbol leaves a null pointer and no error; loaded() is where either shows
// up.
template <class Call>
void find_call(void* lib, const char* name, Call& call) {
    call = lib ? reinterpret_cast<Call>(::dlsym(lib, name)) : nullptr;
}

// decltype takes the signatures from the library's own header without referring to the functions
// at link time, so the program starts without the library being there.
struct libdsk_calls {
    decltype(&::dsk_reportfunc_set) reportfunc_set = nullptr;
    decltype(&::dsk_open) open = nullptr;
    decltype(&::dsk_getgeom) getgeom = nullptr;
    decltype(&::dsk_lread) lread = nullptr;
    decltype(&::dsk_close) close = nullptr;
    bool loaded() const { return reportfunc_set && open && getgeom && lread && close; }
};

// Looked up once per process, a failure included. The only path here runs in the forked child, so
// each image loads libdsk anew and the parent's copy of this table stays unfilled.
const libdsk_calls& libdsk() {
    static const libdsk_calls calls = [] {
        libdsk_calls c;
        void* lib = load_library({"libdsk.so.4", "libdsk.so"});
        find_call(lib, "dsk_reportfunc_set", c.reportfunc_set);
        find_call(lib, "dsk_open", c.open);
        find_call(lib, "dsk_getgeom", c.getgeom);
        find_call(lib, "dsk_lread", c.lread);
        find_call(lib, "dsk_close", c.close);
        return c;
    }();
    return calls;
}

struct libarchive_calls {
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_support_filter_all) support_filter_all = nullptr;
    decltype(&::archive_read_support_format_all) support_format_all = nullptr;
    decltype(&::archive_read_support_format_raw) support_format_raw = nullptr;
    decltype(&::archive_read_open_filename) open_filename = nullptr;
    decltype(&::archive_read_next_header) next_header = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
    decltype(&::archive_read_data) read_data = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    bool loaded() const {
        return read_new && support_filter_all && support_format_all && support_format_raw && open_filename &&
               next_header && entry_filetype && entry_pathname && read_data && read_free;
    }
};

// Unlike libdsk, this table is filled in the calling process and lasts: the library handle is
// never closed, so the pointers stay valid.
const libarchive_calls& libarchive() {
    static const libarchive_calls calls = [] {
        libarchive_calls c;
        void* lib = load_library({"libarchive.so.13", "libarchive.so"});
        find_call(lib, "archive_read_new", c.read_new);
        find_call(lib, "archive_read_support_filter_all", c.support_filter_all);
        find_call(lib, "archive_read_support_format_all", c.support_format_all);
        find_call(lib, "archive_read_support_format_raw", c.support_format_raw);
        find_call(lib, "archive_read_open_filename", c.open_filename);
        find_call(lib, "archive_read_next_header", c.next_header);
        find_call(lib, "archive_entry_filetype", c.entry_filetype);
        find_call(lib, "archive_entry_pathname", c.entry_pathname);
        find_call(lib, "archive_read_data", c.read_data);
        find_call(lib, "archive_read_free", c.read_free);
        return c;
    }();
    return calls;
}

}  // namespace

std::string foreign_image_type(const std::vector<uint8_t>& head) {
    for (const signature& s : SIGNATURES)
        if (head.size() >= s.length && std::memcmp(head.data(), s.bytes, s.length) == 0) return s.type;
    return {};
}

std::string foreign_image_type_of_file(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // 16 bytes is the longest signature, "EXTENDED CPC DSK".
    std::vector<uint8_t> head(16);
    ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    // A short file keeps just what was read, and a failed read leaves nothing, which matches no
    // signature.
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return foreign_image_type(head);
}

namespace {

// The sectors as libdsk reads them, in this process.
std::optional<std::vector<uint8_t>> sectors_through_libdsk(const std::string& host_path, const std::string& type) {
    const libdsk_calls& dsk = libdsk();
    if (!dsk.loaded()) return std::nullopt;
    // libdsk would tell a terminal how it is getting on.
    dsk.reportfunc_set(no_report, no_report_end);
    DSK_PDRIVER drive = nullptr;
    if (dsk.open(&drive, host_path.c_str(), type.c_str(), nullptr) != DSK_ERR_OK || !drive) return std::nullopt;
    DSK_GEOMETRY geom{};
    std::optional<std::vector<uint8_t>> out;
    // The geometry comes out of the image, so it is bounded before it sizes a buffer. 80
    // cylinders, 2 heads, 18 sectors of 512 bytes give 1,474,560, well under the limit of
    // 8,388,608. Widening the first factor to size_t keeps the product from being computed in a
    // narrower type.
    if (dsk.getgeom(drive, &geom) == DSK_ERR_OK && geom.dg_secsize >= 128 && geom.dg_secsize <= 8192 &&
        geom.dg_cylinders > 0 && geom.dg_heads > 0 && geom.dg_sectors > 0 &&
        size_t(geom.dg_cylinders) * geom.dg_heads * geom.dg_sectors * geom.dg_secsize <= LARGEST_DISKETTE) {
        const size_t sectors = size_t(geom.dg_cylinders) * geom.dg_heads * geom.dg_sectors;
        std::vector<uint8_t> bytes(sectors * geom.dg_secsize);
        bool whole = true;
        // Logical sector s lands at s times the sector size, and one unreadable sector gives up
        // the whole image: no partly filled buffer is returned.
        for (size_t s = 0; s < sectors && whole; s++)
            whole = dsk.lread(drive, &geom, bytes.data() + s * geom.dg_secsize, static_cast<dsk_lsect_t>(s)) ==
                    DSK_ERR_OK;
        if (whole) out = std::move(bytes);
    }
    dsk.close(&drive);
    return out;
}

// A pipe may take fewer bytes than offered, so this goes on from where the last write stopped.
bool write_whole(int fd, const void* data, size_t n) {
    auto p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

// libdsk is not made for hostile files (a cut CopyQM image crashes it), so it reads each
// image in a child process of its own, with no terminal: a crash there is an image that
// cannot be read.
std::optional<std::vector<uint8_t>> read_foreign_image(const std::string& host_path, const std::string& type) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return std::nullopt;
    }
    // The child must leave through _exit: returning or calling exit would run the parent's exit
    // handlers and flush its buffered output a second time.
    if (child == 0) {
        int null_fd = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; fd++) ::dup2(null_fd, fd);
        auto sectors = sectors_through_libdsk(host_path, type);
        bool ok = sectors && write_whole(pipe_fds[1], sectors->data(), sectors->size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::vector<uint8_t> bytes;
    uint8_t buf[1 << 16];
    // The read ends only when no write end is open, which is why the parent closes its own first.
    // The pipe is drained before waitpid, since a child blocked on a full pipe would never exit.
    for (;;) {
        ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (bytes.size() + size_t(n) > LARGEST_DISKETTE) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Status 0 means that every sector was read and written to the pipe. After a crash WIFEXITED
    // is false, and whatever bytes had arrived are dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<uint8_t>> read_foreign_image(const std::vector<uint8_t>& bytes, const std::string& type) {
    // libdsk reads files only: the bytes go to a private file that is gone at once.
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/gemb-image-XXXXXX";
    // mkstemp puts the real name in place of the X's, in the string itself, so path is the name to
    // open and unlink afterwards.
    int fd = ::mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    bool written = true;
    for (size_t at = 0; at < bytes.size() && written;) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        written = n > 0;
        if (written) at += static_cast<size_t>(n);
    }
    ::close(fd);
    std::optional<std::vector<uint8_t>> out;
    // The child opens the file by its path, and this call returns only after the child has ended,
    // so the unlink has to follow it.
    if (written) out = read_foreign_image(path, type);
    ::unlink(path.c_str());
    return out;
}

bool archive_name(const std::string& name) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ext : {".zip", ".7z", ".tar", ".tgz", ".gz"}) {
        size_t len = std::strlen(ext);
        // The name must be longer than the extension: "a.zip" counts, a file called ".zip" does
        // not. "disk.tar.gz" is caught by ".gz".
        if (n.size() > len && n.compare(n.size() - len, len, ext) == 0) return true;
    }
    return false;
}

// Returns false when the archive cannot be opened or breaks off with an error; members handed over
// before that have already been taken. When take returns false the walk stops early and still
// counts as sound. The member lives for one round of the loop, so take must copy what it wants to
// keep.
bool for_each_archive_member(const std::string& host_path, const std::function<bool(const ArchiveMember&)>& take) {
    const libarchive_calls& lib = libarchive();
    if (!lib.loaded()) return false;
    struct archive* a = lib.read_new();
    lib.support_filter_all(a);
    lib.support_format_all(a);
    // A plain .gz holds one file with no archive around it.
    lib.support_format_raw(a);
    bool sound = false;
    if (lib.open_filename(a, host_path.c_str(), 1 << 16) == ARCHIVE_OK) {
        struct archive_entry* entry = nullptr;
        int r = ARCHIVE_EOF;
        sound = true;
        // A warning still comes with a usable entry, so the walk goes on.
        while (sound && ((r = lib.next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN)) {
            if (lib.entry_filetype(entry) != AE_IFREG) continue;
            ArchiveMember m;
            const char* name = lib.entry_pathname(entry);
            m.name = name ? name : "data";
            char buf[1 << 16];
            la_ssize_t n;
            bool too_large = false;
            while ((n = lib.read_data(a, buf, sizeof buf)) > 0) {
                if (m.bytes.size() + size_t(n) > LARGEST_DISKETTE) {
                    too_large = true;
                    break;
                }
                m.bytes.insert(m.bytes.end(), buf, buf + n);
            }
            if (n < 0) {
                sound = false;
                break;
            }
            // A member over the limit is still offered by name but with no bytes, which
            // member_sectors answers with nullopt.
            if (too_large) m.bytes.clear();
            if (!take(m)) break;
        }
        // Tells a normal end, or a stop asked for by take, from a header that could not be read.
        if (sound && r != ARCHIVE_EOF && r != ARCHIVE_OK && r != ARCHIVE_WARN) sound = false;
    }
    lib.read_free(a);
    return sound;
}

// Bytes with no known signature are returned unchanged, as raw sectors.
std::optional<std::vector<uint8_t>> member_sectors(const ArchiveMember& member) {
    if (member.bytes.empty()) return std::nullopt;
    std::string type = foreign_image_type(member.bytes);
    if (!type.empty()) return read_foreign_image(member.bytes, type);
    return member.bytes;
}

}  // namespace pc
