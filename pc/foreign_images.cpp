#include "pc/foreign_images.h"

#include <archive.h>
#include <archive_entry.h>
#include <libdsk.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

}  // namespace

std::string foreign_image_type(const std::vector<uint8_t>& head) {
    for (const signature& s : SIGNATURES)
        if (head.size() >= s.length && std::memcmp(head.data(), s.bytes, s.length) == 0) return s.type;
    return {};
}

std::string foreign_image_type_of_file(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::vector<uint8_t> head(16);
    ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return foreign_image_type(head);
}

namespace {

// The sectors as libdsk reads them, in this process.
std::optional<std::vector<uint8_t>> sectors_through_libdsk(const std::string& host_path, const std::string& type) {
    // libdsk would tell a terminal how it is getting on.
    dsk_reportfunc_set(no_report, no_report_end);
    DSK_PDRIVER drive = nullptr;
    if (dsk_open(&drive, host_path.c_str(), type.c_str(), nullptr) != DSK_ERR_OK || !drive) return std::nullopt;
    DSK_GEOMETRY geom{};
    std::optional<std::vector<uint8_t>> out;
    if (dsk_getgeom(drive, &geom) == DSK_ERR_OK && geom.dg_secsize >= 128 && geom.dg_secsize <= 8192 &&
        geom.dg_cylinders > 0 && geom.dg_heads > 0 && geom.dg_sectors > 0 &&
        size_t(geom.dg_cylinders) * geom.dg_heads * geom.dg_sectors * geom.dg_secsize <= LARGEST_DISKETTE) {
        const size_t sectors = size_t(geom.dg_cylinders) * geom.dg_heads * geom.dg_sectors;
        std::vector<uint8_t> bytes(sectors * geom.dg_secsize);
        bool whole = true;
        for (size_t s = 0; s < sectors && whole; s++)
            whole = dsk_lread(drive, &geom, bytes.data() + s * geom.dg_secsize, static_cast<dsk_lsect_t>(s)) ==
                    DSK_ERR_OK;
        if (whole) out = std::move(bytes);
    }
    dsk_close(&drive);
    return out;
}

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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<std::vector<uint8_t>> read_foreign_image(const std::vector<uint8_t>& bytes, const std::string& type) {
    // libdsk reads files only: the bytes go to a private file that is gone at once.
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/gemb-image-XXXXXX";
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
    if (written) out = read_foreign_image(path, type);
    ::unlink(path.c_str());
    return out;
}

bool archive_name(const std::string& name) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ext : {".zip", ".7z", ".tar", ".tgz", ".gz"}) {
        size_t len = std::strlen(ext);
        if (n.size() > len && n.compare(n.size() - len, len, ext) == 0) return true;
    }
    return false;
}

bool for_each_archive_member(const std::string& host_path, const std::function<bool(const ArchiveMember&)>& take) {
    struct archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    // A plain .gz holds one file with no archive around it.
    archive_read_support_format_raw(a);
    bool sound = false;
    if (archive_read_open_filename(a, host_path.c_str(), 1 << 16) == ARCHIVE_OK) {
        struct archive_entry* entry = nullptr;
        int r = ARCHIVE_EOF;
        sound = true;
        while (sound && ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN)) {
            if (archive_entry_filetype(entry) != AE_IFREG) continue;
            ArchiveMember m;
            const char* name = archive_entry_pathname(entry);
            m.name = name ? name : "data";
            char buf[1 << 16];
            la_ssize_t n;
            bool too_large = false;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0) {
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
            if (too_large) m.bytes.clear();
            if (!take(m)) break;
        }
        if (sound && r != ARCHIVE_EOF && r != ARCHIVE_OK && r != ARCHIVE_WARN) sound = false;
    }
    archive_read_free(a);
    return sound;
}

std::optional<std::vector<uint8_t>> member_sectors(const ArchiveMember& member) {
    if (member.bytes.empty()) return std::nullopt;
    std::string type = foreign_image_type(member.bytes);
    if (!type.empty()) return read_foreign_image(member.bytes, type);
    return member.bytes;
}

}  // namespace pc
