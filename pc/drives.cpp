#include "pc/drives.h"

#include "pc/fat_image.h"
#include "pc/machine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pc {

DosStamp dos_stamp_now() {
    Date d{};
    TimeOfDay t{};
    if (machine().clock) {
        d = clock().today();
        t = clock().time_of_day();
    } else {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        d = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
        t = {tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
    }
    int year = std::clamp(d.year, 1980, 2107);
    DosStamp s;
    s.date = static_cast<uint16_t>((year - 1980) << 9 | d.month << 5 | d.day);
    s.time = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
    return s;
}

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string to_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string from_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::optional<DosPath> split_dos_path(const std::string& path) {
    DosPath p;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0]))) return std::nullopt;
        p.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest = rest.substr(2);
    }
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest = rest.substr(1);
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t sep = rest.find_first_of("\\/", from);
        parts.push_back(upper(rest.substr(from, sep == std::string::npos ? std::string::npos : sep - from)));
        if (sep == std::string::npos) break;
        from = sep + 1;
    }
    p.name = parts.back();
    parts.pop_back();
    for (const std::string& d : parts)
        if (d.empty() || d == "." || d == ".." || !fcb_form(d)) return std::nullopt;
    p.dir = std::move(parts);
    return p;
}

namespace {

class AbsentDrive final : public Drive {
public:
    bool ready() override { return false; }
    bool list(const DirPath&, std::vector<DirEntry>&) override { return false; }
    bool space(DiskSpace&) override { return false; }
    bool read_file(const DirPath&, const std::string&, std::string&) override { return false; }
    bool write_files(const std::vector<FileWrite>&) override { return false; }
    bool create_label(const std::array<char, 11>&) override { return false; }
    int rename(const DirPath&, const std::array<char, 11>&, const std::array<char, 11>&, bool) override { return -1; }
};

// A diskette image or block device, opened afresh for every operation.
class ImageDrive final : public Drive {
public:
    explicit ImageDrive(std::string path) : path_(std::move(path)) {}

    template <class Op>
    auto with_volume(Op op, decltype(op(std::declval<FatVolume&>())) failed) {
        FileStorage storage(path_);
        if (!storage.is_open()) return failed;
        auto volume = FatVolume::mount(storage);
        if (!volume) return failed;
        return op(*volume);
    }

    bool ready() override {
        return with_volume([](FatVolume&) { return true; }, false);
    }
    bool list(const DirPath& dir, std::vector<DirEntry>& out) override {
        return with_volume([&](FatVolume& v) { return v.list(dir, out); }, false);
    }
    bool space(DiskSpace& out) override {
        return with_volume(
            [&](FatVolume& v) {
                out = v.space();
                return true;
            },
            false);
    }
    bool read_file(const DirPath& dir, const std::string& name, std::string& data) override {
        return with_volume([&](FatVolume& v) { return v.read_file(dir, name, data); }, false);
    }
    bool write_files(const std::vector<FileWrite>& files) override {
        return with_volume([&](FatVolume& v) { return v.write_files(files, dos_stamp_now()); }, false);
    }
    bool create_label(const std::array<char, 11>& label) override {
        return with_volume([&](FatVolume& v) { return v.create_label(label, dos_stamp_now()); }, false);
    }
    int rename(const DirPath& dir, const std::array<char, 11>& pattern, const std::array<char, 11>& new_name,
               bool volume) override {
        return with_volume([&](FatVolume& v) { return v.rename(dir, pattern, new_name, volume); }, -1);
    }

private:
    std::string path_;
};

bool image_name(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = upper(name.substr(dot + 1));
    return ext == "IMG" || ext == "IMA" || ext == "DSK" || ext == "VFD" || ext == "FLP";
}

// The regular files of a host directory in name order, dot files left out.
std::vector<std::string> host_files(const std::string& dir, bool with_dirs = false) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        struct stat st {};
        if (::stat((dir + "/" + n).c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) || (with_dirs && S_ISDIR(st.st_mode))) names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// A directory of diskette images: the first in name order is in the drive; each request
// to change the diskette puts in the next, unless the one in the drive has not been read
// since it was put in (so the first prompt of a run finds the first image, and a prompt
// answered twice skips nothing). Past the last the drive is empty; once the empty drive
// has been seen, the next request starts the shelf again from the first image.
class ChangerDrive final : public Drive {
public:
    explicit ChangerDrive(std::string dir) : dir_(std::move(dir)) {}

    // The shelf is looked at when a diskette is changed, not at every access, so that a
    // run over many images reads each image and not the folder over and over.
    Drive& current() {
        read_since_change_ = true;
        if (!looked_) put_in(0);
        return image_ ? *image_ : static_cast<Drive&>(empty_);
    }

    void put_in(size_t position) {
        looked_ = true;
        // The folder's names are read again only when the folder has changed.
        struct stat st {};
        bool known = ::stat(dir_.c_str(), &st) == 0 && st.st_mtim.tv_sec == shelf_time_.tv_sec &&
                     st.st_mtim.tv_nsec == shelf_time_.tv_nsec && !images_.empty();
        if (!known) {
            images_ = host_files(dir_);
            shelf_time_ = st.st_mtim;
        }
        position_ = position;
        image_.reset();
        if (position_ < images_.size()) image_ = std::make_unique<ImageDrive>(dir_ + "/" + images_[position_]);
    }

    bool ready() override { return current().ready(); }
    bool list(const DirPath& dir, std::vector<DirEntry>& out) override { return current().list(dir, out); }
    bool space(DiskSpace& out) override { return current().space(out); }
    bool read_file(const DirPath& dir, const std::string& name, std::string& data) override {
        return current().read_file(dir, name, data);
    }
    bool write_files(const std::vector<FileWrite>& files) override { return current().write_files(files); }
    bool create_label(const std::array<char, 11>& label) override { return current().create_label(label); }
    int rename(const DirPath& dir, const std::array<char, 11>& pattern, const std::array<char, 11>& new_name,
               bool volume) override {
        return current().rename(dir, pattern, new_name, volume);
    }
    void diskette_change_requested() override {
        if (!read_since_change_) return;
        read_since_change_ = false;
        put_in(image_ ? position_ + 1 : 0);
    }

private:
    std::string dir_;
    size_t position_ = 0;
    bool looked_ = false;
    std::vector<std::string> images_;
    timespec shelf_time_{};
    bool read_since_change_ = false;
    std::unique_ptr<ImageDrive> image_;   // none: the drive is empty
    AbsentDrive empty_;
};

uint16_t dos_date_of(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    return static_cast<uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

uint16_t dos_time_of(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// A host directory seen as a diskette without a label: its files with valid 8.3 names,
// in upper case.
class HostDirectoryDrive final : public Drive {
public:
    explicit HostDirectoryDrive(std::string root) : root_(std::move(root)) {}

    bool ready() override {
        struct stat st {};
        return ::stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    // The host name in `dir` that stands for the DOS name `name`; empty when none.
    std::string host_name(const std::string& dir, const std::string& name, bool want_dir) {
        auto want = fcb_form(name);
        if (!want) return {};
        for (const std::string& n : host_files(dir, true)) {
            auto f = fcb_form(n);
            if (!f || *f != *want) continue;
            struct stat st {};
            if (::stat((dir + "/" + n).c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode) == want_dir) return n;
        }
        return {};
    }

    bool resolve(const DirPath& dir, std::string& out) {
        if (!ready()) return false;
        out = root_;
        for (const std::string& part : dir) {
            std::string n = host_name(out, part, true);
            if (n.empty()) return false;
            out += "/" + n;
        }
        return true;
    }

    bool list(const DirPath& dir, std::vector<DirEntry>& out) override {
        std::string host;
        if (!resolve(dir, host)) return false;
        out.clear();
        std::vector<std::string> seen;
        for (const std::string& n : host_files(host, true)) {
            auto f = fcb_form(n);
            if (!f) continue;
            std::string dos = dotted_form(*f);
            if (std::find(seen.begin(), seen.end(), dos) != seen.end()) continue;
            seen.push_back(dos);
            struct stat st {};
            if (::stat((host + "/" + n).c_str(), &st) != 0) continue;
            DirEntry e;
            e.name = dos;
            e.attr = S_ISDIR(st.st_mode) ? DOS_DIRECTORY : DOS_ARCHIVE;
            e.date = dos_date_of(st.st_mtime);
            e.time = dos_time_of(st.st_mtime);
            e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
            out.push_back(e);
        }
        return true;
    }

    bool space(DiskSpace& out) override {
        struct statvfs fs {};
        if (!ready() || ::statvfs(root_.c_str(), &fs) != 0) return false;
        uint64_t free_bytes = uint64_t(fs.f_bavail) * fs.f_frsize;
        uint64_t total_bytes = uint64_t(fs.f_blocks) * fs.f_frsize;
        // The largest cluster DOS knows (128 sectors) keeps big disks within 16 bits;
        // beyond that the figure is capped, as DOS's own was.
        uint32_t spc = 1;
        while (spc < 128 && total_bytes / (512ull * spc) > 0xFFFF) spc *= 2;
        out.bytes_per_sector = 512;
        out.sectors_per_cluster = static_cast<uint16_t>(spc);
        out.free_clusters = static_cast<uint16_t>(std::min<uint64_t>(free_bytes / (512ull * spc), 0xFFFF));
        out.total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total_bytes / (512ull * spc), 0xFFFF));
        return true;
    }

    bool read_file(const DirPath& dir, const std::string& name, std::string& data) override {
        std::string host;
        if (!resolve(dir, host)) return false;
        std::string n = host_name(host, name, false);
        if (n.empty()) return false;
        int fd = ::open((host + "/" + n).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        data.clear();
        char buf[65536];
        ssize_t got;
        while ((got = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(got));
        ::close(fd);
        return got == 0;
    }

    bool write_files(const std::vector<FileWrite>& files) override {
        struct Pending {
            std::string temp, target;
        };
        std::vector<Pending> done;
        auto discard = [&] {
            for (const Pending& p : done) ::unlink(p.temp.c_str());
            return false;
        };
        for (const FileWrite& f : files) {
            std::string host;
            auto fcb = fcb_form(f.name);
            if (!fcb || !resolve(f.dir, host)) return discard();
            std::string n = host_name(host, f.name, false);
            mode_t mode = 0;
            if (n.empty()) {
                n = dotted_form(*fcb);
                struct stat st {};
                if (::stat((host + "/" + n).c_str(), &st) == 0) return discard();   // a directory of that name
                mode_t mask = ::umask(0);
                ::umask(mask);
                mode = 0666 & ~mask;
            } else {
                // A file the user may not write is read-only, as on DOS.
                if (::access((host + "/" + n).c_str(), W_OK) != 0) return discard();
                struct stat st {};
                mode = ::stat((host + "/" + n).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
            }
            // The new contents go beside the old file under a name DOS cannot see, and
            // replace it only when every file of the group has been written and flushed.
            std::string temp = host + "/.gemb-XXXXXX";
            int fd = ::mkstemp(temp.data());
            if (fd < 0) return discard();
            done.push_back({temp, host + "/" + n});
            const char* p = f.data.data();
            size_t left = f.data.size();
            bool ok = true;
            while (left > 0 && ok) {
                ssize_t w = ::write(fd, p, left);
                if (w <= 0) {
                    ok = false;
                    break;
                }
                p += w;
                left -= static_cast<size_t>(w);
            }
            ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
            if (::close(fd) != 0) ok = false;
            if (!ok) return discard();
        }
        for (const Pending& p : done)
            if (::rename(p.temp.c_str(), p.target.c_str()) != 0) return discard();
        // The renames themselves are made durable with their directories.
        for (const Pending& p : done) {
            int dir_fd = ::open(p.target.substr(0, p.target.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir_fd >= 0) {
                ::fsync(dir_fd);
                ::close(dir_fd);
            }
        }
        return true;
    }

    // A host directory has no volume label and takes none, as a write-protected diskette.
    bool create_label(const std::array<char, 11>&) override { return false; }

    int rename(const DirPath& dir, const std::array<char, 11>& pattern, const std::array<char, 11>& new_name,
               bool volume) override {
        std::string host;
        if (volume || !resolve(dir, host)) return -1;
        int count = 0;
        for (const std::string& n : host_files(host)) {
            auto f = fcb_form(n);
            if (!f || !fcb_match(pattern, *f)) continue;
            auto renamed = *f;
            for (size_t i = 0; i < 11; i++)
                if (new_name[i] != '?') renamed[i] = new_name[i];
            std::string target = dotted_form(renamed);
            if (!fcb_form(target)) return -1;
            if (!host_name(host, target, false).empty() && renamed != *f) return -1;
            if (::rename((host + "/" + n).c_str(), (host + "/" + target).c_str()) != 0) return -1;
            count++;
        }
        return count;
    }

private:
    std::string root_;
};

struct Drives {
    std::unique_ptr<Drive> default_drive;
    std::map<char, std::unique_ptr<Drive>> lettered;
};

Drives& drives() {
    static Drives d;
    return d;
}

std::unique_ptr<Drive> drive_from_variable(char letter) {
    std::string var = std::string("GEMB_DRIVE_") + letter;
    const char* value = std::getenv(var.c_str());
    if (!value || !*value) return make_absent_drive();
    std::string path = value;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A directory holding only diskette images is a changer; any other is a drive of
        // its own files.
        auto files = host_files(path);
        bool images = !files.empty() && std::all_of(files.begin(), files.end(), image_name);
        return images ? make_changer_drive(path) : make_host_directory_drive(path);
    }
    return make_image_drive(path);
}

}  // namespace

std::unique_ptr<Drive> make_image_drive(const std::string& host_path) { return std::make_unique<ImageDrive>(host_path); }
std::unique_ptr<Drive> make_changer_drive(const std::string& host_dir) { return std::make_unique<ChangerDrive>(host_dir); }
std::unique_ptr<Drive> make_host_directory_drive(const std::string& host_dir) {
    return std::make_unique<HostDirectoryDrive>(host_dir);
}
std::unique_ptr<Drive> make_absent_drive() { return std::make_unique<AbsentDrive>(); }

Drive& drive(char letter) {
    Drives& d = drives();
    if (letter == 0) {
        if (!d.default_drive) d.default_drive = make_host_directory_drive(".");
        return *d.default_drive;
    }
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') {
        static AbsentDrive nothing;
        return nothing;
    }
    auto& slot = d.lettered[letter];
    if (!slot) slot = drive_from_variable(letter);
    return *slot;
}

void reset_drives() {
    drives().default_drive.reset();
    drives().lettered.clear();
}

void diskette_change_requested(char letter) { drive(letter).diskette_change_requested(); }

bool read_dos_file(const std::string& path, std::string& data, bool text) {
    auto p = split_dos_path(path);
    if (!p) return false;
    auto fcb = fcb_form(p->name);
    if (!fcb) return false;
    if (!drive(p->letter).read_file(p->dir, dotted_form(*fcb), data)) return false;
    if (text) data = from_crlf(data);
    return true;
}

bool write_dos_files(const std::vector<DosFileWrite>& files) {
    std::vector<std::pair<char, std::vector<FileWrite>>> groups;
    for (const DosFileWrite& f : files) {
        auto p = split_dos_path(f.path);
        if (!p) return false;
        auto fcb = fcb_form(p->name);
        if (!fcb) return false;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == p->letter; });
        if (g == groups.end()) {
            groups.emplace_back(p->letter, std::vector<FileWrite>{});
            g = groups.end() - 1;
        }
        g->second.push_back({p->dir, dotted_form(*fcb), f.text ? to_crlf(f.data) : f.data});
    }
    for (const auto& [letter, group] : groups)
        if (!drive(letter).write_files(group)) return false;
    return true;
}

}  // namespace pc
