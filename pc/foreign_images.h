// Diskette images in formats other than raw sectors (ImageDisk, TeleDisk, CopyQM and the
// others libdsk reads) and images inside archives (zip, 7z, tar, gz, through
// libarchive): each is read whole into memory as the raw sectors gemb's FAT reader
// reads. Nothing is ever written back to them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pc {

// The libdsk driver for an image whose first bytes are those of a format it reads and a
// raw FAT image never begins with; empty for anything else.
std::string foreign_image_type(const std::vector<uint8_t>& head);
std::string foreign_image_type_of_file(const std::string& host_path);

// The sectors of such an image in logical order (cylinder, head, sector), or nullopt when
// libdsk cannot read all of it.
std::optional<std::vector<uint8_t>> read_foreign_image(const std::string& host_path, const std::string& type);
std::optional<std::vector<uint8_t>> read_foreign_image(const std::vector<uint8_t>& bytes, const std::string& type);

// Whether a file name is that of an archive gemb looks into.
bool archive_name(const std::string& name);

struct ArchiveMember {
    std::string name;
    std::vector<uint8_t> bytes;   // empty when the member is too large to be a diskette
};
// Hands the regular files of an archive to `take` in their order, each read into memory
// in its turn (one at a time), until `take` answers false. False when the archive cannot
// be read to its end (or to where `take` stopped).
bool for_each_archive_member(const std::string& host_path, const std::function<bool(const ArchiveMember&)>& take);

// The raw sectors of a member (as it is, or through libdsk), nullopt when it is no image.
std::optional<std::vector<uint8_t>> member_sectors(const ArchiveMember& member);

}  // namespace pc
