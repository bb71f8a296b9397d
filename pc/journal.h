// Writes to a diskette image or device that a kill or a power cut cannot leave half made.
//
// A write is first made against held writes (nothing reaches the medium), then written
// whole to a journal on the host, in the user's state folder, and flushed: from then on it
// is decided. Then the medium gets the same writes in the same order, with the same
// flushes, and the journal goes. A journal that is still there at the next start (or
// before the drive is read again) is carried out anew; writing the same bytes twice does
// no harm. A journal is carried out only on the medium it names, and only while every
// piece of that medium it would write still holds what it held before, or what the
// journal writes there: a medium that has changed since is left alone.
#pragma once

#include "pc/fat_image.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

// One step of a write to a medium: bytes at an offset, or a flush of everything before it.
struct MediumStep {
    bool flush = false;
    uint64_t offset = 0;
    std::string bytes;
    std::vector<uint64_t> old_hashes;   // of each 512-byte piece, as the medium held it before
};

// A medium whose writes are held back and recorded while `holding`, so that a journal can
// take them before the medium does; reads see what was recorded.
class HeldWrites final : public BlockStorage {
public:
    explicit HeldWrites(BlockStorage& medium) : medium_(medium) {}
    uint64_t size() const override { return medium_.size(); }
    bool read(uint64_t offset, void* out, size_t count) override;
    bool write(uint64_t offset, const void* data, size_t count) override;
    bool flush() override;
    void hold() {
        holding_ = true;
        steps_.clear();
    }
    // The recorded steps; writes go straight to the medium again.
    std::vector<MediumStep> release();

private:
    BlockStorage& medium_;
    bool holding_ = false;
    std::vector<MediumStep> steps_;
};

// Gives the steps to the medium in order, flushing where they say and at the end.
bool apply_steps(BlockStorage& medium, const std::vector<MediumStep>& steps);

// Where the journals are kept: $XDG_STATE_HOME/gemb, else ~/.local/state/gemb, made when
// missing (for the user alone) if `make`. Empty when there is none that can be written.
std::string state_folder(bool make = true);

// Writes the whole of `data` to `fd`, through interrupted and short writes.
bool write_all(int fd, const std::string& data);

// A journal being written or kept; it is unlocked and closed when the object goes, and
// stays on the host until remove().
class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Writes the steps meant for `medium` (the image or device at the host path `image`)
    // to a new journal in `folder` and makes it durable. False when any part of that
    // fails; nothing is then left behind.
    bool commit(const std::string& folder, const std::string& image, BlockStorage& medium,
                const std::vector<MediumStep>& steps);
    // Once the medium holds everything.
    void remove();

private:
    std::string path_, folder_;
    int fd_ = -1;
};

// Carries out the journals kept for the media whose host paths `mine` accepts (paths as
// realpath gives them), and removes those that were never decided. `say` tells on stderr
// what was done and what was left. False when a medium that a journal fits could not be
// given all of it, durably: its files are then not to be read.
bool finish_journals(const std::function<bool(const std::string&)>& mine, bool say);

}  // namespace pc
