// Restores of hostile archives stay within bounds: the manifest is read into
// memory only up to its cap, no entry delivers more than its declared size,
// and an archive whose entries would not fit on the library's file system is
// refused before anything is unpacked. Each is tried on a restore whose
// resources are limited (memory, file size, a small file system).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "backup_test_support.h"
#include "files/backup.h"

namespace tarnelo::backup_testing {
namespace {

// Builds a zip archive entry by entry, with Deflate data made of repeated
// blocks so that gigabytes of data take a few kilobytes. Each entry is
// {"name", and "file": path | "text": string | "mib": count of MiB of
// "byte" (a space by default)}; "declare" overrides the declared size
// (ZIP64 fields are written for declared sizes from 4 GiB).
constexpr std::string_view builder_script = R"PY(
import json, struct, sys, zlib
out_path, listing = sys.argv[1], json.loads(sys.argv[2])
def deflated(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush(), zlib.crc32(data), len(data)
def repeated(mib, byte):
    chunk = byte * (1 << 20)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(mib):
        crc = zlib.crc32(chunk, crc)
    return block * mib + b"\x03\x00", crc, mib << 20
out, central = bytearray(), bytearray()
for e in listing:
    name = e["name"].encode()
    if "file" in e:
        packed, crc, size = deflated(open(e["file"], "rb").read())
    elif "text" in e:
        packed, crc, size = deflated(e["text"].encode())
    else:
        packed, crc, size = repeated(e["mib"], e.get("byte", " ").encode())
    declared = e.get("declare", size)
    offset = len(out)
    if declared >= 0xFFFFFFFF:
        extra = struct.pack("<HHQQ", 1, 16, declared, len(packed))
        sizes = (0xFFFFFFFF, 0xFFFFFFFF)
    else:
        extra, sizes = b"", (len(packed), declared)
    out += struct.pack("<IHHHHHIIIHH", 0x04034b50, 45, 0, 8, 0, 0x21, crc, sizes[0], sizes[1], len(name),
                       len(extra)) + name + extra + packed
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 45, 45, 0, 8, 0, 0x21, crc, sizes[0], sizes[1],
                           len(name), len(extra), 0, 0, 0, 0, offset) + name + extra
end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(listing), len(listing), len(central), len(out), 0)
open(out_path, "wb").write(bytes(out + central + end))
)PY";

constexpr std::string_view manifest_text = R"({"app":"Tarnelo","version":1,"createdAt":""})";

class RestoreBounds : public BackupLibraryTest {
protected:
    void SetUp() override {
        BackupLibraryTest::SetUp();
        database = root() / "backup.sqlite";
        fs::copy_file(library / "tarnelo.sqlite", database);
        before = snapshot(library);
    }

    // Builds the archive `name` from `entries` (JSON objects, see
    // builder_script) after the manifest and the database.
    fs::path archive(const std::string& name, const std::string& entries, bool with_manifest = true) {
        std::string listing = "[";
        if (with_manifest) listing += R"({"name":"tarnelo-backup.json","text":)" + json_text(manifest_text) + "},";
        listing += R"({"name":"tarnelo.sqlite","file":)" + json_text(database.string()) + "}";
        if (!entries.empty()) listing += "," + entries;
        listing += "]";
        const fs::path path = root() / name;
        std::string output;
        EXPECT_EQ(python(root(), builder_script, &output, shell_quoted(path.string()) + " " + shell_quoted(listing)), 0)
            << output;
        return path;
    }

    static std::string json_text(std::string_view text) {
        std::string out;
        json::write_string(out, text);
        return out;
    }

    // Restores `path` in a child process whose address space may grow by
    // `memory` bytes beyond what it has and which may write no file larger
    // than `file_size`. Answers the restore's rejection text, or a
    // description of how the child ended when it did not answer.
    std::string restore_limited(const fs::path& path, rlim_t memory, rlim_t file_size) {
        const fs::path answer = root() / "answer.txt";
        const pid_t child = ::fork();
        if (child == 0) {
            rlimit as{};
            ::getrlimit(RLIMIT_AS, &as);
            as.rlim_cur = virtual_size() + memory;
            ::setrlimit(RLIMIT_AS, &as);
            rlimit fsize{file_size, file_size};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
            const auto restored = restore(path);
            std::ofstream(answer) << (restored.ok ? std::string("<restored>") : restored.error());
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status)) return "<ended by signal " + std::to_string(WTERMSIG(status)) + ">";
        return slurp(answer);
    }

    // This process's address space in bytes.
    static rlim_t virtual_size() {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
        }
        return 0;
    }

    fs::path database;
    std::map<std::string, std::string> before;
};

constexpr rlim_t mib = 1024 * 1024;

TEST_F(RestoreBounds, AManifestAboveItsCapIsRefusedUnread) {
    // A gigabyte of spaces, declared as it is.
    const fs::path path = archive("big-manifest.zip", R"({"name":"tarnelo-backup.json","mib":1024})", false);
    EXPECT_LT(fs::file_size(path), 2 * mib);
    EXPECT_EQ(restore_limited(path, 256 * mib, 64 * mib), "备份文件清单信息过大");
    EXPECT_EQ(snapshot(library), before);
    expect_no_leftovers();
}

TEST_F(RestoreBounds, NoEntryDeliversMoreThanItsDeclaredSize) {
    const std::string longer = "invalid Zip archive: Entry data is longer than its declared size";
    // A manifest that declares its 44 bytes and inflates to a gigabyte.
    const fs::path manifest =
        archive("lying-manifest.zip", R"({"name":"tarnelo-backup.json","mib":1024,"declare":44})", false);
    EXPECT_EQ(restore_limited(manifest, 256 * mib, 64 * mib), longer);
    // A picture that declares a kilobyte and inflates to a gigabyte: it
    // stops at its kilobyte, far below the limit on the size of a file.
    const fs::path picture =
        archive("lying-picture.zip", R"({"name":"assets/images/big.png","mib":1024,"byte":"p","declare":1024})");
    EXPECT_EQ(restore_limited(picture, 256 * mib, 64 * mib), longer);
    EXPECT_EQ(snapshot(library), before);
    expect_no_leftovers();
}

TEST_F(RestoreBounds, EntriesThatWouldNotFitOnTheDiskAreRefusedBeforeUnpacking) {
    // Declared at a pebibyte: more than any disk here holds.
    const fs::path path =
        archive("huge.zip", R"({"name":"assets/images/huge.png","mib":1,"declare":1125899906842624})");
    const std::string refused = restore(path).error();
    EXPECT_TRUE(refused.starts_with("磁盘空间不足，无法恢复备份：需要 1073741889 MB，数据仓库所在磁盘只有 "))
        << refused;
    EXPECT_EQ(snapshot(library), before);
    expect_no_leftovers();
}

// On a file system of its own (a 96 MiB tmpfs in a mount namespace): an
// archive of 124 KB whose entries would overfill it is refused before
// anything is written (not run until the disk is full), and one that fits
// with the margin is restored.
TEST_F(RestoreBounds, OnASmallFileSystemOnlyWhatFitsWithItsMarginIsRestored) {
    const fs::path mount_point = root() / "small";
    fs::create_directories(mount_point);
    if (run("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=96m tmpfs " + mount_point.string() +
            "'") != 0) {
        GTEST_SKIP() << "no mount namespace with a tmpfs here";
    }
    const fs::path too_big = archive("too-big.zip", R"({"name":"assets/images/big.png","mib":120})");
    const fs::path fits = archive("fits.zip", R"({"name":"assets/images/small.png","mib":8})");
    EXPECT_LT(fs::file_size(too_big), 256 * 1024);
    // One shell in the namespace: choose a library on the small file system,
    // restore both archives, report what is left.
    const std::string call = "XDG_CONFIG_HOME=" + shell_quoted((root() / "small-config").string()) + " " +
                             shell_quoted(TARNELO_CALL_PATH) + " ";
    const std::string script =
        "mount -t tmpfs -o size=96m tmpfs " + shell_quoted(mount_point.string()) + " && " + call +
        "init_data_library_dir " + shell_quoted(R"({"path":")" + mount_point.string() + R"("})") + " >/dev/null && " +
        call + "restore_data_backup " + shell_quoted(R"({"sourcePath":")" + too_big.string() + R"("})") +
        "; echo; ls " + shell_quoted((mount_point / "TarneloData/imports").string()) + "; echo imports; " + call +
        "restore_data_backup " + shell_quoted(R"({"sourcePath":")" + fits.string() + R"("})") +
        " >/dev/null && stat -c %s " + shell_quoted((mount_point / "TarneloData/assets/images/small.png").string());
    std::string output;
    EXPECT_EQ(run("unshare --user --map-root-user --mount sh -c " + shell_quoted(script), &output), 0) << output;
    std::istringstream lines(output);
    std::string refused, blank, imports, size;
    std::getline(lines, refused);
    std::getline(lines, blank);
    std::getline(lines, imports);
    std::getline(lines, size);
    EXPECT_TRUE(refused.starts_with("\"磁盘空间不足，无法恢复备份：需要 185 MB，数据仓库所在磁盘只有 ")) << output;
    EXPECT_EQ(imports, "imports") << output;  // nothing left in imports
    EXPECT_EQ(size, std::to_string(8 * mib)) << output;
}

}  // namespace
}  // namespace tarnelo::backup_testing
