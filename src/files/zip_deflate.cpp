/*
 * Compresses many files on several threads while one reader takes the results strictly in the
 * order they were added. Files are added first, then start() launches the threads, then read() is
 * called for file 0 until it returns 0, then for file 1, and so on. Threads claim files through
 * next_, the reader advances head_, and the slots between them hold finished blocks. One mutex
 * guards that shared state, with take_ waking threads for new files, room_ those waiting for
 * space, and ready_ the reader.
 */
#include "files/zip_deflate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace tarnelo {

namespace {

constexpr std::size_t input_size = 128 * 1024;
constexpr std::size_t block_size = 64 * 1024;
// The file being read streams: its thread waits once this much is unread.
constexpr std::size_t head_limit = 1024 * 1024;
// Files in flight at most, for each thread.
constexpr std::size_t files_per_thread = 4;

struct InputFile {
    int fd;
    ~InputFile() {
        if (fd >= 0) ::close(fd);
    }
};

// The flag keeps deflateEnd away from a stream that deflateInit2 never set up.
struct DeflateStream {
    z_stream z{};
    bool open = false;
    ~DeflateStream() {
        if (open) deflateEnd(&z);
    }
};

Error zlib_failure(int code) { return Error(Error::Kind::zip_io, std::string("Zlib error: ") + zError(code)); }

}  // namespace

// A level outside 1 to 9, including 0, becomes 9.
int deflate_level(int level) { return level < 1 || level > 9 ? Z_BEST_COMPRESSION : level; }

// Works from the effective level, so the bits agree with what add() stores: level 0 counts as 9
// and gives 2, while levels 3 to 7 give 0.
std::uint16_t deflate_flag_bits(int level) {
    const int effective = deflate_level(level);
    if (effective < 3) return 2 << 1;  // "super fast"
    if (effective > 7) return 1 << 1;  // "maximum"
    return 0;
}

// The threads use the members, so they have to end before any member is destroyed.
DeflatePool::~DeflatePool() { stop(); }

// Must be called before start(), as the threads read files_ without the lock. A size of 1 MiB
// gives a room of 1048576 + 256 + 64 + 0 + 64 = 1048960 bytes.
std::size_t DeflatePool::add(std::filesystem::path source, std::uint64_t size, int level) {
    // Deflate's growth at worst, for these parameters: a few bytes a block.
    const std::uint64_t room = size + (size >> 12) + (size >> 14) + (size >> 25) + 64;
    files_.push_back(File{std::move(source), room, deflate_level(level)});
    return files_.size() - 1;
}

Result<void> DeflatePool::start(unsigned threads, std::size_t held_bytes) {
    // Three files and eight threads give three threads and a window of 12. The window, slots and
    // limit must be set before the first thread runs.
    const std::size_t count = std::min<std::size_t>(std::max(threads, 1u), files_.size());
    window_ = files_per_thread * count;
    slots_ = std::vector<Slot>(window_);
    held_limit_ = held_bytes;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            if (threads_.empty()) return fail(os_error_text(e.code()));
            break;  // fewer threads do the same work
        }
    }
    return {};
}

bool DeflatePool::may_take_next() const {
    // Staying below head_ + window_ keeps the files in flight from outnumbering the slots. The
    // caller holds the lock.
    if (next_ >= files_.size() || next_ >= head_ + window_) return false;
    // The file being read needs no room: it streams.
    return next_ == head_ || reserved_ + files_[next_].room <= held_limit_;
}

void DeflatePool::offer_next(bool in_turn) {
    if (next_ >= files_.size()) {
        // A file larger than the whole limit is still taken, once it becomes the head.
        take_.notify_all();  // nothing left: every thread may end
    } else if (may_take_next() && (in_turn || next_ == head_ || head_ + window_ - next_ >= window_ / 2)) {
        take_.notify_one();
    }
}

void DeflatePool::work() {
    std::vector<unsigned char> input(input_size);
    Block output = whole_block();
    for (;;) {
        std::size_t k = 0;
        {
            std::unique_lock lock(mutex_);
            take_.wait(lock, [&] { return stopping_ || next_ >= files_.size() || may_take_next(); });
            if (stopping_ || next_ >= files_.size()) return;
            k = next_++;
            Slot& s = slot(k);
            s = Slot{};
            s.file = k;
            s.reserved = k == head_ ? 0 : files_[k].room;
            reserved_ += s.reserved;
            // Each thread that takes a file passes the wake-up on, so one notification can start
            // several threads.
            offer_next(true);
        }
        deflate_file(k, input, output);
    }
}

DeflatePool::Block DeflatePool::whole_block() {
    return Block{std::make_unique_for_overwrite<unsigned char[]>(block_size), 0, block_size};
}

void DeflatePool::deflate_file(std::size_t k, std::vector<unsigned char>& input, Block& block) {
    // A file's source and level stay as they are once the threads run.
    const File& file = files_[k];
    DeflatedFile totals;
    InputFile in{::open(file.source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return finish_file(k, os_error_text(errno), totals);
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    DeflateStream stream;
    z_stream& z = stream.z;
    // Negative window bits give raw deflate without the zlib wrapper, as Zip entries need; the
    // checksum is therefore kept separately below.
    if (const int code = deflateInit2(&z, file.level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY);
        code != Z_OK) {
        return finish_file(k, zlib_failure(code), totals);
    }
    stream.open = true;

    uLong crc = crc32(0, Z_NULL, 0);
    z.next_out = block.bytes.get();
    z.avail_out = block_size;
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        // Leaves without finish_file, as read() sees stopping_ itself.
        if (stopping_) return;
        ssize_t n = 0;
        do {
            n = ::read(in.fd, input.data(), input.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return finish_file(k, os_error_text(errno), totals);
        // End of input still goes through deflate, which then writes out what it has buffered.
        if (n == 0) flush = Z_FINISH;
        crc = crc32(crc, input.data(), static_cast<uInt>(n));
        totals.size += static_cast<std::uint64_t>(n);
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(n);
        // Deflate stops early only when the output block is full; room left
        // means it took all the input (and, finishing, ended the stream).
        for (deflate(&z, flush); z.avail_out == 0; deflate(&z, flush)) {
            block.size = block_size;
            totals.compressed += block_size;
            if (!hand_over(k, block, nullptr)) return;
            z.next_out = block.bytes.get();
            z.avail_out = block_size;
        }
    }
    // May be 0, when the stream ended exactly at the end of the block just handed over.
    block.size = block_size - z.avail_out;
    totals.compressed += block.size;
    totals.crc = static_cast<std::uint32_t>(crc);
    hand_over(k, block, &totals);
}

bool DeflatePool::hand_over(std::size_t k, Block& block, const DeflatedFile* totals) {
    // A small last block goes as a copy of its own size (many small files in
    // flight hold little); the thread keeps its block.
    const std::size_t n = block.size;
    const bool copied = totals != nullptr && n <= block_size / 4;
    Block copy;
    if (copied && n > 0) {
        copy = Block{std::make_unique_for_overwrite<unsigned char[]>(n), n, n};
        std::memcpy(copy.bytes.get(), block.bytes.get(), n);
    }
    std::unique_lock lock(mutex_);
    Slot& s = slot(k);
    // A file ahead stays within its room (it only leaves it when it grew
    // since it was added, and then waits for its turn).
    room_.wait(lock, [&] { return stopping_ || (k == head_ ? s.held < head_limit : s.held + n <= s.reserved); });
    if (stopping_) return false;
    if (n > 0) {
        s.held += n;
        s.blocks.push_back(copied ? std::move(copy) : std::move(block));
    }
    if (totals != nullptr) {
        s.done = true;
        s.totals = *totals;
    }
    // The reader waits only for the head; results of later files are found when their turn comes.
    if (k == head_) ready_.notify_one();
    if (copied || n == 0) {
        block.size = 0;
        return true;
    }
    if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
        return true;
    }
    // Allocation needs none of the shared state, so it happens outside the lock.
    lock.unlock();
    block = whole_block();
    return true;
}

void DeflatePool::finish_file(std::size_t k, std::optional<Error> failure, const DeflatedFile& totals) {
    std::lock_guard lock(mutex_);
    Slot& s = slot(k);
    s.done = true;
    s.failure = std::move(failure);
    s.totals = totals;
    if (k == head_) ready_.notify_one();
}

void DeflatePool::release(Slot& s, std::uint64_t bytes) {
    // Capped because the streaming file may have reserved nothing, and the unsigned counters must
    // not wrap. Both counters drop by the same amount.
    bytes = std::min(bytes, s.reserved);
    s.reserved -= bytes;
    reserved_ -= bytes;
}

// Returns the number of bytes copied, or 0 at the end of file k, when totals is filled in. One
// call takes from a single block, so it may give less than size.
Result<std::size_t> DeflatePool::read(std::size_t k, void* out, std::size_t size, DeflatedFile& totals) {
    std::unique_lock lock(mutex_);
    if (k != head_ || k >= files_.size()) return fail(Error(Error::Kind::zip_io, "Entries read out of order"));
    Slot& s = slot(k);
    // The slot may still describe an earlier file until a thread takes k, hence the test of
    // s.file.
    ready_.wait(lock, [&] { return stopping_ || (s.file == k && (!s.blocks.empty() || s.done)); });
    if (!s.blocks.empty()) {
        Block& block = s.blocks.front();
        const std::size_t n = std::min(size, block.size - s.offset);
        std::memcpy(out, block.bytes.get() + s.offset, n);
        s.offset += n;
        s.held -= n;
        release(s, n);
        if (s.offset == block.size) {
            // Small copies have a lower capacity and are freed instead, so spare_ holds only
            // full-size blocks.
            if (block.capacity == block_size) spare_.push_back(std::move(block));
            s.blocks.pop_front();
            s.offset = 0;
            room_.notify_all();
            offer_next();
        }
        return n;
    }
    // Reached once the blocks are used up, so data produced before the failure is delivered first.
    // head_ stays put, and asking again gives the same error.
    if (s.failure) return std::unexpected(*s.failure);
    if (!s.done) return fail(Error(Error::Kind::zip_io, "Operation cancelled"));
    totals = s.totals;
    // Returns the unused part of the estimate, which would otherwise count against the limit for
    // good.
    release(s, s.reserved);
    head_ = k + 1;  // its slot may now serve another file
    room_.notify_all();
    offer_next();
    return 0;
}

void DeflatePool::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a thread between testing its condition and going to sleep
        // cannot miss the notification.
        stopping_ = true;
    }
    take_.notify_all();
    room_.notify_all();
    ready_.notify_all();
    threads_.clear();  // joins them
}

}  // namespace tarnelo
