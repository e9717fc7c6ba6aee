// The zip writer's entry times: MS-DOS fields of one UTC instant, whatever
// the local time zone does with it.
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backup_test_support.h"
#include "files/zip_writer.h"

namespace tarnelo::backup_testing {
namespace {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        // Copied before setenv() below, which may invalidate the pointer getenv() gave.
        if (old != nullptr) saved_ = old;
        had_ = old != nullptr;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts back the earlier TZ and calls tzset() again, since the variable and the C library's
    // zone are process-wide and later tests would otherwise run in this zone.
    ~ZoneScope() {
        if (had_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string saved_;
    // Kept apart from saved_ because a TZ set to an empty string is not the same as no TZ at all.
    bool had_ = false;
};

TEST(ZipEntryTime, FieldsAreTheUtcInstantEvenInADaylightSavingGap) {
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time zone data";
    ZoneScope zone("Europe/Berlin");
    // 2024-03-31 02:30:10 UTC: as a Berlin wall-clock time it does not exist.
    const ZipEntryOptions options = zip_entry_options_at(1711852210);
    EXPECT_EQ(options.dos_date, (2024 - 1980) << 9 | 3 << 5 | 31);
    // DOS time counts seconds in steps of two, so 10 s is stored as 5.
    EXPECT_EQ(options.dos_time, 2 << 11 | 30 << 5 | 5);

    testing::TempDir dir;
    const fs::path archive = dir.path() / "t.zip";
    const int fd = ::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    auto writer = ZipWriter::start(fd);
    ASSERT_TRUE(writer) << writer.error();
    spit(dir.path() / "tree/a.txt", "a");
    ASSERT_TRUE(writer->add_bytes("m.json", "{}", options));
    ASSERT_TRUE(zip_add_dir(*writer, dir.path() / "tree", "tree", options));
    // A folder that does not exist is no error and adds no entry: the listing below has three
    // names.
    ASSERT_TRUE(zip_add_dir(*writer, dir.path() / "missing", "missing", options));
    ASSERT_TRUE(writer->finish());

    std::string out;
    EXPECT_EQ(python(dir.path(), R"PY(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.filename, i.date_time)
)PY",
                     &out, "'" + archive.string() + "'"),
              0)
        << out;
    EXPECT_EQ(out,
              "m.json (2024, 3, 31, 2, 30, 10)\ntree/ (2024, 3, 31, 2, 30, 10)\ntree/a.txt (2024, 3, 31, 2, 30, 10)\n");
}

// The year field has seven bits counted from 1980, so 2107 is the last year it holds. 0x21 is 1 <<
// 5 | 1, which is January 1 of year 0.
TEST(ZipEntryTime, YearsOutsideTheFormatBecome1980) {
    EXPECT_EQ(zip_entry_options_at(0).dos_date, 0x21);
    EXPECT_EQ(zip_entry_options_at(0).dos_time, 0);
    EXPECT_EQ(zip_entry_options_at(4354819200).dos_date, 0x21);  // 2108-01-01
    EXPECT_EQ(zip_entry_options_at(315532800).dos_date, 0x21);   // 1980-01-01 itself
}

}  // namespace
}  // namespace tarnelo::backup_testing
