// The archive of a backup export is the same byte for byte whether its
// entries are deflated on the writing thread or ahead of it on several.
#include <random>

#include <fcntl.h>

#include "backup_test_support.h"
#include "files/backup_export.h"

namespace tarnelo::backup_testing {
namespace {

TEST_F(BackupLibraryTest, TheParallelExportIsByteForByteTheSingleThreadedOne) {
    // More pictures than any window of entries in flight, sizes on both sides
    // of the compressor's blocks, and a board larger than what the entry
    // being written may hold unread.
    std::mt19937_64 random(16);
    auto noise = [&](std::size_t n) {
        std::string out(n, '\0');
        for (char& c : out) c = static_cast<char>(random() >> 56);
        return out;
    };
    for (int i = 0; i < 150; ++i) {
        const std::string picture = noise(1 + static_cast<std::size_t>(i) * 997 % 150'000);
        spit(library / "assets/images" / (std::to_string(i) + ".png"), picture);
        spit(library / "assets/thumbs" / (std::to_string(i) + ".png"), picture.substr(0, picture.size() / 4));
    }
    std::string board;
    for (int i = 0; board.size() < 3'000'000; ++i) board += R"({"t":"line","p":[)" + std::to_string(i * 7) + "]},";
    spit(library / "assets/boards/large.json", board);

    const BackupManifest manifest{std::string(backup_app_name), backup_format_version, "2024-01-02 03:04:05"};
    const ZipEntryOptions options = zip_entry_options_at(1700000000);
    auto write = [&](const ZipDeflating& deflating) {
        const fs::path archive = root() / ("threads-" + std::to_string(deflating.threads) + ".zip");
        const int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        auto written = write_backup_archive(fd, library, library / "tarnelo.sqlite", manifest, options, deflating);
        EXPECT_TRUE(written) << written.error();
        return slurp(archive);
    };

    const std::string single = write(ZipDeflating{1});
    std::string report;
    EXPECT_EQ(run("unzip -tq '" + (root() / "threads-1.zip").string() + "'", &report), 0) << report;
    ZipDeflating machine = ZipDeflating::for_this_machine();
    machine.threads = std::max(machine.threads, 2u);
    for (const ZipDeflating& deflating : {machine, ZipDeflating{3, 256 * 1024}, ZipDeflating{16, 0}}) {
        // Not EXPECT_EQ: a difference would print megabytes.
        EXPECT_TRUE(write(deflating) == single) << deflating.threads << " threads differ from one";
    }
}

}  // namespace
}  // namespace tarnelo::backup_testing
