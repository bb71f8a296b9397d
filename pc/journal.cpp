/*
 * Turns held writes into a list of steps, stores that list in a checksummed file, and replays it
 * when an earlier run was interrupted. HeldWrites records each step with hashes of the bytes it
 * replaces; Journal::commit() saves the steps with the medium's identity, apply_steps() carries
 * them out, and Journal::remove() deletes the file. That order matters: the file must be durable
 * before the first step reaches the medium, and must outlive the last flush. finish_journals()
 * goes the other way, parsing each file left behind and comparing the medium's pieces with the
 * stored hashes before it writes. A lock on the open file separates a journal still in use from an
 * abandoned one.
 */
#include "pc/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

constexpr size_t PIECE = 512;   // the smallest part of a medium that a power cut writes whole
// MAGIC, TRAILER and the hash are part of the stored format: a journal that does not match them
// fails parse(), and finish_journals() then deletes it as undecided.
constexpr char MAGIC[] = "GEMBJRN1";
constexpr char TRAILER[] = "GEMBEND1";
constexpr char JOURNAL_PREFIX[] = "journal-";

// 64-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^64. It
// serves for the piece hashes, the first sector and the checksum of the whole journal.
uint64_t fnv(const void* data, size_t count, uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < count; i++) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The last piece may be short: 1200 bytes give three hashes, over 512, 512 and 176 bytes. parse()
// works out the same number from the length, so the two must agree.
std::vector<uint64_t> piece_hashes(const std::string& bytes) {
    std::vector<uint64_t> out;
    for (size_t at = 0; at < bytes.size(); at += PIECE)
        out.push_back(fnv(bytes.data() + at, std::min(PIECE, bytes.size() - at)));
    return out;
}

// Lowest byte first whatever the host's byte order, so 0x0201 is stored as 01 02 and six zero
// bytes.
void put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; i++) out += static_cast<char>(v >> (8 * i));
}

// A cursor over the journal's text that never moves past its end. Once a read fails, ok stays
// false, so a caller may do several reads and test it afterwards.
struct Reader {
    const std::string& text;
    size_t at = 0;
    bool ok = true;
    uint64_t u64() {
        if (text.size() - at < 8) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) v |= uint64_t(static_cast<unsigned char>(text[at + size_t(i)])) << (8 * i);
        at += 8;
        return v;
    }
    std::string bytes(uint64_t count) {
        // Comparing with what is left, rather than adding count to at, keeps a huge stored count
        // from overflowing.
        if (!ok || text.size() - at < count) {
            ok = false;
            return {};
        }
        std::string s = text.substr(at, size_t(count));
        at += size_t(count);
        return s;
    }
};

// What identifies a medium: its size and its first sector (on a diskette the boot sector,
// with the volume's serial number).
struct Identity {
    uint64_t size = 0;
    uint64_t first_sector = 0;
};

bool identify(BlockStorage& medium, Identity& out) {
    char sector[PIECE];
    if (!medium.read(0, sector, sizeof sector)) return false;
    out.size = medium.size();
    out.first_sector = fnv(sector, sizeof sector);
    return true;
}

// Layout: magic, path length and path, medium size, first-sector hash, step count, the steps,
// trailer, checksum. A step is its flush flag, offset, length, old hashes and bytes. parse() reads
// the fields in this same order, so a change here needs the same change there.
std::string serialize(const std::string& image, const Identity& id, const std::vector<MediumStep>& steps) {
    std::string out(MAGIC, sizeof MAGIC - 1);
    put64(out, image.size());
    out += image;
    put64(out, id.size);
    put64(out, id.first_sector);
    put64(out, steps.size());
    for (const MediumStep& s : steps) {
        put64(out, s.flush ? 1 : 0);
        put64(out, s.offset);
        put64(out, s.bytes.size());
        for (uint64_t h : s.old_hashes) put64(out, h);
        out += s.bytes;
    }
    out.append(TRAILER, sizeof TRAILER - 1);
    // The checksum is computed before its own eight bytes are appended, and so covers everything
    // up to and including the trailer.
    put64(out, fnv(out.data(), out.size()));
    return out;
}

struct Kept {
    std::string image;
    Identity id;
    std::vector<MediumStep> steps;
};

// False for a journal that was not written to its end: it was never decided.
bool parse(const std::string& text, Kept& out) {
    // Trailer and checksum take 8 + 8 = 16 bytes; with the 8 bytes of magic, anything under 24
    // bytes is refused before the offsets below are worked out.
    const size_t tail = sizeof TRAILER - 1 + 8;
    if (text.size() < sizeof MAGIC - 1 + tail || text.compare(0, sizeof MAGIC - 1, MAGIC) != 0) return false;
    if (text.compare(text.size() - tail, sizeof TRAILER - 1, TRAILER) != 0) return false;
    Reader sum{text, text.size() - 8};
    if (sum.u64() != fnv(text.data(), text.size() - 8)) return false;
    Reader r{text, sizeof MAGIC - 1};
    out.image = r.bytes(r.u64());
    out.id.size = r.u64();
    out.id.first_sector = r.u64();
    uint64_t count = r.u64();
    for (uint64_t i = 0; r.ok && i < count; i++) {
        MediumStep s;
        s.flush = r.u64() != 0;
        s.offset = r.u64();
        uint64_t length = r.u64();
        // A length beyond the whole text cannot be right, and refusing it here keeps the rounding
        // up to pieces below from overflowing.
        if (length > text.size()) return false;
        for (uint64_t p = 0; r.ok && p < (length + PIECE - 1) / PIECE; p++) s.old_hashes.push_back(r.u64());
        s.bytes = r.bytes(length);
        out.steps.push_back(std::move(s));
    }
    // The steps must end exactly where the trailer begins; bytes left over make the journal
    // invalid.
    return r.ok && r.at == text.size() - tail;
}

// A file's own fsync does not make its directory entry durable, so the folder is synced after a
// journal is created or deleted.
bool sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Tries the folder itself first and makes the parents only on ENOENT, from the top down. EEXIST
// counts as success, also when another process made the folder in between; it may be a plain file
// too, which state_folder() rules out with its stat.
bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || !make_folder(path.substr(0, slash))) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class MediumState { WHOLE, UNFINISHED, CHANGED };

// Whether the medium already holds what the journal writes, holds in every piece either
// what it held before or something the journal writes there, or has changed otherwise.
MediumState medium_state(BlockStorage& medium, const Kept& k) {
    struct Piece {
        // Hashes the piece may have now: the one from before the journal, then one for each write
        // to it. If a piece held A and the steps write B and then C, finding A or B means
        // unfinished, C means done, and anything else means changed.
        std::vector<uint64_t> allowed;
        uint64_t last = 0;
        size_t length = 0;
    };
    std::map<uint64_t, Piece> pieces;
    for (const MediumStep& s : k.steps) {
        if (s.flush) continue;
        std::vector<uint64_t> now = piece_hashes(s.bytes);
        for (size_t p = 0; p < now.size(); p++) {
            Piece& piece = pieces[s.offset + p * PIECE];
            // Only the first write to a piece adds the old hash. HeldWrites takes old hashes from
            // the medium itself, not from earlier held steps, so later ones would only repeat it.
            if (piece.allowed.empty() && p < s.old_hashes.size()) piece.allowed.push_back(s.old_hashes[p]);
            piece.allowed.push_back(now[p]);
            piece.last = now[p];
            piece.length = std::min(PIECE, s.bytes.size() - p * PIECE);
        }
    }
    bool whole = true;
    std::string buf(PIECE, '\0');
    for (const auto& [offset, piece] : pieces) {
        if (!medium.read(offset, buf.data(), piece.length)) return MediumState::CHANGED;
        uint64_t h = fnv(buf.data(), piece.length);
        if (std::find(piece.allowed.begin(), piece.allowed.end(), h) == piece.allowed.end())
            return MediumState::CHANGED;
        // An earlier state is acceptable but not final; one such piece is enough to have all the
        // steps replayed from the start.
        if (h != piece.last) whole = false;
    }
    return whole ? MediumState::WHOLE : MediumState::UNFINISHED;
}

}  // namespace

bool write_all(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as failure, as otherwise the loop might never end.
        if (w <= 0) return false;
        p += w;
        left -= static_cast<size_t>(w);
    }
    return true;
}


bool HeldWrites::read(uint64_t offset, void* out, size_t count) {
    if (!medium_.read(offset, out, count)) return false;
    // Steps are laid over the medium's bytes in recorded order, so the latest write wins where
    // they overlap. Reading 512 bytes at 1024 with a step of 512 bytes at 1280 copies 256 bytes,
    // from 1280 to 1536, to out + 256.
    for (const MediumStep& s : steps_) {
        if (s.flush || s.offset >= offset + count || s.offset + s.bytes.size() <= offset) continue;
        uint64_t from = std::max(offset, s.offset), to = std::min(offset + count, s.offset + s.bytes.size());
        std::memcpy(static_cast<char*>(out) + (from - offset), s.bytes.data() + (from - s.offset), size_t(to - from));
    }
    return true;
}

bool HeldWrites::write(uint64_t offset, const void* data, size_t count) {
    if (!holding_) return medium_.write(offset, data, count);
    // Checked now because a held write does not reach the medium until later; the subtraction
    // avoids overflow in offset + count.
    if (offset > medium_.size() || count > medium_.size() - offset) return false;
    MediumStep s;
    s.offset = offset;
    s.bytes.assign(static_cast<const char*>(data), count);
    std::string before(count, '\0');
    if (!medium_.read(offset, before.data(), count)) return false;
    s.old_hashes = piece_hashes(before);
    steps_.push_back(std::move(s));
    return true;
}

bool HeldWrites::flush() {
    if (!holding_) return medium_.flush();
    // A flush is recorded only after a write: one at the very start, or straight after another,
    // would order nothing.
    if (!steps_.empty() && !steps_.back().flush) steps_.push_back(MediumStep{true, 0, {}, {}});
    return true;
}

std::vector<MediumStep> HeldWrites::release() {
    holding_ = false;
    // The move leaves steps_ empty, so later reads show the medium alone.
    return std::move(steps_);
}

bool apply_steps(BlockStorage& medium, const std::vector<MediumStep>& steps) {
    for (const MediumStep& s : steps)
        if (s.flush ? !medium.flush() : !medium.write(s.offset, s.bytes.data(), s.bytes.size())) return false;
    return medium.flush();
}

std::string state_folder(bool make) {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // A relative XDG_STATE_HOME is to be ignored.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.local/state";
    }
    std::string folder = base + "/gemb";
    struct stat st {};
    if ((make && !make_folder(folder)) || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return {};
    return folder;
}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
}

bool Journal::commit(const std::string& folder, const std::string& image, BlockStorage& medium,
                     const std::vector<MediumStep>& steps) {
    Identity id;
    // The identity is taken before any step is applied, and a medium that cannot be identified
    // gets no journal.
    if (!identify(medium, id)) return false;
    std::string path = folder + "/" + JOURNAL_PREFIX + "XXXXXX";
    // mkostemp replaces the X's in path itself, so path holds the real name from here on.
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // Held until the journal goes, so that another gemb starting meanwhile leaves it be.
    bool ok = ::flock(fd, LOCK_EX) == 0 && write_all(fd, serialize(image, id, steps)) && ::fsync(fd) == 0 &&
              sync_folder(folder);
    if (!ok) {
        ::unlink(path.c_str());
        ::close(fd);
        return false;
    }
    // Set only on success, so remove() after a failed commit does nothing. The descriptor stays
    // open because closing it would give up the lock.
    path_ = path;
    folder_ = folder;
    fd_ = fd;
    return true;
}

void Journal::remove() {
    if (path_.empty()) return;
    // A journal that stays for want of this is found whole at the next start and goes then.
    if (::unlink(path_.c_str()) == 0) sync_folder(folder_);
    path_.clear();
}

bool finish_journals(const std::function<bool(const std::string&)>& mine, bool say) {
    const std::string folder = state_folder(false);
    if (folder.empty()) return true;
    // Names are gathered before any journal is handled, since the loop below deletes entries from
    // this folder.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, JOURNAL_PREFIX, sizeof JOURNAL_PREFIX - 1) == 0) names.push_back(e->d_name);
        ::closedir(d);
    }
    // Oldest first: a later write to the same medium comes after an earlier one.
    std::vector<std::pair<timespec, std::string>> by_age;
    for (const std::string& n : names) {
        struct stat st {};
        if (::stat((folder + "/" + n).c_str(), &st) == 0) by_age.emplace_back(st.st_mtim, n);
    }
    std::sort(by_age.begin(), by_age.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
    });
    bool all_done = true;
    for (const auto& [age, name] : by_age) {
        const std::string path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {   // a write going on in another gemb
            ::close(fd);
            continue;
        }
        std::string text;
        char buf[65536];
        ssize_t got;
        while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
        Kept k;
        if (got < 0) {
            ::close(fd);
            continue;
        }
        if (!parse(text, k)) {
            // Cut short while it was being written: the medium has not been touched.
            ::unlink(path.c_str());
            ::close(fd);
            continue;
        }
        if (!mine(k.image)) {
            ::close(fd);
            continue;
        }
        FileStorage medium(k.image);
        Identity now;
        // Starts as CHANGED, so a medium that cannot be opened or identified, or whose size or
        // first sector differs, is never written to.
        MediumState state = MediumState::CHANGED;
        if (medium.is_open() && identify(medium, now) && now.size == k.id.size && now.first_sector == k.id.first_sector)
            state = medium_state(medium, k);
        if (state == MediumState::UNFINISHED) {
            // Twice, as a write that fails once may go through on the second try.
            if (apply_steps(medium, k.steps) || apply_steps(medium, k.steps)) {
                state = MediumState::WHOLE;
                if (say) std::fprintf(stderr, "gemb: %s: finished the write that was cut short\n", k.image.c_str());
            } else {
                all_done = false;
                if (say)
                    std::fprintf(stderr, "gemb: %s: the write that was cut short could not be finished; it is kept in %s\n",
                                 k.image.c_str(), path.c_str());
            }
        } else if (state == MediumState::CHANGED) {
            // Not this medium's journal any longer (another diskette is in the drive): it
            // is kept for the one it names.
            if (say)
                std::fprintf(stderr,
                             "gemb: %s is not the medium it was when a write to it was cut short (or it cannot be read), "
                             "so that write was not finished; it is kept in %s\n",
                             k.image.c_str(), path.c_str());
        }
        // A journal goes only once what it wrote is durable.
        if (state == MediumState::WHOLE && !medium.flush()) {
            // No longer WHOLE, so the unlink below is skipped and the journal remains for another
            // try.
            state = MediumState::UNFINISHED;
            all_done = false;
        }
        if (state == MediumState::WHOLE && ::unlink(path.c_str()) == 0) sync_folder(folder);
        ::close(fd);
    }
    return all_done;
}

}  // namespace pc
