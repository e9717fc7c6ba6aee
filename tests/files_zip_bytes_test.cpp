// The zip writer's archive bytes, pinned: a fixed set of entries written with
// a fixed entry time gives one archive, byte for byte, whether its entries are
// deflated on the writing thread or ahead of it on several.
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backup_test_support.h"
#include "files/zip_writer.h"

namespace tarnelo::backup_testing {
namespace {

// Deterministic bytes on every machine (xorshift64*).
class Bytes {
public:
    explicit Bytes(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }

    // Bytes that do not compress, as in pictures.
    std::string noise(std::size_t n) {
        std::string out(n, '\0');
        for (char& c : out) c = static_cast<char>(next() >> 56);
        return out;
    }

    // Words and numbers, as in a database or board file: they compress.
    std::string text(std::size_t n) {
        static constexpr const char* words[] = {"函数", "已知", "求证", "三角形", " the ", "question", "{\"s\":[",
                                                "],",   "\n",   "0.5",  "x^2",    "sqrt",  "选项",     " "};
        std::string out;
        while (out.size() < n) {
            const std::uint64_t r = next();
            out += words[r % std::size(words)];
            if (r >> 60 == 0) out += std::to_string(r >> 40);
        }
        out.resize(n);
        return out;
    }

private:
    std::uint64_t state_;
};

// The files of the fixture, in the order they are added; sizes around the
// reader's and compressor's buffer sizes, incompressible and compressible
// contents, an empty file, a non-ASCII name, entries larger than any buffer,
// and enough small entries to fill any window of entries in flight.
std::vector<std::pair<std::string, std::string>> fixture_files() {
    Bytes bytes(2024);
    std::vector<std::pair<std::string, std::string>> files = {
        {"empty.bin", ""},
        {"one.txt", "x"},
        {"small-noise.png", bytes.noise(100)},
        {"edge-8191.bin", bytes.text(8191)},
        {"edge-8192.bin", bytes.text(8192)},
        {"edge-8193.bin", bytes.noise(8193)},
        {"题目 图.png", bytes.text(50'000)},
        {"noise-300k.jpg", bytes.noise(300'000)},
        {"text-5m.sqlite", bytes.text(5'000'000)},
    };
    std::string mixed;
    while (mixed.size() < 2'000'000) mixed += bytes.text(64 * 1024) + bytes.noise(16 * 1024);
    files.emplace_back("mixed-2m.bin", mixed);
    for (int i = 0; i < 80; ++i) {
        const std::size_t size = 1000 + bytes.next() % 20'000;
        files.emplace_back("many/" + std::to_string(i) + ".png", i % 3 ? bytes.noise(size) : bytes.text(size));
    }
    return files;
}

// Writes the fixture archive of `files` (under `in`) to `out` and answers its
// bytes (empty when writing failed).
std::string write_fixture(const fs::path& in, const std::vector<std::string>& files, const fs::path& out,
                          const ZipDeflating& deflating) {
    const ZipEntryOptions options = zip_entry_options_at(1700000000);  // 2023-11-14 22:13:20 UTC
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    auto writer = ZipWriter::start(fd, deflating);
    EXPECT_TRUE(writer) << writer.error();
    if (!writer) return {};
    EXPECT_TRUE(writer->add_bytes("tarnelo-backup.json", "{\n  \"app\": \"Tarnelo\"\n}", options));
    for (const std::string& name : files) {
        auto added = zip_add_file(*writer, in / name, "files/" + name, options);
        EXPECT_TRUE(added) << name << ": " << added.error();
    }
    // Folder trees whose listing order cannot vary: one child at each level.
    EXPECT_TRUE(zip_add_dir(*writer, in / "tree", "tree", options));
    EXPECT_TRUE(zip_add_dir(*writer, in / "empty-dir", "empty-dir", options));
    auto finished = writer->finish();
    EXPECT_TRUE(finished) << finished.error();
    return finished ? slurp(out) : std::string();
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

class ZipBytes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        for (const auto& [name, content] : fixture_files()) {
            spit(in() / name, content);
            files.push_back(name);
        }
        spit(in() / "tree/子目录/深.txt", "deep");
        fs::create_directories(in() / "empty-dir");
    }

    fs::path in() const { return dir_.path() / "in"; }
    fs::path out(const std::string& name) const { return dir_.path() / name; }

    std::vector<std::string> files;

private:
    testing::TempDir dir_;
};

// The archive as the writer wrote it when every entry was deflated by libzip
// on the writing thread (pinned in commit 00331b4, before the writer had
// threads; Debian 12's libzip 1.7.3 and zlib 1.2.13).
constexpr std::size_t pinned_size = 2957008;
constexpr std::string_view pinned_sha256 = "b01896fc87f5a1a4f758095e78d2598376de00b57241a48404b3f7c24319445f";

TEST_F(ZipBytes, TheFixtureArchiveIsTheOneTheWriterHasAlwaysWritten) {
    // One thread; then pools whose waiting bytes are unbounded for this
    // fixture, a few blocks, a single byte, or none at all (only the entry
    // being written moves).
    const ZipDeflating ways[] = {{1}, {2}, {4, 64 * 1024}, {16, 1}, {8, 0}};
    for (const ZipDeflating& deflating : ways) {
        SCOPED_TRACE(::testing::Message() << deflating.threads << " threads, " << deflating.held_bytes << " held");
        const std::string bytes = write_fixture(in(), files, out("fixture.zip"), deflating);
        EXPECT_EQ(bytes.size(), pinned_size);
        EXPECT_EQ(sha256_hex(bytes), pinned_sha256);
    }
    std::string report;
    EXPECT_EQ(run("unzip -tq '" + out("fixture.zip").string() + "'", &report), 0) << report;
}

// The threads of this process, from /proc, once it has at most `expected`
// (a joined thread may still be counted for a moment; waits up to 2 s).
int thread_count(int expected) {
    int count = -1;
    for (int tries = 0; tries < 200; ++tries) {
        std::istringstream status(slurp("/proc/self/status"));
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Threads:")) count = std::stoi(line.substr(8));
        }
        if (count <= expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count;
}

// A file changed after it was added: one that is gone or has become a folder
// fails the archive with the same text whichever way entries are deflated,
// one that grew is written whole, the same archive every way; no thread is
// left behind.
TEST_F(ZipBytes, AFileChangedAfterItWasAddedIsWrittenAlikeOnEveryWay) {
    const struct {
        std::string label;
        std::string file;   // changed after it was added
        std::string error;  // empty: the archive is written
    } cases[] = {
        {"removed", "text-5m.sqlite", "No such file or directory (os error 2)"},
        {"now a folder", "many/70.png", "Is a directory (os error 21)"},
        {"grown", "edge-8193.bin", ""},
    };
    const int threads_before = thread_count(1000);
    for (const auto& c : cases) {
        std::string single;
        for (const ZipDeflating& deflating : {ZipDeflating{1}, ZipDeflating{4}, ZipDeflating{3, 0}}) {
            SCOPED_TRACE(c.label + ", " + std::to_string(deflating.threads) + " threads");
            const ZipEntryOptions options = zip_entry_options_at(1700000000);
            const fs::path work = out("work"), archive = out("changed.zip");
            fs::remove_all(work);
            fs::copy(in(), work, fs::copy_options::recursive);
            const int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            auto writer = ZipWriter::start(fd, deflating);
            ASSERT_TRUE(writer) << writer.error();
            for (const std::string& name : files) ASSERT_TRUE(zip_add_file(*writer, work / name, name, options));
            if (c.label == "grown") {
                std::ofstream(work / c.file, std::ios::app) << Bytes(9).noise(300'000);
            } else {
                fs::remove(work / c.file);
                if (c.label == "now a folder") fs::create_directory(work / c.file);
            }
            auto finished = writer->finish();
            if (c.error.empty()) {
                ASSERT_TRUE(finished) << finished.error();
                if (single.empty()) single = slurp(archive);
                EXPECT_TRUE(slurp(archive) == single);
            } else {
                EXPECT_EQ(finished.error(), c.error);
            }
            EXPECT_EQ(thread_count(threads_before), threads_before);
        }
    }
}

}  // namespace
}  // namespace tarnelo::backup_testing
