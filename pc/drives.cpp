#include "pc/drives.h"

#include "pc/dos_names.h"
#include "pc/fat_image.h"
#include "pc/foreign_images.h"
#include "pc/journal.h"
#include "pc/machine.h"
#include "pc/waits.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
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
    // Line by line: a catalog is millions of bytes in lines of 62.
    size_t at = 0;
    for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
        out.append(text, at, lf - at);
        out += "\r\n";
    }
    out.append(text, at, std::string::npos);
    return out;
}

std::string from_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

namespace {

// A name as DOS takes it: the part before the full stop cut to 8 characters, the one
// after it to 3 ("ABCDEFGHIJ.DAT" opens ABCDEFGH.DAT).
std::string dos_cut(const std::string& name) {
    size_t dot = name.find('.');
    if (name == "." || name == "..") return name;
    if (dot == std::string::npos) return name.substr(0, 8);
    return name.substr(0, std::min<size_t>(dot, 8)) + "." + name.substr(dot + 1, 3);
}

}  // namespace

std::optional<DosPath> split_dos_path(const std::string& path) {
    DosPath p;
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0]))) return std::nullopt;
        p.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest = rest.substr(2);
    }
    const bool from_root = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (from_root) rest = rest.substr(1);
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        size_t sep = rest.find_first_of("\\/", from);
        parts.push_back(dos_cut(upper(rest.substr(from, sep == std::string::npos ? std::string::npos : sep - from))));
        if (sep == std::string::npos) break;
        from = sep + 1;
    }
    p.name = parts.back();
    parts.pop_back();
    for (const std::string& d : parts) {
        if (d == ".") continue;
        if (d == "..") {
            // The default drive's current folder is the host's, which has a parent; the
            // root of any drive has none.
            if (!p.dir.empty() && p.dir.back() != "..") p.dir.pop_back();
            else if (p.letter == 0 && !from_root) p.dir.push_back(d);
            else return std::nullopt;
            continue;
        }
        if (d.empty() || !fcb_form(d)) return std::nullopt;
        p.dir.push_back(d);
    }
    return p;
}

namespace {

class AbsentDrive final : public Drive {
public:
    bool ready() override { return false; }
    bool list(const DirPath&, std::vector<DirEntry>&) override { return false; }
    bool space(DiskSpace&) override { return false; }
    bool read_file(const DirPath&, const std::string&, std::string&) override { return false; }
    WriteOutcome write_files(const std::vector<FileWrite>&) override { return WRITE_FAILED; }
    bool create_label(const std::array<char, 11>&) override { return false; }
    int rename(const DirPath&, const std::array<char, 11>&, const std::array<char, 11>&, bool) override { return -1; }
};

std::string real_path(const std::string& path);

// The images and devices (by the path their drive names) whose journal this run could not
// carry out after a write had been decided: they are not used until it has been.
std::set<std::string>& unfinished_media() {
    static std::set<std::string> paths;
    return paths;
}

// A diskette image or block device, opened afresh for every operation.
class ImageDrive final : public Drive {
public:
    // `opened`: the file, opened already to see what kind of image it is; it serves the
    // first mount when the path still names it then.
    explicit ImageDrive(std::string path, std::unique_ptr<FileStorage> opened = nullptr)
        : path_(std::move(path)), opened_(std::move(opened)), opened_waits_(waits_so_far()) {}

    // An image file unchanged since the last operation is not mounted again, so that a
    // run over a shelf of images reads each one once. A block device is read afresh every
    // time (a diskette swapped in its drive changes nothing a stat can see), and so is
    // everything after a write. While the medium is held, the file is looked at once after
    // each wait instead of before every operation.
    template <class Op>
    auto with_volume(Op op, decltype(op(std::declval<FatVolume&>())) failed, bool writes = false,
                     bool reads_files = true) {
        // Its directory may be looked at meanwhile, but no file is read or written.
        if (!finish_unfinished(writes || reads_files) && (writes || reads_files)) return failed;
        struct stat st {};
        bool regular;
        // A write looks at the file itself, whatever is held: it must not go to a file the
        // path no longer names.
        if (holding_ && !writes && looked_ && looked_waits_ == waits_so_far()) {
            st = seen_;
            regular = true;
        } else if (holding_ && !writes && opened_ && opened_waits_ == waits_so_far()) {
            // Opened by its path since the last wait: what the open saw is what the path names.
            st = opened_->opened_status();
            regular = S_ISREG(st.st_mode);
        } else {
            regular = ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
        looked_ = false;
        if (!(regular && volume_ && unchanged(st))) {
            volume_.reset();
            root_listed_ = false;
            held_.reset();
            if (regular && opened_ && same_status(opened_->opened_status(), st)) {
                storage_ = std::move(opened_);
            } else {
                storage_ = std::make_unique<FileStorage>(path_);
                if (!storage_->is_open()) return failed;
                // An image file's system area in one read; a device is read as it is asked.
                if (regular) storage_->keep_head(DISKETTE_SYSTEM_AREA);
            }
            opened_.reset();
            held_ = std::make_unique<HeldWrites>(*storage_);
            volume_ = FatVolume::mount(*held_);
            if (!volume_) return failed;
            seen_ = st;
        }
        auto result = op(*volume_);
        if (writes || !regular) {
            volume_.reset();
            root_listed_ = false;
            held_.reset();
            storage_.reset();
        } else if (holding_) {
            // Until the program next waits, the file is taken to be the one mounted.
            looked_ = true;
            looked_waits_ = waits_so_far();
        }
        return result;
    }

    // A held image is looked at by the first operation after each wait; the rest take
    // what it saw.
    void hold_medium(bool on) override {
        holding_ = on;
        looked_ = false;
    }

    // The medium as its journals name it, whatever path the drive was given.
    std::string journal_name() const {
        std::string real = real_path(path_);
        return real.empty() ? path_ : real;
    }

    // A decided write that was not finished (by this run, or by another gemb since it
    // started) is finished first; `any` looks for the other's too.
    bool finish_unfinished(bool any) {
        if (!any && !unfinished_media().count(path_)) return true;
        const std::string me = journal_name();
        if (!finish_journals([&](const std::string& image) { return image == me; }, false)) return false;
        unfinished_media().erase(path_);
        return true;
    }

    // The steps of a planned write reach the medium after the journal has them; without a
    // journal only a write beside the old files goes ahead, as a cut there loses nothing.
    WriteOutcome put_on_medium(const std::vector<MediumStep>& steps, bool in_place) {
        const std::string folder = state_folder();
        if (folder.empty()) {
            if (in_place) return WRITE_FAILED;
            return apply_steps(*storage_, steps) || apply_steps(*storage_, steps) ? WRITE_DONE : WRITE_FAILED;
        }
        Journal journal;
        if (!journal.commit(folder, journal_name(), *storage_, steps)) return WRITE_FAILED;
        // Decided: a failure from here on is met by writing it all again, now or later.
        if (apply_steps(*storage_, steps) || apply_steps(*storage_, steps)) {
            journal.remove();
            return WRITE_DONE;
        }
        unfinished_media().insert(path_);
        return WRITE_DECIDED;
    }

    static bool same_status(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    bool unchanged(const struct stat& st) const { return same_status(st, seen_); }

    bool ready() override {
        return with_volume([](FatVolume&) { return true; }, false, false, false);
    }
    bool list(const DirPath& dir, std::vector<DirEntry>& out) override {
        return with_volume(
            [&](FatVolume& v) {
                // The root is asked for several times per diskette (files, label, label
                // file); while the volume is kept, so is its root's listing.
                if (!dir.empty()) return v.list(dir, out);
                if (!root_listed_) root_listed_ = v.list(dir, root_);
                if (root_listed_) out = root_;
                return root_listed_;
            },
            false, false, false);
    }
    bool space(DiskSpace& out) override {
        return with_volume(
            [&](FatVolume& v) {
                out = v.space();
                return true;
            },
            false, false, false);
    }
    bool read_file(const DirPath& dir, const std::string& name, std::string& data) override {
        return with_volume([&](FatVolume& v) { return v.read_file(dir, name, data); }, false);
    }
    WriteOutcome write_files(const std::vector<FileWrite>& files) override {
        return with_volume(
            [&](FatVolume& v) {
                held_->hold();
                bool planned = v.write_files(files, dos_stamp_now());
                std::vector<MediumStep> steps = held_->release();
                return planned ? put_on_medium(steps, v.wrote_in_place()) : WRITE_FAILED;
            },
            WRITE_FAILED, true);
    }
    void recover() override {
        const std::string me = journal_name();
        finish_journals([&](const std::string& image) { return image == me; }, true);
    }
    bool create_label(const std::array<char, 11>& label) override {
        return with_volume([&](FatVolume& v) { return v.create_label(label, dos_stamp_now()); }, false, true);
    }
    int rename(const DirPath& dir, const std::array<char, 11>& pattern, const std::array<char, 11>& new_name,
               bool volume) override {
        return with_volume([&](FatVolume& v) { return v.rename(dir, pattern, new_name, volume); }, -1, true);
    }

private:
    std::string path_;
    std::unique_ptr<FileStorage> opened_;   // until the first mount
    std::unique_ptr<FileStorage> storage_;
    std::unique_ptr<HeldWrites> held_;    // over storage_: a write is planned against it
    std::unique_ptr<FatVolume> volume_;   // mounted from held_, kept while the file is unchanged
    struct stat seen_ {};
    std::vector<DirEntry> root_;
    bool root_listed_ = false;
    uint64_t opened_waits_;   // waits_so_far() when opened_ was opened
    bool holding_ = false;
    bool looked_ = false;     // volume_ is the file the path named at looked_waits_
    uint64_t looked_waits_ = 0;
};

bool image_name(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return archive_name(name);
    std::string ext = upper(name.substr(dot + 1));
    return ext == "IMG" || ext == "IMA" || ext == "DSK" || ext == "VFD" || ext == "FLP" || ext == "IMD" ||
           ext == "TD0" || ext == "CQM" || ext == "QM" || archive_name(name);
}

// A diskette whose sectors are read whole into memory: an image in another format than
// raw, or one inside an archive. It is read-only, as a write-protected diskette is; an
// image file that changes is read again.
class SectorsDrive final : public Drive {
public:
    using Loader = std::function<std::optional<std::vector<uint8_t>>()>;
    SectorsDrive(Loader load, std::string watched) : load_(std::move(load)), watched_(std::move(watched)) {}

    FatVolume* volume() {
        // Held, the file is looked at once after each wait.
        if (loaded_ && looked_ && looked_waits_ == waits_so_far()) return volume_.get();
        looked_ = holding_;
        looked_waits_ = waits_so_far();
        struct stat st {};
        bool changed = !watched_.empty() && (::stat(watched_.c_str(), &st) != 0 || st.st_mtim.tv_sec != seen_.tv_sec ||
                                             st.st_mtim.tv_nsec != seen_.tv_nsec || st.st_size != seen_size_);
        if (loaded_ && !changed) return volume_.get();
        loaded_ = true;
        seen_ = st.st_mtim;
        seen_size_ = st.st_size;
        volume_.reset();
        storage_.reset();
        auto sectors = load_();
        if (!sectors) return nullptr;
        storage_ = std::make_unique<MemoryStorage>(std::move(*sectors));
        volume_ = FatVolume::mount(*storage_);
        return volume_.get();
    }

    bool ready() override { return volume() != nullptr; }
    bool list(const DirPath& dir, std::vector<DirEntry>& out) override {
        FatVolume* v = volume();
        return v && v->list(dir, out);
    }
    bool space(DiskSpace& out) override {
        FatVolume* v = volume();
        if (v) out = v->space();
        return v != nullptr;
    }
    bool read_file(const DirPath& dir, const std::string& name, std::string& data) override {
        FatVolume* v = volume();
        return v && v->read_file(dir, name, data);
    }
    WriteOutcome write_files(const std::vector<FileWrite>&) override { return WRITE_FAILED; }
    bool create_label(const std::array<char, 11>&) override { return false; }
    int rename(const DirPath&, const std::array<char, 11>&, const std::array<char, 11>&, bool) override { return -1; }
    void hold_medium(bool on) override {
        holding_ = on;
        looked_ = false;
    }

private:
    Loader load_;
    std::string watched_;
    bool loaded_ = false;
    bool holding_ = false;
    bool looked_ = false;         // held, and the file looked at when waits_so_far() was looked_waits_
    uint64_t looked_waits_ = 0;
    timespec seen_{};
    off_t seen_size_ = -1;
    std::unique_ptr<MemoryStorage> storage_;
    std::unique_ptr<FatVolume> volume_;
};

// An image read once, as it is when the drive is made, for a run that reads each diskette
// of a shelf once and writes to none: one open, the sectors the FAT reader needs, and no
// look at the file again. Writes fail.
class SnapshotDrive final : public Drive {
public:

    explicit SnapshotDrive(const std::string& path) {
        auto file = std::make_unique<FileStorage>(path, true);
        if (!file->is_open()) return;
        file->keep_head(DISKETTE_SYSTEM_AREA);
        std::vector<uint8_t> head(16);
        head.resize(file->read(0, head.data(), head.size()) ? head.size() : 0);
        std::string type = foreign_image_type(head);
        if (type.empty()) {
            storage_ = std::move(file);
        } else {
            file.reset();
            auto sectors = read_foreign_image(path, type);
            if (sectors) storage_ = std::make_unique<MemoryStorage>(std::move(*sectors));
        }
        if (storage_) volume_ = FatVolume::mount(*storage_, true);
    }

    bool ready() override { return volume_ != nullptr; }
    bool list(const DirPath& dir, std::vector<DirEntry>& out) override {
        if (!volume_) return false;
        if (!dir.empty()) return volume_->list(dir, out);
        if (!root_listed_) root_listed_ = volume_->list(dir, root_);
        if (root_listed_) out = root_;
        return root_listed_;
    }
    bool space(DiskSpace& out) override {
        if (volume_) out = volume_->space();
        return volume_ != nullptr;
    }
    bool read_file(const DirPath& dir, const std::string& name, std::string& data) override {
        return volume_ && volume_->read_file(dir, name, data);
    }
    WriteOutcome write_files(const std::vector<FileWrite>&) override { return WRITE_FAILED; }
    bool create_label(const std::array<char, 11>&) override { return false; }
    int rename(const DirPath&, const std::array<char, 11>&, const std::array<char, 11>&, bool) override { return -1; }

private:
    std::unique_ptr<BlockStorage> storage_;
    std::unique_ptr<FatVolume> volume_;
    std::vector<DirEntry> root_;
    bool root_listed_ = false;
};

// The drive of an image file: gemb's own for raw sectors, through libdsk for the formats
// it reads.
std::unique_ptr<Drive> image_file_drive(const std::string& path) {
    // An image file is opened once: the read that tells its kind brings its system area
    // too, and a raw image's drive mounts from it.
    auto file = std::make_unique<FileStorage>(path);
    if (file->is_open() && S_ISREG(file->opened_status().st_mode) && file->size() >= 16) {
        file->keep_head(DISKETTE_SYSTEM_AREA);
        std::vector<uint8_t> head(16);
        if (file->read(0, head.data(), head.size()) && foreign_image_type(head).empty())
            return std::make_unique<ImageDrive>(path, std::move(file));
    }
    file.reset();
    std::string type = foreign_image_type_of_file(path);
    if (type.empty()) return std::make_unique<ImageDrive>(path);
    return std::make_unique<SectorsDrive>([path, type] { return read_foreign_image(path, type); }, path);
}

// The sectors of member `index` of an archive, when it is a diskette image.
std::optional<std::vector<uint8_t>> archive_member_sectors(const std::string& path, size_t index) {
    std::optional<std::vector<uint8_t>> out;
    size_t at = 0;
    for_each_archive_member(path, [&](const ArchiveMember& m) {
        if (at++ < index) return true;
        out = member_sectors(m);
        return false;
    });
    return out;
}

// The regular files of a host directory in name order, dot files left out.
std::vector<std::string> host_files(const std::string& dir, bool with_dirs = false) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        // The folder says what most entries are; a link, or a file system that does not
        // say, is asked.
        bool regular = e->d_type == DT_REG, folder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::stat((dir + "/" + n).c_str(), &st) != 0) continue;
            regular = S_ISREG(st.st_mode);
            folder = S_ISDIR(st.st_mode);
        }
        if (regular || (with_dirs && folder)) names.push_back(n);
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
    // `files`: the folder's files as host_files listed them when its time was `listed_at`;
    // they serve the first look at the shelf if the folder has not changed since.
    ChangerDrive(std::string dir, std::vector<std::string> files, timespec listed_at)
        : dir_(std::move(dir)), listing_(std::move(files)), listed_at_(listed_at), have_listing_(true) {}

    // A diskette on the shelf: an image file, or an image inside an archive.
    struct Slot {
        std::string file;
        size_t member = NOT_A_MEMBER;
    };
    static constexpr size_t NOT_A_MEMBER = SIZE_MAX;

    // The images in name order: the files with a diskette image's extension, or every
    // file when none has one (a changer named as such may hold images of any name). An
    // archive stands for the images inside it, in its order; what else it holds is left
    // on the shelf.
    std::vector<Slot> images(const std::vector<std::string>& files) const {
        std::vector<std::string> named;
        std::copy_if(files.begin(), files.end(), std::back_inserter(named), image_name);
        std::vector<Slot> out;
        for (const std::string& f : named.empty() ? files : named) {
            if (!archive_name(f)) {
                out.push_back({f});
                continue;
            }
            // A damaged archive gives the images before the damage.
            size_t i = 0;
            for_each_archive_member(dir_ + "/" + f, [&](const ArchiveMember& m) {
                auto sectors = member_sectors(m);
                if (sectors) {
                    MemoryStorage storage(std::move(*sectors));
                    if (FatVolume::mount(storage)) out.push_back({f, i});
                }
                i++;
                return true;
            });
        }
        return out;
    }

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
            bool listed = have_listing_ && st.st_mtim.tv_sec == listed_at_.tv_sec &&
                          st.st_mtim.tv_nsec == listed_at_.tv_nsec;
            images_ = images(listed ? listing_ : host_files(dir_));
            have_listing_ = false;
            listing_.clear();
            shelf_time_ = st.st_mtim;
        }
        position_ = position;
        image_.reset();
        if (position_ >= images_.size()) return;
        const Slot& slot = images_[position_];
        const std::string path = dir_ + "/" + slot.file;
        if (slot.member == NOT_A_MEMBER) {
            image_ = image_file_drive(path);
        } else {
            size_t member = slot.member;
            image_ = std::make_unique<SectorsDrive>([path, member] { return archive_member_sectors(path, member); },
                                                    path);
        }
        if (holding_) image_->hold_medium(true);
    }

    bool ready() override { return current().ready(); }
    bool list(const DirPath& dir, std::vector<DirEntry>& out) override { return current().list(dir, out); }
    bool space(DiskSpace& out) override { return current().space(out); }
    bool read_file(const DirPath& dir, const std::string& name, std::string& data) override {
        return current().read_file(dir, name, data);
    }
    WriteOutcome write_files(const std::vector<FileWrite>& files) override { return current().write_files(files); }
    void recover() override {
        const std::string shelf = real_path(dir_);
        finish_journals([&](const std::string& image) { return image.rfind(shelf + "/", 0) == 0; }, true);
    }
    bool create_label(const std::array<char, 11>& label) override { return current().create_label(label); }
    int rename(const DirPath& dir, const std::array<char, 11>& pattern, const std::array<char, 11>& new_name,
               bool volume) override {
        return current().rename(dir, pattern, new_name, volume);
    }
    void hold_medium(bool on) override {
        holding_ = on;
        if (image_) image_->hold_medium(on);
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
    std::vector<Slot> images_;
    timespec shelf_time_{};
    std::vector<std::string> listing_;   // the folder as the drive was made from it
    timespec listed_at_{};
    bool have_listing_ = false;
    bool read_since_change_ = false;
    bool holding_ = false;
    std::unique_ptr<Drive> image_;   // none: the drive is empty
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

// ---------------------------------------------------------------------------------------
// Replacing files on a host folder as one.
//
// A list in the drive's folder names each temporary and the file it replaces before the
// temporary is made; the new contents are written and flushed under those names beside
// the files they replace, and the list is flushed with a last line that says it is
// complete. From then on the replacement is decided, and it is finished by renaming each
// temporary onto its target. A kill at any point leaves either the old files and a list
// that is not complete, whose temporaries the next start removes, or a complete list,
// which the next start carries out.

constexpr char UNFINISHED_PREFIX[] = ".gemb-unfinished-";   // + NAME.EXT + "-XXXXXX"
constexpr char REPLACING_PREFIX[] = ".gemb-replacing-";     // + "XXXXXX": the list of pairs
constexpr char LIST_COMPLETE[] = "complete\n";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// The file a path finally names: a symbolic link is followed to what it points at (which
// need not exist yet), so that writing replaces the link's target and keeps the link.
std::string through_links(std::string path) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::vector<char> buf(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) break;
        std::string to(buf.data(), static_cast<size_t>(n));
        path = to[0] == '/' ? to : parent_of(path) + "/" + to;
    }
    return path;
}

std::string real_path(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return out;
}

// Carries out the complete lists of a folder and, at start, throws away what an
// interrupted replacement left unfinished (later in a run, another gemb may be writing
// it). False when a complete list could not be carried out.
bool recover_folder(const std::string& folder, bool at_start) {
    const std::string dir = real_path(folder);
    if (dir.empty()) return true;
    std::vector<std::string> lists, unfinished;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (starts_with(n, REPLACING_PREFIX)) lists.push_back(n);
            // The earlier form of an unfinished file: ".gemb-" and six letters.
            else if (starts_with(n, UNFINISHED_PREFIX) || (starts_with(n, ".gemb-") && n.size() == 12))
                unfinished.push_back(n);
        }
        ::closedir(d);
    } else {
        return true;
    }
    if (lists.empty() && unfinished.empty()) return true;
    std::sort(lists.begin(), lists.end());
    bool all_finished = true;
    std::vector<std::string> kept;   // temporaries a list that could not be finished still needs
    for (const std::string& name : lists) {
        std::string path = dir + "/" + name;
        std::string text;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            ssize_t got;
            while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
            ::close(fd);
        }
        bool complete = text.size() >= sizeof LIST_COMPLETE - 1 &&
                        text.compare(text.size() - (sizeof LIST_COMPLETE - 1), std::string::npos, LIST_COMPLETE) == 0;
        if (!complete && !at_start) continue;
        std::vector<std::pair<std::string, std::string>> pairs;
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) break;
            std::string row = text.substr(at, nl - at);
            at = nl + 1;
            size_t tab = row.find('\t');
            if (tab != std::string::npos) pairs.emplace_back(row.substr(0, tab), row.substr(tab + 1));
        }
        bool finished = true;
        std::vector<std::string> renamed_in;
        for (const auto& [temp, target] : pairs) {
            struct stat st {};
            if (!starts_with(temp.substr(temp.rfind('/') + 1), UNFINISHED_PREFIX)) continue;
            if (::lstat(temp.c_str(), &st) != 0) continue;   // already in place
            if (complete) {
                if (::rename(temp.c_str(), target.c_str()) != 0) {
                    finished = false;
                    kept.push_back(temp);
                } else if (std::find(renamed_in.begin(), renamed_in.end(), parent_of(target)) == renamed_in.end()) {
                    renamed_in.push_back(parent_of(target));
                }
            } else {
                ::unlink(temp.c_str());
            }
        }
        // The renames are made durable before the list that asked for them goes.
        for (const std::string& d : renamed_in)
            if (!sync_directory(d)) finished = false;
        if (finished) ::unlink(path.c_str());
        else all_finished = false;
    }
    if (!at_start) return all_finished;
    for (const std::string& n : unfinished) {
        std::string path = dir + "/" + n;
        if (std::find(kept.begin(), kept.end(), path) == kept.end()) ::unlink(path.c_str());
    }
    sync_directory(dir);
    return all_finished;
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
            if (part == "..") {
                out += "/..";
                continue;
            }
            std::string n = host_name(out, part, true);
            if (n.empty()) return false;
            out += "/" + n;
        }
        return true;
    }

    std::string host_folder(const DirPath& dir) override {
        std::string host;
        return resolve(dir, host) ? real_path(host) : std::string();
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
        if (!finish_pending() || !resolve(dir, host)) return false;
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

    bool read_file_pieces(const DirPath& dir, const std::string& name,
                          const std::function<bool(const char*, size_t)>& take) override {
        std::string host;
        if (!finish_pending() || !resolve(dir, host)) return false;
        std::string n = host_name(host, name, false);
        if (n.empty()) return false;
        int fd = ::open((host + "/" + n).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::vector<char> buf(1 << 16);
        ssize_t got;
        bool taken = true;
        while (taken && (got = ::read(fd, buf.data(), buf.size())) > 0) taken = take(buf.data(), size_t(got));
        ::close(fd);
        return taken && got == 0;
    }

    WriteOutcome write_files(const std::vector<FileWrite>& files) override {
        if (!finish_pending()) return WRITE_FAILED;
        struct Planned {
            std::string target, dos_name;
            const std::string* data;
            mode_t mode;
        };
        std::vector<Planned> plan;
        for (const FileWrite& f : files) {
            std::string host;
            auto fcb = fcb_form(f.name);
            if (!fcb || !resolve(f.dir, host)) return WRITE_FAILED;
            std::string n = host_name(host, f.name, false);
            mode_t mode = 0;
            if (n.empty()) {
                n = dotted_form(*fcb);
                struct stat st {};
                if (::stat((host + "/" + n).c_str(), &st) == 0) return WRITE_FAILED;   // a directory of that name
                mode_t mask = ::umask(0);
                ::umask(mask);
                mode = 0666 & ~mask;
            } else {
                // A file the user may not write is read-only, as on DOS.
                if (::access((host + "/" + n).c_str(), W_OK) != 0) return WRITE_FAILED;
                struct stat st {};
                mode = ::stat((host + "/" + n).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
            }
            std::string folder = real_path(host);
            if (folder.empty()) return WRITE_FAILED;
            std::string target = through_links(folder + "/" + n);
            if (target.find_first_of("\t\n") != std::string::npos) return WRITE_FAILED;
            plan.push_back({target, dotted_form(*fcb), &f.data, mode});
        }
        if (plan.empty()) return WRITE_DONE;
        const std::string root = real_path(root_);
        if (root.empty() || root.find_first_of("\t\n") != std::string::npos) return WRITE_FAILED;

        // The list names each temporary before it is made, so that a start after a kill
        // finds every one; it is complete only once all of them are written and flushed.
        std::string list = root + "/" + REPLACING_PREFIX + "XXXXXX";
        int list_fd = ::mkostemp(list.data(), O_CLOEXEC | O_APPEND);
        if (list_fd < 0) return WRITE_FAILED;
        std::vector<std::string> temps;
        auto discard = [&] {
            for (const std::string& t : temps) ::unlink(t.c_str());
            if (list_fd >= 0) ::close(list_fd);
            ::unlink(list.c_str());
            return WRITE_FAILED;
        };
        std::vector<std::string> dirs;
        for (const Planned& p : plan) {
            std::string dir = parent_of(p.target);
            if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
            std::string temp = dir + "/" + UNFINISHED_PREFIX + p.dos_name + "-XXXXXX";
            int fd = ::mkostemp(temp.data(), O_CLOEXEC);
            if (fd < 0) return discard();
            temps.push_back(temp);
            bool ok = write_all(list_fd, temp + "\t" + p.target + "\n") && write_all(fd, *p.data) &&
                      ::fchmod(fd, p.mode) == 0 && ::fsync(fd) == 0;
            if (::close(fd) != 0) ok = false;
            if (!ok) return discard();
        }
        for (const std::string& d : dirs)
            if (!sync_directory(d)) return discard();
        if (!write_all(list_fd, LIST_COMPLETE) || ::fsync(list_fd) != 0) return discard();
        int closed = ::close(list_fd);
        list_fd = -1;
        if (closed != 0 || !sync_directory(root)) return discard();

        // Decided: from here on the new files go in place, now or, when that fails twice,
        // before the folder is next used (or at the next start).
        bool renamed = true;
        for (size_t i = 0; i < plan.size() && renamed; i++)
            renamed = ::rename(temps[i].c_str(), plan[i].target.c_str()) == 0;
        if (!renamed && !recover_folder(root_, false)) {
            pending_ = true;
            return WRITE_DECIDED;
        }
        // Until the renames are durable the list stays, so that a crash before then is
        // finished at the next start; one that names only files in place is just removed.
        bool durable = true;
        for (const std::string& d : dirs)
            if (!sync_directory(d)) durable = false;
        if (durable && ::unlink(list.c_str()) == 0) sync_directory(root);
        return WRITE_DONE;
    }

    void recover() override { recover_folder(root_, true); }

    // What a decided replacement of this run left undone is finished first; until it is,
    // the folder's files are neither read nor written.
    bool finish_pending() {
        if (pending_) pending_ = !recover_folder(root_, false);
        return !pending_;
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
    bool pending_ = false;   // a decided replacement of this run is not finished yet
};

struct Drives {
    std::unique_ptr<Drive> default_drive;
    std::map<char, std::unique_ptr<Drive>> lettered;
};

Drives& drives() {
    static Drives d;
    return d;
}

std::unique_ptr<Drive> drive_from_variable(char letter, bool say_how) {
    std::string var = std::string("GEMB_DRIVE_") + letter;
    const char* value = std::getenv(var.c_str());
    if (!value || !*value) return make_absent_drive();
    std::string path = value;
    if (starts_with(path, "changer:")) return make_changer_drive(path.substr(8));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A directory holding only diskette images is a changer; any other is a drive of
        // its own files.
        auto files = host_files(path);
        size_t images = static_cast<size_t>(std::count_if(files.begin(), files.end(), image_name));
        if (images > 0 && images == files.size())
            return std::make_unique<ChangerDrive>(path, std::move(files), st.st_mtim);
        if (images > 0 && say_how) {
            auto other = std::find_if_not(files.begin(), files.end(), image_name);
            std::fprintf(stderr,
                         "gemb: drive %c: %s holds diskette images and other files (%s), so it is taken as a "
                         "folder of files; set %s=changer:%s to use its images as a disk changer\n",
                         letter, path.c_str(), other->c_str(), var.c_str(), path.c_str());
        }
        return make_host_directory_drive(path);
    }
    return make_image_drive(path);
}

}  // namespace

std::unique_ptr<Drive> make_image_drive(const std::string& host_path) { return image_file_drive(host_path); }
std::unique_ptr<Drive> make_image_snapshot_drive(const std::string& host_path) {
    return std::make_unique<SnapshotDrive>(host_path);
}
std::unique_ptr<Drive> make_sectors_drive(std::vector<uint8_t> sectors) {
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(sectors));
    return std::make_unique<SectorsDrive>([shared] { return std::optional<std::vector<uint8_t>>(*shared); }, "");
}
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
    if (!slot) slot = drive_from_variable(letter, false);
    return *slot;
}

void start_drives() {
    Drives& d = drives();
    for (char letter = 'A'; letter <= 'Z'; letter++) {
        auto& slot = d.lettered[letter];
        if (!slot) slot = drive_from_variable(letter, true);
        slot->recover();
    }
    drive(0).recover();
}

void set_drive(char letter, std::unique_ptr<Drive> backend) {
    drives().lettered[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::move(backend);
}

void reset_drives() {
    drives().default_drive.reset();
    drives().lettered.clear();
    unfinished_media().clear();
}

void diskette_change_requested(char letter) { drive(letter).diskette_change_requested(); }

MediumHold::MediumHold(char letter) : letter_(letter) { drive(letter_).hold_medium(true); }
MediumHold::~MediumHold() { drive(letter_).hold_medium(false); }

bool drive_mapped(char letter) {
    if (letter == 0) return true;
    const char* value = std::getenv((std::string("GEMB_DRIVE_") + static_cast<char>(std::toupper(letter))).c_str());
    return value && *value;
}

bool same_dos_file(const std::string& a, const std::string& b) {
    auto pa = split_dos_path(a), pb = split_dos_path(b);
    if (!pa || !pb) return false;
    auto na = fcb_form(pa->name), nb = fcb_form(pb->name);
    if (!na || !nb || *na != *nb) return false;
    if (pa->letter == pb->letter && pa->dir == pb->dir) return true;
    std::string fa = drive(pa->letter).host_folder(pa->dir), fb = drive(pb->letter).host_folder(pb->dir);
    return !fa.empty() && fa == fb;
}

bool read_dos_file(const std::string& path, std::string& data, bool text) {
    auto p = split_dos_path(path);
    if (!p) return false;
    auto fcb = fcb_form(p->name);
    if (!fcb) return false;
    if (!drive(p->letter).read_file(p->dir, dotted_form(*fcb), data)) return false;
    if (text) data = from_crlf(data);
    return true;
}

bool read_dos_file_pieces(const std::string& path, const std::function<bool(const char*, size_t)>& take) {
    auto p = split_dos_path(path);
    if (!p) return false;
    auto fcb = fcb_form(p->name);
    return fcb && drive(p->letter).read_file_pieces(p->dir, dotted_form(*fcb), take);
}

WriteOutcome write_dos_files(const std::vector<DosFileWrite>& files) {
    return write_dos_files(std::vector<DosFileWrite>(files));
}

WriteOutcome write_dos_files(std::vector<DosFileWrite>&& files) {
    std::vector<std::pair<char, std::vector<FileWrite>>> groups;
    for (DosFileWrite& f : files) {
        auto p = split_dos_path(f.path);
        if (!p) return WRITE_FAILED;
        auto fcb = fcb_form(p->name);
        if (!fcb) return WRITE_FAILED;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == p->letter; });
        if (g == groups.end()) {
            groups.emplace_back(p->letter, std::vector<FileWrite>{});
            g = groups.end() - 1;
        }
        g->second.push_back({p->dir, dotted_form(*fcb), f.text ? to_crlf(f.data) : std::move(f.data)});
    }
    WriteOutcome outcome = WRITE_DONE;
    for (const auto& [letter, group] : groups) {
        WriteOutcome one = drive(letter).write_files(group);
        if (one == WRITE_FAILED) return WRITE_FAILED;
        if (one == WRITE_DECIDED) outcome = WRITE_DECIDED;
    }
    return outcome;
}

}  // namespace pc
