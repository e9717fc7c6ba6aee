// Deflating the file entries of a zip archive ahead of its writer, on a small
// pool of threads (zlib stays inside zip_deflate.cpp; only the zip writer
// uses this).
//
// Each file becomes one raw Deflate stream made with the parameters libzip
// uses (window 15 bits, memory level 9, default strategy), so the bytes are
// those libzip itself would write. Files are taken up in the order they were
// added and read back in that order. Memory stays bounded: at most four files
// for each thread are in flight, and a file ahead of the one being read is
// only taken up when the room its compressed bytes may need (its size and
// Deflate's worst-case growth) fits into `held_bytes` beside the room of the
// others; the file being read streams through 1 MB of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"

namespace tarnelo {

// What one file turned into, once it has been read to its end.
struct DeflatedFile {
    std::uint32_t crc = 0;         // CRC-32 of the bytes read from the file
    std::uint64_t size = 0;        // bytes read from the file
    std::uint64_t compressed = 0;  // bytes of the Deflate stream
};

// The compression level libzip uses for `level` (0 and anything above 9 mean
// 9), and the general-purpose flag bits it writes for that level.
int deflate_level(int level);
std::uint16_t deflate_flag_bits(int level);

class DeflatePool {
public:
    DeflatePool() = default;
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;
    ~DeflatePool();  // stops the threads and waits for them

    // Adds a file of about `size` bytes to deflate at `level` (before
    // `start`); answers its number, counted from 0 in the order of adding.
    std::size_t add(std::filesystem::path source, std::uint64_t size, int level);
    std::size_t count() const { return files_.size(); }

    // Starts up to `threads` threads (at least one, at most one per file)
    // that deflate the files in order. Fails with the system's text when not
    // a single thread starts.
    Result<void> start(unsigned threads, std::size_t held_bytes);

    // Copies up to `size` compressed bytes of file `k` into `out`, waiting
    // for them; answers 0 at the end of its stream, and then leaves the
    // file's totals in `totals`. Files are read in order, each to its end
    // (another file answers an archive error). A file that could not be
    // opened or read answers its file-system text.
    Result<std::size_t> read(std::size_t k, void* out, std::size_t size, DeflatedFile& totals);

    // Stops the threads (the files not yet done are abandoned) and waits.
    void stop();

private:
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    struct File {
        std::filesystem::path source;
        std::uint64_t room = 0;  // the most its Deflate stream takes
        int level = 6;
    };
    // A file in flight: file k uses slot k % window_ (no two files in
    // flight share one), so memory does not grow with the number of files.
    struct Slot {
        std::size_t file = SIZE_MAX;  // the file it serves, once a thread has taken that up
        std::deque<Block> blocks;     // compressed, waiting to be read
        std::size_t offset = 0;       // bytes of the first block already read
        std::uint64_t held = 0;       // bytes waiting
        std::uint64_t reserved = 0;   // of held_bytes, what the file may still fill
        bool done = false;            // the thread has handed over its last block
        std::optional<Error> failure;
        DeflatedFile totals;
    };

    Slot& slot(std::size_t k) { return slots_[k % window_]; }
    // Whether the next file may be taken up now (with the lock held).
    bool may_take_next() const;
    // Wakes a thread to take up the next file when it may be (with the lock
    // held). The reader wakes one only once half the window is free (or the
    // file it reads waits), then each thread that takes one up wakes the
    // next in turn: threads wake in bursts, not once a file.
    void offer_next(bool in_turn = false);
    void work();
    static Block whole_block();
    // Deflates file `k` through the thread's `input` buffer and output `block`.
    void deflate_file(std::size_t k, std::vector<unsigned char>& input, Block& block);
    // Queues `block` for file `k`, waiting for room, and leaves an empty
    // whole block in its place; with `totals` it is the file's last and the
    // file is done. False when the pool stops meanwhile.
    bool hand_over(std::size_t k, Block& block, const DeflatedFile* totals);
    void finish_file(std::size_t k, std::optional<Error> failure, const DeflatedFile& totals);
    // Gives `bytes` of slot `s`'s reservation back (with the lock held).
    void release(Slot& s, std::uint64_t bytes);

    std::vector<File> files_;  // added to only before the threads start
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable take_;   // threads wait here for a file to take up
    std::condition_variable room_;   // threads wait here for room for a block
    std::condition_variable ready_;  // the reader waits here for bytes of the file it reads
    std::vector<Block> spare_;       // read blocks, kept for reuse
    std::size_t next_ = 0;           // the next file to take up
    std::size_t head_ = 0;           // the file being read
    std::size_t window_ = 0;         // files in flight at most
    std::uint64_t reserved_ = 0;     // the room taken by the files ahead
    std::uint64_t held_limit_ = 0;
    std::atomic<bool> stopping_ = false;  // also read between blocks, unlocked
    std::vector<std::jthread> threads_;
};

}  // namespace tarnelo
