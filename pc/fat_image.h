// A FAT12 or FAT16 file system on a diskette image, a block device or the first partition
// of a hard-disk image. Anything damaged reads as far as it is sound and never makes the
// reader loop or step outside the medium; what cannot be trusted at all does not mount.
#pragma once

#include "pc/drive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pc {

// The bytes of a medium. Reads and writes outside it fail.
class BlockStorage {
public:
    virtual ~BlockStorage() = default;
    virtual uint64_t size() const = 0;
    virtual bool read(uint64_t offset, void* out, size_t count) = 0;
    virtual bool write(uint64_t offset, const void* data, size_t count) = 0;
    // Makes what was written so far durable before anything after it (a power cut then
    // keeps the order in which the parts of a write were made).
    virtual bool flush() { return true; }
};

class MemoryStorage final : public BlockStorage {
public:
    explicit MemoryStorage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* out, size_t count) override;
    bool write(uint64_t offset, const void* data, size_t count) override;
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// An image file or block device, opened for reading and writing when it may be, else
// read-only (writes then fail); `read_only` opens it for reading only at once.
class FileStorage final : public BlockStorage {
public:
    explicit FileStorage(const std::string& host_path, bool read_only = false);
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;
    bool is_open() const { return fd_ >= 0; }
    // The file as it was when opened (fstat).
    const struct stat& opened_status() const { return status_; }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t count) override;
    bool write(uint64_t offset, const void* data, size_t count) override;
    bool flush() override;
    // Reads the first `bytes` of the medium (or all of a smaller one) in one call and
    // answers the reads within them from memory from then on: the boot sector, the FATs
    // and the root directory of a diskette come in one read instead of one each.
    void keep_head(size_t bytes);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    struct stat status_ {};
    // The first bytes of the medium, while nothing is written.
    std::unique_ptr<uint8_t[]> head_;
    size_t head_size_ = 0;
};

// The boot sector, both FATs and the root directory of every standard diskette, up to
// 2.88 MB (34 sectors): what a FileStorage keeps from one read (keep_head) before mounting.
constexpr size_t DISKETTE_SYSTEM_AREA = 20 * 1024;

class FatVolume {
public:
    // nullptr when the medium holds no FAT12/FAT16 file system that can be read. A volume
    // mounted `read_only` reads only the first FAT copy (writes to it fail, as they would
    // to a read-only medium: the copies it would bring in line are not known).
    static std::unique_ptr<FatVolume> mount(BlockStorage& storage, bool read_only = false);

    int fat_bits() const { return fat_bits_; }
    bool list(const DirPath& dir, std::vector<DirEntry>& out);
    DiskSpace space() const;
    bool read_file(const DirPath& dir, const std::string& name, std::string& data);
    bool write_files(const std::vector<FileWrite>& files, DosStamp stamp);
    // Whether the last write_files went over the old files' clusters, there being no room
    // for the new contents beside them.
    bool wrote_in_place() const { return in_place_; }
    bool create_label(const std::array<char, 11>& label, DosStamp stamp);
    int rename(const DirPath& dir, const std::array<char, 11>& pattern, const std::array<char, 11>& new_name,
               bool volume);
    // Makes an empty subdirectory of `parent`.
    bool make_directory(const DirPath& parent, const std::string& name, DosStamp stamp);
    // Sets the read-only, hidden, system and archive bits of a file.
    bool set_attributes(const DirPath& dir, const std::string& name, uint8_t attr);

private:
    struct Region;     // a directory's bytes and where they live on the medium
    struct WriteJob;   // what a write_files has decided so far

    explicit FatVolume(BlockStorage& storage) : storage_(storage) {}
    bool parse_boot(uint64_t base);
    bool load_fat(bool every_copy);
    std::vector<uint32_t> chain(uint32_t start) const;
    uint64_t cluster_offset(uint32_t cluster) const;
    // `to_change`: the region keeps a copy of its bytes as they are on the medium, for
    // writing back only what changes; a region only read needs none.
    bool load_root(Region& region, bool to_change = true);
    bool load_dir(const DirPath& dir, Region& region, bool to_change = true);
    bool store_region(const Region& region);
    bool store_fat(const std::vector<uint16_t>& fat);
    bool allocate(uint32_t count, std::vector<uint32_t>& out, std::vector<uint16_t>& fat) const;
    // As allocate, taking the clusters free in `first_choice` before the others.
    bool allocate_preferring(uint32_t count, std::vector<uint32_t>& out, std::vector<uint16_t>& fat,
                             const std::vector<uint16_t>& first_choice) const;
    bool end_of_chain(uint16_t value) const;
    // Marks the clusters of every file and directory; false when anything on the way is
    // not sound (a chain cut short, looping or shared), so that nothing may be freed.
    bool mark_reachable(std::vector<bool>& used);
    // Frees in `fat` the clusters that are allocated but belong to nothing (what a write
    // cut short leaves), when the whole tree is sound; returns whether it is.
    bool free_lost_clusters(std::vector<uint16_t>& fat);
    bool store_changed(Region& region, bool commit_sectors, const std::vector<size_t>& commit);
    void set_boot_label(const std::array<char, 11>& label);
    // The steps of write_files, in the order in which they reach the medium.
    bool plan_files(const std::vector<FileWrite>& files, WriteJob& job);
    bool choose_slots(WriteJob& job);
    bool allocate_clusters(WriteJob& job);
    bool write_data(const WriteJob& job);
    bool claim_fat(WriteJob& job);
    bool commit_directory(WriteJob& job);
    bool free_old_clusters(WriteJob& job);

    BlockStorage& storage_;
    uint64_t base_ = 0;              // where the file system starts (a partition's offset)
    uint32_t bytes_per_sector_ = 0;
    uint32_t sectors_per_cluster_ = 0;
    uint32_t reserved_sectors_ = 0;
    uint32_t fat_count_ = 0;
    uint32_t root_entries_ = 0;
    uint32_t fat_sectors_ = 0;
    uint64_t total_sectors_ = 0;
    uint32_t cluster_count_ = 0;
    uint64_t root_offset_ = 0;
    uint64_t data_offset_ = 0;
    int fat_bits_ = 0;
    bool boot_label_field_ = false;
    bool in_place_ = false;
    std::vector<uint16_t> fat_;      // entries 0 .. cluster_count_ + 1
    std::vector<uint8_t> fat_raw_;   // the first FAT copy as read, for rewriting it
    std::vector<std::vector<uint8_t>> fat_copies_;   // every copy as it is on the medium
};

}  // namespace pc
