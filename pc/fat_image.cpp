#include "pc/fat_image.h"

#include "pc/dos_names.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

constexpr size_t ENTRY = 32;
constexpr uint8_t LFN_ATTR = 0x0F;
constexpr uint8_t FREE_MARK = 0xE5;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The 11 name bytes of an entry as DOS reports them (05h stands for a leading E5h).
std::array<char, 11> entry_name(const uint8_t* e) {
    std::array<char, 11> n{};
    for (size_t i = 0; i < 11; i++) n[i] = static_cast<char>(e[i]);
    if (e[0] == 0x05) n[0] = static_cast<char>(0xE5);
    return n;
}

void set_entry_name(uint8_t* e, const std::array<char, 11>& n) {
    for (size_t i = 0; i < 11; i++) e[i] = static_cast<uint8_t>(n[i]);
    if (e[0] == FREE_MARK) e[0] = 0x05;
}

bool is_live(const uint8_t* e) { return e[0] != 0 && e[0] != FREE_MARK && (e[11] & 0x3F) != LFN_ATTR; }

}  // namespace

bool MemoryStorage::read(uint64_t offset, void* out, size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, count);
    return true;
}

bool MemoryStorage::write(uint64_t offset, const void* data, size_t count) {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(bytes_.data() + offset, data, count);
    return true;
}

FileStorage::FileStorage(const std::string& host_path, bool read_only) {
    if (!read_only) fd_ = ::open(host_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) fd_ = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat& st = status_;
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (S_ISREG(st.st_mode)) {
        size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        return;
    }
    // A block device tells its size only by seeking to its end.
    off_t end = ::lseek(fd_, 0, SEEK_END);
    size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
}

void FileStorage::keep_head(size_t bytes) {
    head_.reset();
    head_size_ = 0;
    const auto n = static_cast<size_t>(std::min<uint64_t>(bytes, size_));
    // Not cleared first: the read fills it, or it is dropped.
    auto head = std::make_unique_for_overwrite<uint8_t[]>(n);
    if (n == 0 || !read(0, head.get(), n)) return;
    head_ = std::move(head);
    head_size_ = n;
}

FileStorage::~FileStorage() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileStorage::read(uint64_t offset, void* out, size_t count) {
    if (fd_ < 0 || offset > size_ || count > size_ - offset) return false;
    if (offset + count <= head_size_) {
        std::memcpy(out, head_.get() + offset, count);
        return true;
    }
    auto* p = static_cast<char*>(out);
    while (count > 0) {
        ssize_t n = ::pread(fd_, p, count, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool FileStorage::write(uint64_t offset, const void* data, size_t count) {
    if (fd_ < 0 || offset > size_ || count > size_ - offset) return false;
    head_.reset();
    head_size_ = 0;
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::pwrite(fd_, p, count, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool FileStorage::flush() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

// A directory as loaded: the root's fixed area, or the clusters of a subdirectory.
struct FatVolume::Region {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> clusters;   // empty for the root
    bool root = true;
    std::vector<uint8_t> loaded;      // the bytes as they are on the medium
};

std::unique_ptr<FatVolume> FatVolume::mount(BlockStorage& storage, bool read_only) {
    std::unique_ptr<FatVolume> v(new FatVolume(storage));
    if (!v->parse_boot(0)) {
        // A hard-disk image: its first partition, when that is FAT12 or FAT16.
        uint8_t mbr[512];
        if (!storage.read(0, mbr, sizeof mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA) return nullptr;
        const uint8_t* first = nullptr;
        for (int i = 0; i < 4 && !first; i++)
            if (mbr[446 + 16 * i + 4] != 0) first = mbr + 446 + 16 * i;
        if (!first) return nullptr;
        uint8_t type = first[4];
        uint32_t start = u32(first + 8);
        if (!(type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E) || start == 0) return nullptr;
        v.reset(new FatVolume(storage));
        if (!v->parse_boot(uint64_t(start) * 512)) return nullptr;
    }
    if (!v->load_fat(!read_only)) return nullptr;
    return v;
}

bool FatVolume::parse_boot(uint64_t base) {
    uint8_t b[512];
    if (!storage_.read(base, b, sizeof b)) return false;
    base_ = base;
    bytes_per_sector_ = u16(b + 11);
    sectors_per_cluster_ = b[13];
    reserved_sectors_ = u16(b + 14);
    fat_count_ = b[16];
    root_entries_ = u16(b + 17);
    total_sectors_ = u16(b + 19);
    if (total_sectors_ == 0) total_sectors_ = u32(b + 32);
    fat_sectors_ = u16(b + 22);
    if (bytes_per_sector_ < 512 || bytes_per_sector_ > 4096 || !power_of_two(bytes_per_sector_)) return false;
    if (!power_of_two(sectors_per_cluster_) || sectors_per_cluster_ > 128) return false;
    if (reserved_sectors_ == 0 || fat_count_ == 0 || fat_count_ > 4 || root_entries_ == 0 || fat_sectors_ == 0)
        return false;
    // A root directory that ends inside a sector is refused, as fsck.fat refuses it: mtools
    // would see no root at all, and the rest of that sector belongs to nothing.
    if (uint64_t(root_entries_) * ENTRY % bytes_per_sector_ != 0) return false;
    uint64_t root_sectors = uint64_t(root_entries_) * ENTRY / bytes_per_sector_;
    uint64_t first_data = reserved_sectors_ + uint64_t(fat_count_) * fat_sectors_ + root_sectors;
    if (total_sectors_ <= first_data) return false;
    uint64_t clusters = (total_sectors_ - first_data) / sectors_per_cluster_;
    if (clusters == 0 || clusters >= 65525) return false;   // FAT32 is not a diskette's
    cluster_count_ = static_cast<uint32_t>(clusters);
    fat_bits_ = clusters < 4085 ? 12 : 16;
    // The FAT must have an entry for every cluster.
    if (uint64_t(fat_sectors_) * bytes_per_sector_ * 8 < (clusters + 2) * uint64_t(fat_bits_)) return false;
    root_offset_ = base + (reserved_sectors_ + uint64_t(fat_count_) * fat_sectors_) * bytes_per_sector_;
    data_offset_ = base + first_data * bytes_per_sector_;
    // Every sector the boot sector claims must be on the medium: one that claims more than
    // the image holds is not the image's own geometry.
    if (base + total_sectors_ * bytes_per_sector_ > storage_.size()) return false;
    boot_label_field_ = b[38] == 0x29;
    return true;
}

bool FatVolume::load_fat(bool every_copy) {
    std::vector<uint8_t> raw(size_t(fat_sectors_) * bytes_per_sector_);
    if (!storage_.read(base_ + uint64_t(reserved_sectors_) * bytes_per_sector_, raw.data(), raw.size())) return false;
    fat_.resize(size_t(cluster_count_) + 2);
    for (size_t n = 0; n < fat_.size(); n++) {
        if (fat_bits_ == 12) {
            size_t off = n * 3 / 2;
            uint16_t v = u16(raw.data() + off);
            fat_[n] = (n & 1) ? static_cast<uint16_t>(v >> 4) : static_cast<uint16_t>(v & 0xFFF);
        } else {
            fat_[n] = u16(raw.data() + 2 * n);
        }
    }
    // The other copies as they are, so that a write brings any that differ back in line;
    // one that is not read is taken for one that differs.
    fat_copies_.assign(fat_count_, {});
    for (uint32_t i = 1; every_copy && i < fat_count_; i++) {
        std::vector<uint8_t>& copy = fat_copies_[i];
        copy.resize(raw.size());
        uint64_t at = base_ + (reserved_sectors_ + uint64_t(i) * fat_sectors_) * bytes_per_sector_;
        if (!storage_.read(at, copy.data(), copy.size())) copy.clear();
    }
    if (every_copy) fat_copies_[0] = raw;
    fat_raw_ = std::move(raw);
    return true;
}

std::vector<uint32_t> FatVolume::chain(uint32_t start) const {
    std::vector<uint32_t> out;
    const uint32_t last = cluster_count_ + 1;
    std::vector<bool> seen(size_t(last) + 1, false);
    uint32_t c = start;
    // A chain that loops back or points outside the disk ends where it stops being sound.
    while (c >= 2 && c <= last && !seen[c]) {
        seen[c] = true;
        out.push_back(c);
        c = fat_[c];
    }
    return out;
}

uint64_t FatVolume::cluster_offset(uint32_t cluster) const {
    return data_offset_ + uint64_t(cluster - 2) * sectors_per_cluster_ * bytes_per_sector_;
}

bool FatVolume::load_root(Region& region, bool to_change) {
    region = Region{};
    region.bytes.resize(size_t(root_entries_) * ENTRY);
    if (!storage_.read(root_offset_, region.bytes.data(), region.bytes.size())) return false;
    if (to_change) region.loaded = region.bytes;
    return true;
}

bool FatVolume::load_dir(const DirPath& dir, Region& region, bool to_change) {
    if (!load_root(region, to_change)) return false;
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    for (const std::string& part : dir) {
        auto want = fcb_form(part);
        if (!want) return false;
        uint32_t start = 0;
        bool found = false;
        for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY) {
            const uint8_t* e = region.bytes.data() + off;
            if (e[0] == 0) break;
            if (!is_live(e) || !(e[11] & DOS_DIRECTORY) || (e[11] & DOS_VOLUME)) continue;
            if (entry_name(e) == *want) {
                start = u16(e + 26);
                found = true;
                break;
            }
        }
        if (!found || start < 2) return false;
        Region sub;
        sub.root = false;
        for (uint32_t c : chain(start)) {
            size_t at = sub.bytes.size();
            sub.bytes.resize(at + cluster_bytes);
            if (!storage_.read(cluster_offset(c), sub.bytes.data() + at, cluster_bytes)) {
                sub.bytes.resize(at);
                break;
            }
            sub.clusters.push_back(c);
        }
        if (sub.clusters.empty()) return false;
        if (to_change) sub.loaded = sub.bytes;
        region = std::move(sub);
    }
    return true;
}

bool FatVolume::store_region(const Region& region) {
    if (region.root) return storage_.write(root_offset_, region.bytes.data(), region.bytes.size());
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    for (size_t i = 0; i < region.clusters.size(); i++)
        if (!storage_.write(cluster_offset(region.clusters[i]), region.bytes.data() + i * cluster_bytes, cluster_bytes))
            return false;
    return true;
}

bool FatVolume::store_fat(const std::vector<uint16_t>& fat) {
    std::vector<uint8_t> raw = fat_raw_;
    for (size_t n = 2; n < fat.size(); n++) {
        if (fat_bits_ == 12) {
            size_t off = n * 3 / 2;
            uint16_t v = u16(raw.data() + off);
            if (n & 1)
                v = static_cast<uint16_t>((v & 0x000F) | (fat[n] & 0xFFF) << 4);
            else
                v = static_cast<uint16_t>((v & 0xF000) | (fat[n] & 0xFFF));
            put16(raw.data() + off, v);
        } else {
            put16(raw.data() + 2 * n, fat[n]);
        }
    }
    // Every copy gets the same bytes, as DOS keeps them; only the sectors that differ are
    // written, each in one piece.
    for (uint32_t i = 0; i < fat_count_; i++) {
        uint64_t at = base_ + (reserved_sectors_ + uint64_t(i) * fat_sectors_) * bytes_per_sector_;
        std::vector<uint8_t>& copy = fat_copies_[i];
        for (size_t off = 0; off < raw.size(); off += bytes_per_sector_) {
            if (copy.size() == raw.size() && std::equal(raw.begin() + long(off), raw.begin() + long(off + bytes_per_sector_),
                                                        copy.begin() + long(off)))
                continue;
            if (!storage_.write(at + off, raw.data() + off, bytes_per_sector_)) {
                copy.clear();
                return false;
            }
        }
        copy = raw;
    }
    fat_raw_ = std::move(raw);
    return true;
}

bool FatVolume::allocate(uint32_t count, std::vector<uint32_t>& out, std::vector<uint16_t>& fat) const {
    out.clear();
    for (uint32_t c = 2; c <= cluster_count_ + 1 && out.size() < count; c++)
        if (fat[c] == 0) out.push_back(c);
    if (out.size() < count) {
        out.clear();
        return false;
    }
    const uint16_t end = fat_bits_ == 12 ? 0xFFF : 0xFFFF;
    for (size_t i = 0; i < out.size(); i++) fat[out[i]] = i + 1 < out.size() ? static_cast<uint16_t>(out[i + 1]) : end;
    return true;
}

void FatVolume::set_boot_label(const std::array<char, 11>& label) {
    if (!boot_label_field_) return;
    storage_.write(base_ + 43, label.data(), label.size());
}

bool FatVolume::list(const DirPath& dir, std::vector<DirEntry>& out) {
    Region region;
    if (!load_dir(dir, region, false)) return false;
    out.clear();
    out.reserve(region.bytes.size() / ENTRY);
    for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY) {
        const uint8_t* e = region.bytes.data() + off;
        if (e[0] == 0) break;
        if (!is_live(e) || e[0] == '.') continue;
        DirEntry d;
        d.attr = e[11];
        auto n = entry_name(e);
        for (char& c : n)
            if (c == 0) c = ' ';
        d.name = (d.attr & DOS_VOLUME) ? std::string(n.data(), 11) : dotted_form(n);
        d.time = u16(e + 22);
        d.date = u16(e + 24);
        d.size = u32(e + 28);
        out.push_back(d);
    }
    return true;
}

DiskSpace FatVolume::space() const {
    uint32_t free = 0;
    for (uint32_t c = 2; c <= cluster_count_ + 1; c++)
        if (fat_[c] == 0) free++;
    DiskSpace s;
    s.bytes_per_sector = static_cast<uint16_t>(bytes_per_sector_);
    s.sectors_per_cluster = static_cast<uint16_t>(sectors_per_cluster_);
    s.free_clusters = static_cast<uint16_t>(std::min<uint32_t>(free, 0xFFFF));
    s.total_clusters = static_cast<uint16_t>(std::min<uint32_t>(cluster_count_, 0xFFFF));
    return s;
}

bool FatVolume::read_file(const DirPath& dir, const std::string& name, std::string& data) {
    auto want = fcb_form(name);
    Region region;
    if (!want || !load_dir(dir, region, false)) return false;
    for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY) {
        const uint8_t* e = region.bytes.data() + off;
        if (e[0] == 0) break;
        if (!is_live(e) || (e[11] & (DOS_DIRECTORY | DOS_VOLUME)) || entry_name(e) != *want) continue;
        uint32_t size = u32(e + 28);
        const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
        data.clear();
        std::vector<char> buf(cluster_bytes);
        // A chain that ends, loops or cannot be read before the file's size is a damaged
        // file, not a shorter one.
        for (uint32_t c : chain(u16(e + 26))) {
            if (data.size() >= size) break;
            if (!storage_.read(cluster_offset(c), buf.data(), cluster_bytes)) break;
            data.append(buf.data(), std::min<size_t>(cluster_bytes, size - data.size()));
        }
        if (data.size() < size) {
            data.clear();
            return false;
        }
        return true;
    }
    return false;
}

namespace {

// Takes a free slot of a directory for a new entry; -1 when there is none. Everything
// after an end-of-directory mark is free, so it is cleared when that slot is used.
long take_slot(std::vector<uint8_t>& bytes) {
    for (size_t off = 0; off + ENTRY <= bytes.size(); off += ENTRY) {
        uint8_t first = bytes[off];
        if (first == 0) {
            std::fill(bytes.begin() + static_cast<long>(off), bytes.end(), uint8_t{0});
            return static_cast<long>(off);
        }
        if (first == FREE_MARK) {
            std::fill(bytes.begin() + static_cast<long>(off), bytes.begin() + static_cast<long>(off + ENTRY), uint8_t{0});
            return static_cast<long>(off);
        }
    }
    return -1;
}

void fill_entry(uint8_t* e, const std::array<char, 11>& name, uint8_t attr, DosStamp stamp, uint32_t start,
                uint32_t size) {
    std::memset(e, 0, ENTRY);
    set_entry_name(e, name);
    e[11] = attr;
    put16(e + 22, stamp.time);
    put16(e + 24, stamp.date);
    put16(e + 26, start);
    put32(e + 28, size);
}

}  // namespace

bool FatVolume::end_of_chain(uint16_t value) const { return value >= (fat_bits_ == 12 ? 0xFF8 : 0xFFF8); }

bool FatVolume::allocate_preferring(uint32_t count, std::vector<uint32_t>& out, std::vector<uint16_t>& fat,
                                    const std::vector<uint16_t>& first_choice) const {
    out.clear();
    for (int pass = 0; pass < 2; pass++)
        for (uint32_t c = 2; c <= cluster_count_ + 1 && out.size() < count; c++)
            if (fat[c] == 0 && (first_choice[c] == 0) == (pass == 0) &&
                std::find(out.begin(), out.end(), c) == out.end())
                out.push_back(c);
    if (out.size() < count) {
        out.clear();
        return false;
    }
    std::sort(out.begin(), out.end());
    const uint16_t end = fat_bits_ == 12 ? 0xFFF : 0xFFFF;
    for (size_t i = 0; i < out.size(); i++) fat[out[i]] = i + 1 < out.size() ? static_cast<uint16_t>(out[i + 1]) : end;
    return true;
}

bool FatVolume::mark_reachable(std::vector<bool>& used) {
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    Region root;
    if (!load_root(root)) return false;
    std::vector<std::vector<uint8_t>> pending{std::move(root.bytes)};
    size_t directories = 0;
    while (!pending.empty()) {
        std::vector<uint8_t> bytes = std::move(pending.back());
        pending.pop_back();
        for (size_t off = 0; off + ENTRY <= bytes.size(); off += ENTRY) {
            const uint8_t* e = bytes.data() + off;
            if (e[0] == 0) break;
            if (!is_live(e) || e[0] == '.' || (e[11] & DOS_VOLUME)) continue;
            uint32_t start = u16(e + 26), size = u32(e + 28);
            bool is_dir = (e[11] & DOS_DIRECTORY) != 0;
            if (start == 0) {
                if (is_dir || size > 0) return false;
                continue;
            }
            std::vector<uint32_t> clusters = chain(start);
            if (clusters.empty() || !end_of_chain(fat_[clusters.back()])) return false;
            for (uint32_t c : clusters) {
                if (used[c]) return false;
                used[c] = true;
            }
            if (!is_dir) {
                if (uint64_t(clusters.size()) * cluster_bytes < size) return false;
                continue;
            }
            if (++directories > 65536) return false;
            std::vector<uint8_t> sub(clusters.size() * cluster_bytes);
            for (size_t i = 0; i < clusters.size(); i++)
                if (!storage_.read(cluster_offset(clusters[i]), sub.data() + i * cluster_bytes, cluster_bytes))
                    return false;
            pending.push_back(std::move(sub));
        }
    }
    return true;
}

bool FatVolume::free_lost_clusters(std::vector<uint16_t>& fat) {
    std::vector<bool> used(fat.size(), false);
    if (!mark_reachable(used)) return false;
    // Only links and ends of chains are what a write leaves; bad and reserved marks stay.
    for (uint32_t c = 2; c <= cluster_count_ + 1; c++)
        if (!used[c] && ((fat[c] >= 2 && fat[c] <= cluster_count_ + 1) || end_of_chain(fat[c]))) fat[c] = 0;
    return true;
}

// Writes the sectors of a directory that differ from the medium: those holding the
// `commit` offsets, or all the others.
bool FatVolume::store_changed(Region& region, bool commit_sectors, const std::vector<size_t>& commit) {
    const size_t sector = bytes_per_sector_;
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    for (size_t off = 0; off < region.bytes.size(); off += sector) {
        bool in_commit = std::any_of(commit.begin(), commit.end(), [&](size_t c) { return c / sector == off / sector; });
        if (in_commit != commit_sectors) continue;
        // Only the region's own bytes go out, even where its last sector is not whole.
        const size_t n = std::min(sector, region.bytes.size() - off);
        const auto from = region.bytes.begin() + long(off);
        if (off + n <= region.loaded.size() && std::equal(from, from + long(n), region.loaded.begin() + long(off)))
            continue;
        uint64_t at = region.root ? root_offset_ + off
                                  : cluster_offset(region.clusters[off / cluster_bytes]) + off % cluster_bytes;
        if (!storage_.write(at, region.bytes.data() + off, n)) return false;
        if (region.loaded.size() >= off + n) std::copy(from, from + long(n), region.loaded.begin() + long(off));
    }
    return true;
}

namespace {

// A free slot of a directory for a new entry, preferring the sectors in `near` and then a
// sector with room for `together` entries, so that one sector write can put a group of
// entries in place; -1 when there is none. Free slots after the end-of-directory mark
// are made usable by marking the ones before the chosen slot as deleted.
long pick_slot(std::vector<uint8_t>& bytes, const std::vector<size_t>& near, size_t sector, size_t together) {
    std::vector<size_t> free;
    size_t end = bytes.size();
    for (size_t off = 0; off + ENTRY <= bytes.size(); off += ENTRY) {
        if (off >= end || bytes[off] == 0) {
            end = std::min(end, off);
            free.push_back(off);
        } else if (bytes[off] == FREE_MARK) {
            free.push_back(off);
        }
    }
    if (free.empty()) return -1;
    size_t chosen = free[0];
    auto in_near = std::find_if(free.begin(), free.end(), [&](size_t f) {
        return std::any_of(near.begin(), near.end(), [&](size_t n) { return n / sector == f / sector; });
    });
    if (in_near != free.end()) {
        chosen = *in_near;
    } else {
        for (size_t f : free)
            if (size_t(std::count_if(free.begin(), free.end(), [&](size_t g) { return g / sector == f / sector; })) >=
                together) {
                chosen = f;
                break;
            }
    }
    if (chosen >= end) {
        for (size_t off = end; off < chosen; off += ENTRY) {
            std::fill(bytes.begin() + long(off), bytes.begin() + long(off + ENTRY), uint8_t{0});
            bytes[off] = FREE_MARK;
        }
        std::fill(bytes.begin() + long(chosen), bytes.end(), uint8_t{0});
    } else {
        std::fill(bytes.begin() + long(chosen), bytes.begin() + long(chosen + ENTRY), uint8_t{0});
    }
    return static_cast<long>(chosen);
}

}  // namespace

// What a write of files has decided so far, handed from each step to the next.
struct FatVolume::WriteJob {
    struct Planned {
        std::string dir_key;
        long slot = -1;
        std::array<char, 11> name{};
        uint8_t attr = DOS_ARCHIVE;
        std::vector<uint32_t> old_chain;
        std::vector<uint32_t> clusters;
        const FileWrite* file = nullptr;
        bool existing = false;     // `slot` holds the old entry
        std::vector<long> stale;   // entries of the same name, deleted once the new one is in place
    };
    DosStamp stamp;
    std::map<std::string, Region> regions;
    std::vector<Planned> plan;
    std::vector<uint16_t> fat;   // the FAT as the write leaves it
    // On a damaged disk (chains cut short or shared) nothing is freed or written over: a
    // cluster that seems to be the old file's may be another's as well.
    bool sound = false;
    bool beside = true;   // the new clusters are all outside the old files
    std::map<std::string, std::vector<size_t>> commit;   // per directory, the entries that put the files in place
};

// The new contents go into free clusters first, the FAT then claims them, one write of a
// directory sector puts the new entries in place of the old, and the old clusters are
// freed last. A write cut short at any point leaves either the old files or the new ones;
// at worst clusters that belong to nothing, which the next write frees. When the files do
// not fit beside the old ones, the old clusters are written over, as DOS itself would;
// only the journal that a drive keeps of the write (pc/journal.h) makes that safe.
bool FatVolume::write_files(const std::vector<FileWrite>& files, DosStamp stamp) {
    WriteJob job;
    job.stamp = stamp;
    in_place_ = false;
    // Nothing on the medium changes before write_data: a disk too full fails untouched.
    return plan_files(files, job) && choose_slots(job) && allocate_clusters(job) && write_data(job) &&
           claim_fat(job) && commit_directory(job) && free_old_clusters(job);
}

// Each file's directory, its old entry and chain, and any stale entries of its name.
bool FatVolume::plan_files(const std::vector<FileWrite>& files, WriteJob& job) {
    for (const FileWrite& f : files) {
        auto name = fcb_form(f.name);
        if (!name || f.data.size() > 0xFFFFFFFFu) return false;
        std::string key;
        for (const auto& part : f.dir) key += part + "\\";
        auto it = job.regions.find(key);
        if (it == job.regions.end()) {
            Region r;
            if (!load_dir(f.dir, r)) return false;
            it = job.regions.emplace(key, std::move(r)).first;
        }
        Region& region = it->second;
        for (const WriteJob::Planned& p : job.plan)
            if (p.dir_key == key && p.name == *name) return false;
        WriteJob::Planned p;
        p.dir_key = key;
        p.name = *name;
        p.file = &f;
        for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY) {
            const uint8_t* e = region.bytes.data() + off;
            if (e[0] == 0) break;
            // The volume label's name is not a file's: a file may have the same one.
            if (!is_live(e) || (e[11] & DOS_VOLUME) || entry_name(e) != *name) continue;
            // DOS refuses to overwrite a read-only file.
            if (e[11] & (DOS_DIRECTORY | DOS_READ_ONLY)) return false;
            if (p.slot >= 0) {
                // A later entry of the same name, left by a write cut short: DOS never sees it.
                p.stale.push_back(static_cast<long>(off));
                for (uint32_t c : chain(u16(e + 26)))
                    if (std::find(p.old_chain.begin(), p.old_chain.end(), c) == p.old_chain.end()) p.old_chain.push_back(c);
                continue;
            }
            p.slot = static_cast<long>(off);
            p.existing = true;
            p.attr = static_cast<uint8_t>((e[11] & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM)) | DOS_ARCHIVE);
            p.old_chain = chain(u16(e + 26));
        }
        job.plan.push_back(std::move(p));
    }
    job.fat = fat_;
    job.sound = free_lost_clusters(job.fat);
    return true;
}

// Slots for the new entries, beside the other entries of the group, and all of them in
// one directory sector where they can be.
bool FatVolume::choose_slots(WriteJob& job) {
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    for (WriteJob::Planned& p : job.plan) {
        if (p.slot >= 0) continue;
        Region& region = job.regions[p.dir_key];
        std::vector<size_t> near;
        size_t together = 0;
        for (const WriteJob::Planned& q : job.plan)
            if (q.dir_key == p.dir_key) {
                if (q.slot >= 0) near.push_back(size_t(q.slot));
                else together++;
            }
        long slot = pick_slot(region.bytes, near, bytes_per_sector_, together);
        if (slot < 0) {
            // A subdirectory grows by a cluster; the root has a fixed size.
            if (region.root) return false;
            std::vector<uint32_t> extra;
            if (!allocate(1, extra, job.fat)) return false;
            job.fat[region.clusters.back()] = static_cast<uint16_t>(extra[0]);
            region.clusters.push_back(extra[0]);
            slot = static_cast<long>(region.bytes.size());
            region.bytes.resize(region.bytes.size() + cluster_bytes, 0);
        }
        p.slot = slot;
        fill_entry(region.bytes.data() + slot, p.name, p.attr, job.stamp, 0, 0);   // taken
    }

    // A group whose entries lie in different sectors is put in place by one write all the
    // same: each entry outside the first of those sectors gets a new entry there, which DOS
    // finds before the old one; the old entry is deleted afterwards.
    for (auto& [key, region] : job.regions) {
        const size_t sector = bytes_per_sector_;
        size_t first = SIZE_MAX;
        for (const WriteJob::Planned& p : job.plan)
            if (p.dir_key == key) first = std::min(first, size_t(p.slot) / sector);
        for (WriteJob::Planned& p : job.plan) {
            if (p.dir_key != key || size_t(p.slot) / sector == first) continue;
            long moved = -1;
            size_t live_end = region.bytes.size();
            for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY)
                if (region.bytes[off] == 0) {
                    live_end = off;
                    break;
                }
            for (size_t off = first * sector; off < (first + 1) * sector && off + ENTRY <= region.bytes.size();
                 off += ENTRY)
                if (off >= live_end || region.bytes[off] == FREE_MARK) {
                    moved = static_cast<long>(off);
                    break;
                }
            if (moved < 0) break;   // no room there: the sectors are written one after the other
            if (size_t(moved) >= live_end) {
                for (size_t off = live_end; off < size_t(moved); off += ENTRY) region.bytes[off] = FREE_MARK;
            }
            if (p.existing)
                p.stale.push_back(p.slot);
            else
                region.bytes[size_t(p.slot)] = FREE_MARK;   // a new entry: its first place is given up
            p.existing = false;
            p.slot = moved;
            fill_entry(region.bytes.data() + moved, p.name, p.attr, job.stamp, 0, 0);
        }
    }
    return true;
}

// Clusters for the new contents: beside the old files when there is room, else in their
// place. The new entries are filled in (in memory) with their first clusters and sizes.
bool FatVolume::allocate_clusters(WriteJob& job) {
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    auto clusters_of = [&](const WriteJob::Planned& p) {
        return static_cast<uint32_t>((p.file->data.size() + cluster_bytes - 1) / cluster_bytes);
    };
    const std::vector<uint16_t> before = job.fat;
    for (WriteJob::Planned& p : job.plan)
        if (!allocate(clusters_of(p), p.clusters, job.fat)) {
            job.beside = false;
            break;
        }
    if (!job.beside) {
        if (!job.sound) return false;
        job.fat = before;
        for (const WriteJob::Planned& p : job.plan)
            for (uint32_t c : p.old_chain) job.fat[c] = 0;
        for (WriteJob::Planned& p : job.plan)
            if (!allocate_preferring(clusters_of(p), p.clusters, job.fat, before)) return false;
        in_place_ = true;
    }
    for (const WriteJob::Planned& p : job.plan) {
        Region& region = job.regions[p.dir_key];
        fill_entry(region.bytes.data() + p.slot, p.name, p.attr, job.stamp, p.clusters.empty() ? 0 : p.clusters[0],
                   static_cast<uint32_t>(p.file->data.size()));
        job.commit[p.dir_key].push_back(size_t(p.slot));
    }
    return true;
}

// The new contents into their clusters, made durable before anything points at them.
bool FatVolume::write_data(const WriteJob& job) {
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    std::vector<char> buf(cluster_bytes);
    for (const WriteJob::Planned& p : job.plan) {
        for (size_t i = 0; i < p.clusters.size(); i++) {
            size_t from = i * cluster_bytes;
            size_t n = std::min(cluster_bytes, p.file->data.size() - from);
            std::fill(buf.begin(), buf.end(), 0);
            std::memcpy(buf.data(), p.file->data.data() + from, n);
            if (!storage_.write(cluster_offset(p.clusters[i]), buf.data(), cluster_bytes)) return false;
        }
    }
    return storage_.flush();
}

// The FAT claims the new clusters. A grown subdirectory's new cluster is empty on the
// medium before that, and the sectors that only make room are written before the ones
// that change entries.
bool FatVolume::claim_fat(WriteJob& job) {
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    for (auto& [key, region] : job.regions) {
        if (!region.root && region.loaded.size() < region.bytes.size()) {
            std::vector<uint8_t> empty(cluster_bytes, 0);
            if (!storage_.write(cluster_offset(region.clusters.back()), empty.data(), empty.size())) return false;
            region.loaded.resize(region.bytes.size(), 0);
        }
        if (!store_changed(region, false, job.commit[key])) return false;
    }
    return store_fat(job.fat) && storage_.flush();
}

// One write of a directory sector puts the new entries in place of the old ones.
bool FatVolume::commit_directory(WriteJob& job) {
    for (auto& [key, region] : job.regions)
        if (!store_changed(region, true, job.commit[key])) return false;
    return storage_.flush();
}

// The stale entries go, and then the old clusters (when the new ones were beside them).
bool FatVolume::free_old_clusters(WriteJob& job) {
    for (const WriteJob::Planned& p : job.plan)
        for (long at : p.stale) job.regions[p.dir_key].bytes[size_t(at)] = FREE_MARK;
    for (auto& [key, region] : job.regions)
        if (!store_changed(region, false, {})) return false;
    if (!storage_.flush()) return false;
    if (job.beside && job.sound) {
        for (const WriteJob::Planned& p : job.plan)
            for (uint32_t c : p.old_chain) job.fat[c] = 0;
        if (!store_fat(job.fat) || !storage_.flush()) return false;
    }
    fat_ = std::move(job.fat);
    return true;
}

bool FatVolume::create_label(const std::array<char, 11>& label, DosStamp stamp) {
    Region root;
    if (!load_root(root)) return false;
    for (size_t off = 0; off + ENTRY <= root.bytes.size(); off += ENTRY) {
        const uint8_t* e = root.bytes.data() + off;
        if (e[0] == 0) break;
        if (is_live(e) && (e[11] & DOS_VOLUME)) return false;
    }
    long slot = take_slot(root.bytes);
    if (slot < 0) return false;
    fill_entry(root.bytes.data() + slot, label, DOS_VOLUME | DOS_ARCHIVE, stamp, 0, 0);
    if (!store_region(root)) return false;
    set_boot_label(label);
    return true;
}

int FatVolume::rename(const DirPath& dir, const std::array<char, 11>& pattern, const std::array<char, 11>& new_name,
                      bool volume) {
    Region region;
    if (!load_dir(dir, region)) return -1;
    int count = 0;
    std::array<char, 11> last_label{};
    for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY) {
        uint8_t* e = region.bytes.data() + off;
        if (e[0] == 0) break;
        if (!is_live(e) || e[0] == '.') continue;
        bool is_volume = (e[11] & DOS_VOLUME) != 0;
        if (is_volume != volume) continue;
        if (!volume && (e[11] & (DOS_DIRECTORY | DOS_HIDDEN | DOS_SYSTEM))) continue;
        auto old = entry_name(e);
        if (!fcb_match(pattern, old)) continue;
        auto renamed = old;
        for (size_t i = 0; i < 11; i++)
            if (new_name[i] != '?') renamed[i] = new_name[i];
        if (!volume) {
            for (size_t o = 0; o + ENTRY <= region.bytes.size(); o += ENTRY) {
                const uint8_t* other = region.bytes.data() + o;
                if (other[0] == 0) break;
                if (o != off && is_live(other) && !(other[11] & DOS_VOLUME) && entry_name(other) == renamed) return -1;
            }
        }
        set_entry_name(e, renamed);
        // A long name left in front of the entry would no longer belong to it.
        for (size_t o = off; o >= ENTRY; o -= ENTRY) {
            uint8_t* prev = region.bytes.data() + o - ENTRY;
            if (prev[0] == FREE_MARK || (prev[11] & 0x3F) != LFN_ATTR) break;
            prev[0] = FREE_MARK;
        }
        last_label = renamed;
        count++;
    }
    if (count == 0) return 0;
    if (!store_region(region)) return -1;
    if (volume) set_boot_label(last_label);
    return count;
}

bool FatVolume::make_directory(const DirPath& parent, const std::string& name, DosStamp stamp) {
    auto form = fcb_form(name);
    Region region;
    if (!form || !load_dir(parent, region)) return false;
    for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY) {
        const uint8_t* e = region.bytes.data() + off;
        if (e[0] == 0) break;
        if (is_live(e) && !(e[11] & DOS_VOLUME) && entry_name(e) == *form) return false;
    }
    std::vector<uint16_t> fat = fat_;
    std::vector<uint32_t> cluster;
    if (!allocate(1, cluster, fat)) return false;
    long slot = take_slot(region.bytes);
    if (slot < 0) return false;
    const size_t cluster_bytes = size_t(sectors_per_cluster_) * bytes_per_sector_;
    std::vector<uint8_t> fresh(cluster_bytes, 0);
    std::array<char, 11> dot, dotdot;
    dot.fill(' ');
    dotdot.fill(' ');
    dot[0] = dotdot[0] = dotdot[1] = '.';
    fill_entry(fresh.data(), dot, DOS_DIRECTORY, stamp, cluster[0], 0);
    fill_entry(fresh.data() + ENTRY, dotdot, DOS_DIRECTORY, stamp, region.root ? 0 : region.clusters[0], 0);
    fill_entry(region.bytes.data() + slot, *form, DOS_DIRECTORY, stamp, cluster[0], 0);
    if (!storage_.write(cluster_offset(cluster[0]), fresh.data(), fresh.size()) || !store_fat(fat) ||
        !store_region(region))
        return false;
    fat_ = std::move(fat);
    return true;
}

bool FatVolume::set_attributes(const DirPath& dir, const std::string& name, uint8_t attr) {
    auto form = fcb_form(name);
    Region region;
    if (!form || !load_dir(dir, region)) return false;
    for (size_t off = 0; off + ENTRY <= region.bytes.size(); off += ENTRY) {
        uint8_t* e = region.bytes.data() + off;
        if (e[0] == 0) break;
        if (!is_live(e) || (e[11] & (DOS_VOLUME | DOS_DIRECTORY)) || entry_name(e) != *form) continue;
        e[11] = static_cast<uint8_t>(attr & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM | DOS_ARCHIVE));
        return store_region(region);
    }
    return false;
}

}  // namespace pc
