// Backup archives as other readers see them, and restores of archives
// written by this program and by other tools.
#include "backup_test_support.h"

namespace tarnelo::backup_testing {
namespace {

// Checks every property of the archive that readers rely on, with Python's
// zipfile and a direct read of each local header.
constexpr std::string_view inspect_script = R"PY(
import os, struct, sys, time, zipfile
archive, library = sys.argv[1], sys.argv[2]
z = zipfile.ZipFile(archive)
problems = []
def tree(prefix):
    folder = os.path.join(library, prefix)
    if not os.path.isdir(folder):
        return []
    out = [prefix + "/"]
    for entry in os.scandir(folder):
        name = prefix + "/" + entry.name
        out += tree(name) if entry.is_dir(follow_symlinks=False) else [name]
    return out
expected = ["tarnelo-backup.json", "tarnelo.sqlite"] + tree("assets/images") + tree("assets/boards") + tree("assets/thumbs")
names = [i.filename for i in z.infolist()]
if names != expected:
    problems.append("names %r != %r" % (names, expected))
raw = open(archive, "rb").read()
times = set()
for i in z.infolist():
    folder = i.filename.endswith("/")
    if i.compress_type != (0 if folder else 8):
        problems.append("%s: method %d" % (i.filename, i.compress_type))
    if i.create_system != 3 or (i.external_attr >> 16) != (0o40644 if folder else 0o100644):
        problems.append("%s: mode %o system %d" % (i.filename, i.external_attr >> 16, i.create_system))
    utf8 = not i.filename.isascii()
    if bool(i.flag_bits & 0x800) != utf8 or i.flag_bits & 0x8 or i.flag_bits & 0x1:
        problems.append("%s: flags %x" % (i.filename, i.flag_bits))
    if folder and i.file_size != 0:
        problems.append("%s: folder with data" % i.filename)
    times.add(i.date_time)
    o = i.header_offset
    sig, _, flags, method, mtime, mdate, crc, csize, usize, nlen, xlen = struct.unpack("<IHHHHHIIIHH", raw[o:o + 30])
    extra = raw[o + 30 + nlen:o + 30 + nlen + xlen]
    if sig != 0x04034b50 or crc != i.CRC or csize != i.compress_size or usize != i.file_size or method != i.compress_type:
        problems.append("%s: local header %x %x %d %d" % (i.filename, sig, crc, csize, usize))
    k = 0
    while k + 4 <= len(extra):
        tag, size = struct.unpack("<HH", extra[k:k + 4])
        if tag == 0x0001:
            problems.append("%s: ZIP64 extra field" % i.filename)
        k += 4 + size
if len(times) != 1:
    problems.append("entry times differ: %r" % times)
else:
    stamp = time.mktime(tuple(times.pop()) + (0, 0, -1)) - time.mktime(time.gmtime()[:6] + (0, 0, -1))
    if abs(stamp) > 600:
        problems.append("entry time is not the current UTC time")
if z.comment != b"":
    problems.append("comment")
if z.testzip() is not None:
    problems.append("bad CRC in " + z.testzip())
manifest = z.read("tarnelo-backup.json")
lines = manifest.decode("utf-8").split("\n")
if len(lines) != 5 or lines[0] != "{" or lines[1] != '  "app": "Tarnelo",' or lines[2] != '  "version": 1,' \
        or not lines[3].startswith('  "createdAt": "') or lines[4] != "}" or manifest.startswith(b"\xef\xbb\xbf"):
    problems.append("manifest %r" % manifest)
print("\n".join(problems))
sys.exit(1 if problems else 0)
)PY";

// Checks one export with three readers that share no code with the program: Python's zipfile
// together with raw header reads, the unzip command, and the sqlite3 shell on the unpacked
// database. An archive that only this program could read back would fail here even if its own
// restore worked.
TEST_F(BackupLibraryTest, ExportWritesAnArchiveThatOtherReadersAccept) {
    const fs::path archive = export_backup();
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(archive.parent_path(), library / "backups");
    EXPECT_TRUE(archive.filename().string().starts_with("tarnelo-backup-"));
    // Only the archive is new in backups: the temporary folder is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(library / "backups"), fs::directory_iterator()), 2);

    std::string report;
    const fs::path scratch = root() / "inspect";
    fs::create_directories(scratch);
    // The two paths reach the script as sys.argv[1] and sys.argv[2], single-quoted because they
    // pass through a shell. The script prints one line per problem and exits with 1 if there is
    // one, so a failure shows the whole list through `report` and not just the first difference.
    EXPECT_EQ(python(scratch, inspect_script, &report, "'" + archive.string() + "' '" + library.string() + "'"), 0)
        << report;

    EXPECT_EQ(run("unzip -t '" + archive.string() + "'", &report), 0) << report;
    // Unpacks the database alone into the scratch folder, so the query below reads the archived
    // copy and cannot fall back on the library's own file.
    EXPECT_EQ(run("cd '" + scratch.string() + "' && unzip -q '" + archive.string() + "' tarnelo.sqlite", &report), 0)
        << report;
    EXPECT_EQ(run("sqlite3 '" + (scratch / "tarnelo.sqlite").string() + "' 'SELECT title FROM questions'", &report), 0);
    EXPECT_EQ(report, "第一题\n");
}

// The file name is built from the time, so two exports in quick succession can ask for the same
// name. The second must then find another name and must not overwrite the first archive, which is
// why the first one's bytes are read before the second export runs.
TEST_F(BackupLibraryTest, TwoExportsInOneSecondKeepBothArchives) {
    const fs::path first = export_backup();
    const std::string first_bytes = slurp(first);
    const fs::path second = export_backup();
    ASSERT_NE(first, second);
    EXPECT_EQ(slurp(first), first_bytes);
    // Either a new second began, or the name got "-" and 8 hex digits.
    const std::string a = first.stem().string(), b = second.stem().string();
    // Equal lengths mean that a new second gave a different stamp, since the names are already
    // known to differ. Otherwise the suffix adds 9 characters, as in "N" and "N-0a1b2c3d". Only
    // the length and the prefix are compared, so whichever way the clock falls the test passes.
    EXPECT_TRUE(b.size() == a.size() || (b.size() == a.size() + 9 && b.starts_with(a + "-"))) << a << " " << b;
}

// An apostrophe ends an SQL string literal and a double quote ends a quoted identifier, so a path
// pasted unescaped into a statement would break the export or the restore. The round trip runs
// through both commands with both characters in the library's own folder name.
TEST_F(BackupLibraryTest, ALibraryPathWithQuotesExportsAndRestores) {
    // Replaces the fixture's `library`, so the helpers and checks that use that member follow the
    // new folder. The parent_path check below confirms that the export went there and not to the
    // fixture's first library.
    library = make_library(root() / "teacher's \"lib\"");
    const fs::path archive = export_backup();
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(archive.parent_path(), library / "backups");
    add_question("later");
    auto restored = restore(archive);
    ASSERT_TRUE(restored.ok) << restored.json;
    auto listed = testing::call("question_list");
    ASSERT_TRUE(listed.ok) << listed.json;
    // One question is left: "later" was added after the export, so the restored database must not
    // hold it.
    EXPECT_EQ(listed.value().as_array().size(), 1u);
    expect_no_leftovers();
}

TEST_F(BackupLibraryTest, ExportRefusesNamesThatAreNotUnicodeAndLeavesNothing) {
    // The byte 0xFF occurs in no well-formed UTF-8 text, so this file name has no Unicode reading.
    // Linux file systems commonly accept such a name, which is how one can get into a library.
    spit(library / "assets/thumbs/bad-\xff.png", "x");
    auto exported = testing::call("export_data_backup");
    EXPECT_EQ(exported.error(), "备份失败：文件名包含不支持的字符");
    // The one entry that remains is the archive the fixture put there. A half-written archive or a
    // temporary folder left by the failed export would raise the count to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(library / "backups"), fs::directory_iterator()), 1);
}

TEST_F(BackupLibraryTest, ExportRefusesAnEntryAboveFourGigabytes) {
    { std::ofstream(library / "assets/boards/huge.json"); }
    // 0x100000000 is 4294967296, one more than the largest size a 32-bit ZIP field holds
    // (4294967295), so this is the smallest file that would need ZIP64. Exports carry no ZIP64
    // fields, as the inspection script checks, so such an entry has to fail the export and must
    // not be written with a wrapped size.
    fs::resize_file(library / "assets/boards/huge.json", 0x100000000ull);  // sparse: no disk used
    EXPECT_EQ(testing::call("export_data_backup").error(), "Large file option has not been set");
    EXPECT_EQ(std::distance(fs::directory_iterator(library / "backups"), fs::directory_iterator()), 1);
}

TEST_F(BackupLibraryTest, ExportOfAFileThatCannotBeReadFailsWithItsText) {
    // Permission bits do not stop root from reading, so under root the export would succeed and
    // the expected error could never appear.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    spit(library / "assets/boards/locked.json", "x");
    fs::permissions(library / "assets/boards/locked.json", fs::perms::none);
    EXPECT_EQ(testing::call("export_data_backup").error(), "Permission denied (os error 13)");
    EXPECT_EQ(std::distance(fs::directory_iterator(library / "backups"), fs::directory_iterator()), 1);
}

// Makes one change of each kind after the export (a new row, a removed folder, an added file
// inside an archived folder and one outside them), then compares the whole library with its state
// before. A restore that merged files and did not replace the folders would leave new.json behind
// and fail.
TEST_F(BackupLibraryTest, RestoreBringsBackTheExportedLibrary) {
    const auto before = snapshot(library);
    const fs::path archive = export_backup();
    add_question("later");
    fs::remove_all(library / "assets/images/old");
    spit(library / "assets/boards/new.json", "new");
    spit(library / "assets/exports/after.json", "{}");
    // Guards the comparison after the restore: if snapshot did not notice these changes, the
    // equality below would hold even for a restore that did nothing.
    ASSERT_NE(snapshot(library), before);

    auto restored = restore(archive);
    ASSERT_TRUE(restored.ok) << restored.json;
    EXPECT_EQ(restored.value().find("filePath")->as_string(), archive.string());
    auto after = snapshot(library);
    // assets/exports is not among the archived folders, so a restore neither brings it back nor
    // clears it. The file made there after `before` was taken must still exist, and is therefore
    // removed from the map before the two are compared.
    after.erase("assets/exports/after.json");
    // The archive was written to backups after `before` was taken, so the equality also depends on
    // snapshot not counting the new archive. The checks on older.zip and on the archive itself
    // cover that folder separately.
    EXPECT_EQ(after, before) << describe(after) << "---\n" << describe(before);
    EXPECT_TRUE(fs::exists(library / "assets/exports/after.json"));
    EXPECT_TRUE(fs::exists(library / "backups/older.zip"));
    EXPECT_TRUE(fs::exists(archive));
    expect_no_leftovers();
    // The next command works on the restored database.
    auto listed = testing::call("question_list");
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_EQ(listed.value().as_array().size(), 1u);
}

TEST_F(BackupLibraryTest, RestoreChecksThePathBeforeAnythingElse) {
    spit(root() / "upper.ZIP", "not a zip");
    spit(root() / "backup.zip.bak", "x");
    // Each path passes the checks of the rows before it and fails at its own. A folder counts as
    // no backup file although it exists, and "backup.zip.bak" is judged by its last extension.
    // "upper.ZIP" shows that letter case in the extension does not matter: it gets past the path
    // checks and fails only when its content is read as an archive.
    const std::pair<std::string, std::string> cases[] = {
        {"   ", "请选择备份文件"},
        {root().string(), "备份文件不存在"},
        {(root() / "none.zip").string(), "备份文件不存在"},
        {(root() / "backup.zip.bak").string(), "请选择 zip 格式备份文件"},
        {(root() / "upper.ZIP").string(), "invalid Zip archive: "},
    };
    for (const auto& [path, error] : cases) {
        const std::string got = restore(path).error();
        // Compares the beginning only, because the text after "invalid Zip archive: " is detail
        // from the archive reader that this test does not pin down.
        EXPECT_TRUE(got.starts_with(error)) << path << ": " << got;
    }
}

// Builds archives the way other tools do, from a folder that looks like a
// backup, and restores each.
class ForeignArchives : public BackupLibraryTest {
protected:
    // The base SetUp has to run first: it makes the library whose database is copied here.
    // `source` lies directly under root(), so the commands that change into it can write their
    // archives to "../name.zip" and the tests find them at root() / name.
    void SetUp() override {
        BackupLibraryTest::SetUp();
        source = root() / "source";
        spit(source / "tarnelo-backup.json", R"({"app":"Tarnelo","version":1,"createdAt":"2020-01-01 00:00:00"})");
        fs::copy_file(library / "tarnelo.sqlite", source / "tarnelo.sqlite");
        // 20003 bytes: a long run that every compressor shrinks well, followed by "end", so a
        // reader that stops early or loses the last block gives a different file.
        spit(source / "assets/images/foreign.png", std::string(20000, 'p') + "end");
        spit(source / "assets/boards/b.json", "{\"b\":1}");
        // An empty folder on purpose. It shows that a restore also empties the library's thumbs
        // when the archive brings nothing for it.
        fs::create_directories(source / "assets/thumbs");
    }

    // Holds only if the asset folders were replaced as a whole. The files of `source` must be
    // there with their exact bytes, while the fixture's thumbs and its images/old folder, which
    // `source` lacks, must be gone.
    void expect_restored_from_source() {
        EXPECT_EQ(slurp(library / "assets/images/foreign.png"), std::string(20000, 'p') + "end");
        EXPECT_EQ(slurp(library / "assets/boards/b.json"), "{\"b\":1}");
        EXPECT_TRUE(fs::is_empty(library / "assets/thumbs"));
        EXPECT_FALSE(fs::exists(library / "assets/images/old"));
        expect_no_leftovers();
    }

    fs::path source;
};

TEST_F(ForeignArchives, RestoreReadsEveryCompressionMethodOfOtherTools) {
    const std::string files = "tarnelo-backup.json tarnelo.sqlite assets";
    // Changing into the folder first makes the entry names start at "tarnelo-backup.json". Zipped
    // from outside they would begin with "source/" and the manifest would not be found at the top
    // of the archive.
    const std::string in_source = "cd '" + source.string() + "' && ";
    // The first four archives use one method throughout: deflate, bzip2, stored and LZMA. The
    // Python one mixes methods by file extension, so the reader has to choose its decoder per
    // entry and cannot settle on one for the whole archive.
    const struct {
        std::string name;
        std::string command;
    } tools[] = {
        {"zip-deflate.zip", in_source + "zip -q -r -6 ../zip-deflate.zip " + files},
        {"zip-bzip2.zip", in_source + "zip -q -r -Z bzip2 ../zip-bzip2.zip " + files},
        {"zip-stored.zip", in_source + "zip -q -r -0 ../zip-stored.zip " + files},
        {"7z-lzma.zip", in_source + "7z a -bd -tzip -mm=LZMA ../7z-lzma.zip " + files},
        {"python.zip", in_source + R"(python3 -c "
import os, zipfile
methods = {'.json': zipfile.ZIP_STORED, '.sqlite': zipfile.ZIP_LZMA, '.png': zipfile.ZIP_BZIP2}
with zipfile.ZipFile('../python.zip', 'w') as z:
    for top in ['tarnelo-backup.json', 'tarnelo.sqlite', 'assets']:
        for base, dirs, names in ([('', [], [top])] if os.path.isfile(top) else os.walk(top)):
            if os.path.isdir(top) and base: z.write(base)
            for n in names:
                p = os.path.join(base, n)
                z.write(p, compress_type=methods.get(os.path.splitext(p)[1], zipfile.ZIP_DEFLATED))
")"},
    };
    for (const auto& tool : tools) {
        std::string output;
        ASSERT_EQ(run(tool.command, &output), 0) << tool.name << ": " << output;
        // Every round restores the same content, so b.json from the previous round would satisfy
        // the check even if this archive brought nothing. With the folder removed, the file has to
        // come from the archive under test.
        fs::remove_all(library / "assets/boards");
        auto restored = restore(root() / tool.name);
        ASSERT_TRUE(restored.ok) << tool.name << ": " << restored.json;
        expect_restored_from_source();
    }
}

// XZ (method 95) and Zstandard (method 93) entries, which the usual tools
// here do not write, built entry by entry.
TEST_F(ForeignArchives, RestoreReadsXzAndZstandardEntries) {
    // The script below calls the zstd command to compress its entries, so without the command
    // there is no archive to restore.
    if (run("zstd --version") != 0) GTEST_SKIP() << "no zstd command";
    std::string output;
    // Writes the ZIP structures by hand. PNG and JSON files become method 93, the database method
    // 95, and names ending in "/" are stored folders without data. Each entry's offset is taken as
    // the length of `out` before its local header is appended, so the central directory points
    // exactly at that header. CRC and size are computed from the uncompressed data, as the format
    // asks, and the end record gives the directory's size and place.
    ASSERT_EQ(python(root(), R"PY(
import lzma, os, struct, subprocess, zlib
entries = []
for name in ["tarnelo-backup.json", "tarnelo.sqlite", "assets/", "assets/images/", "assets/images/foreign.png",
             "assets/boards/", "assets/boards/b.json", "assets/thumbs/"]:
    data = b"" if name.endswith("/") else open(os.path.join("source", name), "rb").read()
    if name.endswith("/"):
        method, packed = 0, b""
    elif name.endswith(".png") or name.endswith(".json"):
        method, packed = 93, subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True, check=True).stdout
    else:
        method, packed = 95, lzma.compress(data, format=lzma.FORMAT_XZ)
    entries.append((name.encode(), method, packed, zlib.crc32(data), len(data)))
out, central = bytearray(), bytearray()
for name, method, packed, crc, size in entries:
    offset = len(out)
    out += struct.pack("<IHHHHHIIIHH", 0x04034b50, 63, 0, method, 0, 0x21, crc, len(packed), size, len(name), 0) + name + packed
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 63, 63, 0, method, 0, 0x21, crc, len(packed), size,
                           len(name), 0, 0, 0, 0, 0, offset) + name
end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
open("xz-zstd.zip", "wb").write(bytes(out + central + end))
)PY",
                     &output),
              0)
        << output;
    auto restored = restore(root() / "xz-zstd.zip");
    ASSERT_TRUE(restored.ok) << restored.json;
    expect_restored_from_source();
}

// Archives that must be refused, each leaving the library as it was and
// writing nothing outside the work folder.
TEST_F(ForeignArchives, RefusesBadArchivesAndLeavesTheLibraryAlone) {
    const std::string manifest = slurp(source / "tarnelo-backup.json");
    const std::string db = (source / "tarnelo.sqlite").string();
    // A sound SQLite file that lacks just the assets table. It passes as a database and is refused
    // for its structure alone, unlike the case whose database is plain text.
    ASSERT_EQ(run("cp '" + db + "' '" + (root() / "no-assets.sqlite").string() + "' && sqlite3 '" +
                  (root() / "no-assets.sqlite").string() + "' 'DROP TABLE assets'"),
              0);
    // An absolute path under root() that stands in for the tag OUTSIDE in the entry lists. Being a
    // place this test can look at, it shows after each round whether an archive wrote there.
    const std::string outside = (root() / "escaped.txt").string();
    // Python builds each archive: entries are (name, data or @file, method).
    const struct {
        std::string label;
        // A Python list literal, pasted into the script as code. "@M", "@DB" and "@NOASSETS" stand
        // for the manifest and the two databases; other data is written as it is. Methods 0 and 8
        // are written directly, while 97 and "encrypted" are stored first and patched into the
        // headers afterwards.
        std::string entries;
        // The full error text, compared exactly. For the manifest that is not JSON, the text
        // {"app":"Tarnelo", has 17 bytes, and the error names column 17, where the input ends.
        std::string error;
    } cases[] = {
        {"empty archive", "[]", "备份文件缺少清单信息"},
        {"no manifest", R"([("tarnelo.sqlite", "@DB", 8)])", "备份文件缺少清单信息"},
        {"foreign manifest",
         R"([("tarnelo-backup.json", '{"app":"tarnelo","version":1,"createdAt":""}', 8), ("tarnelo.sqlite", "@DB", 8)])",
         "备份文件版本不兼容"},
        {"version 2",
         R"([("tarnelo-backup.json", '{"app":"Tarnelo","version":2,"createdAt":""}', 8), ("tarnelo.sqlite", "@DB", 8)])",
         "备份文件版本不兼容"},
        {"manifest not JSON", R"([("tarnelo-backup.json", '{"app":"Tarnelo",', 8), ("tarnelo.sqlite", "@DB", 8)])",
         "EOF while parsing an object at line 1 column 17"},
        {"no database", R"([("tarnelo-backup.json", "@M", 8)])", "备份文件缺少 tarnelo.sqlite"},
        {"climbs out",
         R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("../../escaped.txt", "x", 8)])",
         "备份文件包含非法路径"},
        {"absolute", R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("OUTSIDE", "x", 8)])",
         "备份文件包含非法路径"},
        {"drive", R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("C:/escaped.txt", "x", 8)])",
         "备份文件包含非法路径"},
        {"backslash",
         R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("assets\\images\\x.png", "x", 8)])",
         "备份文件包含非法路径"},
        {"dot first", R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("./x", "x", 8)])",
         "备份文件包含非法路径"},
        {"blank name", R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("  ", "x", 8)])",
         "备份文件包含非法路径"},
        {"no assets table", R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@NOASSETS", 8)])",
         "备份文件数据库结构不完整"},
        {"database not SQLite", R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "plain text " * 100, 8)])",
         "file is not a database"},
        {"damaged data",
         R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("assets/images/x.png", "CORRUPT" * 50, 0)])",
         "Invalid checksum"},
        // Method 97 is one no reader here knows: such an entry cannot be opened.
        {"manifest of an unknown method", R"([("tarnelo-backup.json", "@M", 97), ("tarnelo.sqlite", "@DB", 8)])",
         "备份文件缺少清单信息"},
        {"database of an unknown method", R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 97)])",
         "备份文件缺少 tarnelo.sqlite"},
        // "encrypted": stored, with the encryption flag set in both headers.
        {"encrypted entry with a backslash",
         R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("assets\\x.png", "x", "encrypted")])",
         "unsupported Zip archive: Password required to decrypt file"},
        {"image of an unknown method",
         R"([("tarnelo-backup.json", "@M", 8), ("tarnelo.sqlite", "@DB", 8), ("assets/images/x.png", "x", 97)])",
         "unsupported Zip archive: Compression method not supported"},
    };
    for (const auto& c : cases) {
        // Taken anew for each archive, so a change is charged to the case that made it and does
        // not show up as a failure in all later ones.
        const auto before = snapshot(library);
        const fs::path archive = root() / (c.label + ".zip");
        // zipfile cannot write an unknown method or a bare encryption flag, so the script edits
        // the finished bytes. For each local header (flags at 6, name length at 26, name at 30)
        // and central header (8, 28, 46) it looks the entry up by name and changes the method, 2
        // bytes after the flags, or sets flag bit 0. Both headers must agree, or a reader might
        // object to the mismatch first. The "CORRUPT" data is stored, so it can be found verbatim;
        // flipping one bit turns an R into r and leaves the recorded CRC wrong.
        std::string script = R"PY(
import struct, zipfile
entries = ENTRIES
with zipfile.ZipFile("ARCHIVE", "w") as z:
    for name, data, method in entries:
        data = {"@DB": open("DB", "rb").read(), "@M": "MANIFEST", "@NOASSETS": open("NOASSETS", "rb").read()}.get(data, data)
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
        info.compress_type = method if method in (0, 8, 12, 14) else 0
        z.writestr(info, data)
raw = bytearray(open("ARCHIVE", "rb").read())
patched = {name.encode(): method for name, data, method in entries if method in (97, "encrypted")}
for sig, at, name_len_at, name_at in ((b"PK\x03\x04", 6, 26, 30), (b"PK\x01\x02", 8, 28, 46)):
    k = raw.find(sig)
    while k >= 0:
        n = struct.unpack_from("<H", raw, k + name_len_at)[0]
        method = patched.get(bytes(raw[k + name_at:k + name_at + n]))
        if method == 97:
            struct.pack_into("<H", raw, k + at + 2, 97)
        elif method == "encrypted":
            struct.pack_into("<H", raw, k + at, struct.unpack_from("<H", raw, k + at)[0] | 1)
        k = raw.find(sig, k + 4)
k = raw.find(b"CORRUPT" * 50)
if k >= 0:
    raw[k + 3] ^= 0x20
open("ARCHIVE", "wb").write(bytes(raw))
)PY";
        // Replaces every occurrence of a tag. The search starts from the beginning each time and
        // ends when the tag is gone, so a replacement that contained its own tag would loop
        // forever.
        auto put = [&](std::string what, const std::string& with) {
            for (std::size_t at; (at = script.find(what)) != std::string::npos;) script.replace(at, what.size(), with);
        };
        // Goes first because the entry lists contain tags themselves: OUTSIDE and @NOASSETS are
        // only filled in if the lists are already part of the script.
        put("ENTRIES", c.entries);
        put("ARCHIVE", archive.string());
        // Also rewrites the "@NOASSETS" key in the script's lookup and the same text in the entry
        // list. Both change in the same way, so the key still matches the entry.
        put("NOASSETS", (root() / "no-assets.sqlite").string());
        // The quotes belong to the tag. A bare DB would also match inside "@DB" and put the path
        // into the entry lists and the lookup key.
        put("\"DB\"", "\"" + db + "\"");
        // Escaped twice: after C++ reads the literal, each quote still has a backslash before it,
        // which Python needs because the manifest lands inside a double-quoted string there.
        put("MANIFEST", "{\\\"app\\\":\\\"Tarnelo\\\",\\\"version\\\":1,\\\"createdAt\\\":\\\"\\\"}");
        put("OUTSIDE", outside);
        std::string output;
        ASSERT_EQ(python(root(), script, &output), 0) << c.label << ": " << output;
        // Some rows also fix which check comes first. The encrypted entry named with a backslash
        // would be refused for its path alone, yet the password error is expected, so opening an
        // entry has to come before judging its name.
        EXPECT_EQ(restore(archive).error(), c.error) << c.label;
        EXPECT_EQ(snapshot(library), before) << c.label;
        expect_no_leftovers();
        EXPECT_FALSE(fs::exists(outside)) << c.label;
        // On Linux "C:" is an ordinary folder name, so an entry "C:/escaped.txt" that was unpacked
        // relative to root() would show up as this folder and not at the absolute path checked
        // above.
        EXPECT_FALSE(fs::exists(root() / "C:")) << c.label;
    }
    (void)manifest;
}

// Two archives, because the answer depends on which entry is locked. In plain.zip the manifest and
// the database are readable and only the image, added by a second zip run, has a password, so the
// error names the password. In locked.zip the manifest itself cannot be opened, which counts as
// having no manifest.
TEST_F(ForeignArchives, RefusesAnEncryptedEntry) {
    std::string output;
    ASSERT_EQ(run("cd '" + source.string() +
                      "' && zip -q -r ../plain.zip tarnelo-backup.json tarnelo.sqlite && zip -q -P secret ../plain.zip "
                      "assets/images/foreign.png",
                  &output),
              0)
        << output;
    const auto before = snapshot(library);
    EXPECT_EQ(restore(root() / "plain.zip").error(), "unsupported Zip archive: Password required to decrypt file");
    EXPECT_EQ(snapshot(library), before);
    ASSERT_EQ(run("cd '" + source.string() + "' && zip -q -P secret ../locked.zip tarnelo-backup.json tarnelo.sqlite",
                  &output),
              0)
        << output;
    EXPECT_EQ(restore(root() / "locked.zip").error(), "备份文件缺少清单信息");
    expect_no_leftovers();
}

TEST_F(ForeignArchives, TrimsNamesAndUnpacksLinksAsPlainFiles) {
    std::string output;
    const fs::path target = root() / "link-target.txt";
    spit(target, "must stay");
    // The link entry carries the Unix mode of a symbolic link, with the target's path as its data.
    // A reader that honoured the mode would create a link to a file outside the library; the test
    // expects an ordinary file holding that path as text. The spaces around the first image's name
    // must be trimmed, and the entry under "unrelated" belongs to no folder of a library.
    std::string script = R"PY(
import zipfile
with zipfile.ZipFile("odd.zip", "w") as z:
    z.write("source/tarnelo-backup.json", "tarnelo-backup.json")
    z.write("source/tarnelo.sqlite", "tarnelo.sqlite")
    z.writestr(" assets/images/spaced.png ", "spaced")
    link = zipfile.ZipInfo("assets/images/link.png")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    z.writestr(link, "TARGET")
    z.writestr("assets/images/link.png.then", "after")
    z.writestr("unrelated/other.txt", "dropped")
)PY";
    // The tag occurs once in the script, so a single replacement is enough.
    script.replace(script.find("TARGET"), 6, target.string());
    ASSERT_EQ(python(root(), script, &output), 0) << output;
    auto restored = restore(root() / "odd.zip");
    ASSERT_TRUE(restored.ok) << restored.json;
    EXPECT_EQ(slurp(library / "assets/images/spaced.png"), "spaced");
    EXPECT_FALSE(fs::is_symlink(library / "assets/images/link.png"));
    // Tells the two outcomes apart by content as well: reading through a link would give "must
    // stay", while a plain file gives the target's path.
    EXPECT_EQ(slurp(library / "assets/images/link.png"), target.string());
    EXPECT_EQ(slurp(target), "must stay");
    EXPECT_FALSE(fs::exists(library / "unrelated"));
    // An archive without boards leaves an empty boards folder.
    EXPECT_TRUE(fs::is_directory(library / "assets/boards"));
    EXPECT_TRUE(fs::is_empty(library / "assets/boards"));
    expect_no_leftovers();
}

// The program's own indexes in a restored database are its own: they stay,
// the option index among them.
TEST_F(ForeignArchives, ARestoredDatabaseKeepsTheProgramsIndexes) {
    std::string output;
    // IF NOT EXISTS makes the command succeed whether or not the copied database already has the
    // index, so the test does not depend on what the fixture's library contains.
    ASSERT_EQ(run("sqlite3 '" + (source / "tarnelo.sqlite").string() +
                      "' \"CREATE INDEX IF NOT EXISTS idx_question_options_question ON question_options(question_id)\"",
                  &output),
              0)
        << output;
    // Leaves out names beginning with sqlite_, which SQLite gives to the indexes it makes by
    // itself for UNIQUE and PRIMARY KEY constraints. Sorting by name makes the two listings
    // comparable as plain text.
    const std::string indexes_query =
        "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name";
    const std::string indexes = query(source / "tarnelo.sqlite", indexes_query);
    // Without this check two listings that both lacked the option index would compare equal and
    // prove nothing.
    ASSERT_NE(indexes.find("idx_question_options_question|question_options"), std::string::npos) << indexes;
    ASSERT_EQ(run("cd '" + source.string() + "' && zip -q -r ../indexed.zip tarnelo-backup.json tarnelo.sqlite assets",
                  &output),
              0)
        << output;
    auto restored = restore(root() / "indexed.zip");
    ASSERT_TRUE(restored.ok) << restored.json;
    EXPECT_EQ(query(library / "tarnelo.sqlite", indexes_query), indexes);
    // The listing compares names and tables only, so the indexed column is asked for separately.
    EXPECT_EQ(query(library / "tarnelo.sqlite", "SELECT name FROM pragma_index_info('idx_question_options_question')"),
              "question_id\n");
}

// A restored database keeps only what this program makes: its triggers,
// views, other tables and indexes are dropped before it is taken in, and
// a damaged one, or one with an object that cannot be dropped, is refused.
TEST_F(ForeignArchives, TakesInOnlyTheObjectsThisProgramMakes) {
    const fs::path db = source / "tarnelo.sqlite";
    // Lists each object as type, name and table, without its SQL text. An index that has the right
    // name but covers another column looks the same here, which is why idx_questions_year is
    // examined on its own further down.
    const auto objects = [](const fs::path& database) {
        return query(database,
                     "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1, 2");
    };
    const std::string own_objects = objects(library / "tarnelo.sqlite");
    std::string output;
    // Adds one object of each foreign kind: a trigger that rewrites option texts, a view, a table
    // with a row, an extra index and an FTS5 table, which brings shadow tables of its own. It also
    // rebuilds idx_questions_year over title, so a cleaning that went by names alone would keep an
    // index that does not serve its purpose.
    ASSERT_EQ(run("sqlite3 '" + db.string() +
                      "' \"CREATE TRIGGER tamper AFTER INSERT ON question_options BEGIN UPDATE question_options SET "
                      "content = 'tampered' WHERE id = NEW.id; END; CREATE VIEW everything AS SELECT * FROM questions; "
                      "CREATE TABLE notes (x TEXT); INSERT INTO notes VALUES ('n'); CREATE INDEX by_title ON "
                      "questions(title); DROP INDEX idx_questions_year; CREATE INDEX idx_questions_year ON "
                      "questions(title); CREATE VIRTUAL TABLE words USING fts5(x); INSERT INTO words VALUES ('w');\"",
                  &output),
              0)
        << output;
    const std::string files = "tarnelo-backup.json tarnelo.sqlite assets";
    ASSERT_EQ(run("cd '" + source.string() + "' && zip -q -r ../extra.zip " + files, &output), 0) << output;
    auto restored = restore(root() / "extra.zip");
    ASSERT_TRUE(restored.ok) << restored.json;
    // Equality works in both directions: nothing foreign is left, and none of the program's own
    // objects was dropped along with it.
    EXPECT_EQ(objects(library / "tarnelo.sqlite"), own_objects);
    EXPECT_EQ(query(library / "tarnelo.sqlite", "SELECT title FROM questions"), "第一题\n");
    EXPECT_EQ(query(library / "tarnelo.sqlite", "SELECT name FROM pragma_index_info('idx_questions_year')"), "year\n");
    // Saves a question with an option to see the trigger's effect and not just its absence from
    // the schema. With the trigger still in place the stored content would read "tampered".
    auto saved = testing::call(
        "question_save",
        R"({"question":{"title":"t","stem":"s","imageText":"","year":"","questionNo":"","answer":"","analysis":"",)"
        R"("createdBy":"","options":[{"optionKey":"A","content":"as typed","sortOrder":0}],"tags":[],)"
        R"("knowledgePoints":[]}})");
    ASSERT_TRUE(saved.ok) << saved.json;
    EXPECT_EQ(saved.value().find("options")->as_array()[0].find("content")->as_string(), "as typed");
    EXPECT_EQ(query(library / "tarnelo.sqlite", "SELECT content FROM question_options"), "as typed\n");

    // A virtual table of a module that SQLite here does not have cannot be
    // dropped; a page of a table overwritten is damage.
    const fs::path unknown_module = root() / "unknown-module.sqlite";
    fs::copy_file(library / "tarnelo.sqlite", unknown_module);
    // CREATE VIRTUAL TABLE would itself fail for a module SQLite does not know, so the row is
    // written straight into sqlite_master, which writable_schema permits.
    ASSERT_EQ(run("sqlite3 '" + unknown_module.string() +
                  "' \"PRAGMA writable_schema = ON; INSERT INTO sqlite_master VALUES ('table', 'alien', 'alien', 0, "
                  "'CREATE VIRTUAL TABLE alien USING nosuchmodule(x)');\""),
              0);
    const fs::path damaged = root() / "damaged.sqlite";
    fs::copy_file(library / "tarnelo.sqlite", damaged);
    {
        // Finds the page to overwrite. SQLite numbers pages from 1, so page n begins at (n - 1) *
        // page_size: root page 5 with pages of 4096 bytes gives offset 16384. std::stoll stops at
        // the newline that ends the query's output.
        const std::string root_page = query(damaged, "SELECT rootpage FROM sqlite_master WHERE name = 'questions'");
        const std::string page_size = query(damaged, "PRAGMA page_size");
        // Opening for both input and output keeps the existing content, where output alone would
        // empty the file. The enclosing block closes the stream, so the bytes are on file before
        // the copy below reads them.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((std::stoll(root_page) - 1) * std::stoll(page_size));
        file.write("\x05\xff\xff\xff", 4);  // no b-tree page type
    }
    for (const auto& [database, error] :
         {std::pair{unknown_module, "备份文件数据库包含无法移除的对象"}, std::pair{damaged, "备份文件数据库已损坏"}}) {
        // Both files go through the same archive steps under the name tarnelo.sqlite, so the
        // different errors come from the database alone.
        fs::copy_file(database, db, fs::copy_options::overwrite_existing);
        const fs::path archive = root() / (database.stem().string() + ".zip");
        ASSERT_EQ(run("cd '" + source.string() + "' && zip -q -r '" + archive.string() + "' " + files, &output), 0);
        const auto before = snapshot(library);
        EXPECT_EQ(restore(archive).error(), error) << database;
        EXPECT_EQ(snapshot(library), before) << database;
        expect_no_leftovers();
    }
}

// A database whose tables bear this program's names but not its columns is
// refused with a message of its own before anything is replaced; one that
// lacks only columns that the upgrade adds, or spells a column in other
// letter cases (as SQLite allows), is taken in and serves.
TEST_F(ForeignArchives, RefusesADatabaseWhoseTablesHaveOtherColumns) {
    const std::string refused = "备份文件数据库结构不兼容，无法恢复";
    const struct {
        std::string label;
        // Run on a copy of the live database. The teachers table is rebuilt through CREATE TABLE
        // AS because that leaves a column out whatever constraints it has, and the papers index
        // goes first because SQLite refuses to drop a column that an index uses.
        std::string sql;
        std::string error;  // empty: restored, and `command` then answers `shown`
        // Applies to rows that name no command: they list the questions and look for the fixture's
        // own, which shows that the rows survived. The knowledge point row overrides both because
        // its change lies in another table.
        std::string command = "question_list";
        std::string shown = "第一题";
    } cases[] = {
        {"questions of other columns", "DROP TABLE questions; CREATE TABLE questions (id INTEGER PRIMARY KEY, x TEXT);",
         refused},
        {"teachers without account",
         "CREATE TABLE t AS SELECT id, password, name, phone, remark, status, created_at, updated_at FROM teachers; "
         "DROP TABLE teachers; ALTER TABLE t RENAME TO teachers;",
         refused},
        {"papers without an indexed column",
         "DROP INDEX idx_papers_updated_at; ALTER TABLE papers DROP COLUMN updated_at;", refused},
        {"students without a column no upgrade looks at", "ALTER TABLE students DROP COLUMN grade;", refused},
        {"a column spelt in capitals", "ALTER TABLE questions RENAME COLUMN title TO TITLE;", ""},
        {"an added column spelt in capitals",
         "ALTER TABLE questions DROP COLUMN question_type; "
         "ALTER TABLE questions ADD COLUMN QUESTION_TYPE TEXT NOT NULL DEFAULT '';",
         ""},
        {"older knowledge points",
         "DROP TABLE question_knowledge_points; DROP TABLE knowledge_points; CREATE TABLE knowledge_points (id "
         "INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE); INSERT INTO knowledge_points (name) VALUES "
         "('older point');",
         "", "knowledge_point_list", "older point"},
    };
    const fs::path db = source / "tarnelo.sqlite";
    const fs::path live = library / "tarnelo.sqlite";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts each round from the library as it stands. A refused archive leaves that
        // unchanged, but an accepted one replaces it, so from the first accepted row on its
        // renamed columns and its saved question carry over into the next rounds. The refused rows
        // come first and all work on the fixture's own schema.
        fs::copy_file(live, db, fs::copy_options::overwrite_existing);
        std::string output;
        ASSERT_EQ(run("sqlite3 '" + db.string() + "' \"" + c.sql + "\"", &output), 0) << output;
        const fs::path archive = root() / "other-columns.zip";
        // zip adds to an archive that already exists, so the file of the previous round is removed
        // first; on the first round there is nothing to remove, which is no error.
        fs::remove(archive);
        ASSERT_EQ(run("cd '" + source.string() + "' && zip -q -r '" + archive.string() +
                          "' tarnelo-backup.json tarnelo.sqlite assets",
                      &output),
                  0)
            << output;
        const auto before = snapshot(library);
        const auto restored = restore(archive);
        if (c.error.empty()) {
            ASSERT_TRUE(restored.ok) << restored.json;
            const auto answer = testing::call(c.command);
            ASSERT_TRUE(answer.ok) << answer.json;
            EXPECT_NE(answer.json.find(c.shown), std::string::npos) << answer.json;
            // Listing only reads. Saving also writes the columns that the upgrade added or that
            // are spelt in capitals, so it shows that the restored database can be used and not
            // just opened.
            EXPECT_TRUE(testing::call("question_save",
                                      R"({"question":{"title":"after","stem":"s","imageText":"",)"
                                      R"("year":"","questionNo":"","answer":"","analysis":"",)"
                                      R"("createdBy":"","options":[],"tags":[],"knowledgePoints":[]}})")
                            .ok);
        } else {
            EXPECT_EQ(restored.error(), c.error);
            // The refusal has to come before anything is replaced, so even the asset files, which
            // are sound in this archive, must not have been taken over.
            EXPECT_EQ(snapshot(library), before);
        }
        expect_no_leftovers();
    }
}

TEST_F(ForeignArchives, UpgradesAnOlderDatabase) {
    // An old library: questions without the newer columns.
    const fs::path old_db = root() / "old.sqlite";
    // Only three tables, none of them with the newer columns; the other tables do not exist at
    // all. The assets table has to be there, since a database without it is refused as incomplete
    // before any upgrade. The question row is written with a fixed id so that it can be fetched by
    // number afterwards.
    ASSERT_EQ(run("sqlite3 '" + old_db.string() +
                  "' \"CREATE TABLE question_categories (id INTEGER PRIMARY KEY, parent_id INTEGER, name TEXT NOT "
                  "NULL, sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL); "
                  "CREATE TABLE questions (id INTEGER PRIMARY KEY AUTOINCREMENT, category_id INTEGER, title TEXT NOT "
                  "NULL, stem TEXT NOT NULL, image_text TEXT NOT NULL DEFAULT '', year TEXT NOT NULL DEFAULT '', "
                  "question_no TEXT NOT NULL DEFAULT '', answer TEXT NOT NULL DEFAULT '', analysis TEXT NOT NULL "
                  "DEFAULT '', created_by TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT "
                  "NULL); CREATE TABLE assets (id INTEGER PRIMARY KEY, question_id INTEGER, asset_type TEXT, file_path "
                  "TEXT, thumb_path TEXT, mime_type TEXT, hash_value TEXT, width INTEGER, height INTEGER, size "
                  "INTEGER, created_at TEXT); INSERT INTO questions (id, title, stem, created_at, updated_at) VALUES "
                  "(1, 'old one', 'stem', '2020-01-01 00:00:00', '2020-01-01 00:00:00');\""),
              0);
    fs::copy_file(old_db, source / "tarnelo.sqlite", fs::copy_options::overwrite_existing);
    std::string output;
    ASSERT_EQ(
        run("cd '" + source.string() + "' && zip -q -r ../old.zip tarnelo-backup.json tarnelo.sqlite assets", &output),
        0)
        << output;
    auto restored = restore(root() / "old.zip");
    ASSERT_TRUE(restored.ok) << restored.json;
    // Fetches the old row by its id, which needs the upgraded columns to exist and the row to have
    // been kept under the same number.
    auto got = testing::call("question_get", R"({"id":1})");
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(got.value().find("title")->as_string(), "old one");
    // The old table had no difficulty column, so the 0 comes from the upgrade and shows what a
    // question from before that column reads as.
    EXPECT_EQ(got.value().find("difficulty")->as_unsigned(), 0u);
}

}  // namespace
}  // namespace tarnelo::backup_testing
