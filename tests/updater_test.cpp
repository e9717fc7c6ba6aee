// The updater: release descriptions, version order, the proxy rule, minisign
// signatures (made by the real minisign tool), the HTTPS client against a
// local server with a test authority (and hostile answers: bodies without
// end, announced sizes beyond the bounds), the memory a whole update takes,
// and the self-replacing install.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "files/data_url.h"
#include "shell/updater/client.h"
#include "shell/updater/install.h"
#include "shell/updater/minisign.h"
#include "support/harness.h"

namespace tarnelo::shell {
namespace {

namespace fs = std::filesystem;
using tarnelo::testing::TempDir;

// Reads in binary so the bytes come back unchanged. A file that cannot be opened gives an empty
// text, so a log that was not written yet reads as a log without entries.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole content and creates no folders: the parent must exist, which is why tests
// create the "tarnelo" folder under the server root before serving a description. An existing file
// keeps its mode.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The parentheses make the redirection cover a whole chain of commands joined by "&&", not just
// the last one. A failing command is a fatal failure here, but that ends only this helper; the
// calling test goes on.
void run(const std::string& command) {
    ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

// A file opened for reading, closed at the end of the scope.
struct ReadFd {
    // A failed open leaves -1 in `fd`, which the destructor skips. The close-on-exec flag keeps
    // the descriptor out of the programs that `run` starts while it is open.
    explicit ReadFd(const fs::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
    // Copying is barred because two owners would close the same number twice, and the second close
    // could hit a descriptor opened in the meantime.
    ReadFd(const ReadFd&) = delete;
    ReadFd& operator=(const ReadFd&) = delete;
    ~ReadFd() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// The names in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    // The iteration order of a folder is unspecified, so the sort below is what makes the result
    // comparable with a fixed list. Names starting with a dot are included, as the updater's work
    // files have such names.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The returned lookup owns its map, so it may outlive the caller's. A variable set to the empty
// text comes back as an empty string and not as nullopt; the proxy cases need that difference.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(std::string(name));
        return it != vars.end() ? std::optional<std::string>(it->second) : std::nullopt;
    };
}

// ---- versions, dates, release descriptions ------------------------------

TEST(UpdaterVersions, OrderSemanticVersionsByPrecedence) {
    // Every pair is low before high. The numeric parts compare as numbers, so 0.2.9 is below
    // 0.2.10 and beta.2 below beta.11, where a text comparison would say the opposite. A numeric
    // identifier ranks below a word (alpha.1 before alpha.beta), a longer list above its own
    // prefix, and a pre-release below its release.
    const std::vector<std::pair<std::string, std::string>> ascending = {
        {"0.2.9", "0.2.10"},
        {"1.2.3-alpha", "1.2.3-alpha.1"},
        {"1.2.3-alpha.1", "1.2.3-alpha.beta"},
        {"1.2.3-beta", "1.2.3-beta.2"},
        {"1.2.3-beta.2", "1.2.3-beta.11"},
        {"1.2.3-rc.1", "1.2.3"},
        {"1.2.3", "v1.2.4"},
        {"9.99.99", "10.0.0"},
    };
    for (const auto& [low, high] : ascending) {
        const auto a = parse_semver(low);
        const auto b = parse_semver(high);
        // Both results are dereferenced below, so a version that does not parse has to end the
        // test here.
        ASSERT_TRUE(a && b) << low << " " << high;
        EXPECT_LT(*a, *b) << low << " < " << high;
        EXPECT_GT(*b, *a) << high << " > " << low;
    }
    // Build metadata takes no part in the order, so the two versions count as equal. The line
    // below shows that a leading lowercase "v" is accepted and dropped from the text form.
    EXPECT_EQ(*parse_semver("1.2.3+build.5"), *parse_semver("1.2.3"));
    EXPECT_EQ(parse_semver("v0.2.4")->text(), "0.2.4");
    // Among the refused forms: an uppercase "V", leading zeros in the core and in a numeric
    // pre-release identifier, empty identifiers, and a major number of 2^64, which is one more
    // than an unsigned 64-bit integer holds.
    for (std::string_view bad : {"1.2", "V1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.x", "",
                                 "18446744073709551616.0.0", "1.2.3+"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

TEST(UpdaterVersions, ReadRfc3339DatesOnly) {
    // The accepted forms include lowercase separators, a leap day in a leap year, fractions of a
    // second, numeric offsets and a leap second written as 60.
    for (std::string_view good : {"2025-03-07T14:05:09Z", "2025-03-07t14:05:09z", "2024-02-29T00:00:00+08:00",
                                  "2025-03-07T14:05:09.123456-05:30", "2016-12-31T23:59:60Z"}) {
        EXPECT_TRUE(is_rfc3339(good)) << good;
    }
    // These break one rule at a time: no time, a blank as separator, no offset, February 29 in a
    // year that is not a leap year, month 13, hour 24, a point without digits, an offset without
    // its colon.
    for (std::string_view bad :
         {"2025-03-07", "2025-03-07 14:05:09Z", "2025-03-07T14:05:09", "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z",
          "2025-03-07T24:00:00Z", "2025-03-07T14:05:09.Z", "2025-03-07T14:05:09+0800", "yesterday"}) {
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
    }
}

// Returns a value, so it cannot use the fatal ASSERT macros, which need a void function. Text that
// does not parse is recorded as a failure and the caller goes on with a default value.
json::Value release_json(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

TEST(UpdaterRelease, OffersANewerReleaseForThisPlatform) {
    // A description carries the signature file in Base64, while the offer holds it decoded. That
    // is why the tests below compare with the plain "signature file".
    const std::string sig = base64_encode("signature file");
    const SemVer current = *parse_semver("0.2.3");
    const auto keys = platform_keys();
    // Fatal, because the two keys are indexed right after it. The order matters: the key with the
    // "-bin" suffix stands first and is preferred over the plain platform key.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].substr(0, 6), "linux-");
    EXPECT_EQ(std::string(keys[0]), std::string(keys[1]) + "-bin");

    struct Case {
        std::string name, json, url;
    };
    const std::string k0(keys[0]), k1(keys[1]);
    // In the first case the description lists the plain key before the "-bin" one, yet the URL of
    // the latter is expected: the order of the keys decides, not the order in the JSON. The last
    // case has no `platforms` at all and falls back to the `url` and `signature` at the top level.
    const std::vector<Case> cases = {
        {"with the installer kind first",
         R"({"version":"0.2.4","platforms":{")" + k1 + R"(":{"url":"https://u/plain","signature":")" + sig + R"("},")" +
             k0 + R"(":{"url":"https://u/kind","signature":")" + sig + R"("}}})",
         "https://u/kind"},
        {"without the kind",
         R"({"version":"v0.3.0","platforms":{")" + k1 + R"(":{"url":"https://u/plain","signature":")" + sig +
             R"("},"windows-x86_64":{"url":"https://u/w","signature":")" + sig + R"("}}})",
         "https://u/plain"},
        {"one download for all",
         R"({"version":"1.0.0-rc.1","notes":"新功能","pub_date":"2025-03-07T14:05:09Z","url":"https://u/all","signature":")" +
             sig + R"("})",
         "https://u/all"},
    };
    for (const Case& c : cases) {
        const json::Value raw = release_json(c.json);
        auto offer = read_release(raw, current, keys);
        // Two levels are checked: the outer result says whether the description could be used, the
        // inner optional whether it offers something newer. The streamed `error()` is evaluated
        // only when the assertion fails, so it does not touch the error of a successful result.
        ASSERT_TRUE(offer) << c.name << ": " << offer.error();
        ASSERT_TRUE(*offer) << c.name;
        EXPECT_EQ((*offer)->url, c.url) << c.name;
        EXPECT_EQ((*offer)->signature, "signature file") << c.name;
        EXPECT_EQ((*offer)->raw_json, raw) << c.name;
    }
    // Index 2 is the "one download for all" case, the one with notes and a date. Reordering the
    // table means changing this index.
    auto with_notes = read_release(release_json(cases[2].json), current, keys);
    EXPECT_EQ((*with_notes)->version, "1.0.0-rc.1");
    EXPECT_EQ((*with_notes)->body, "新功能");
    EXPECT_EQ((*with_notes)->date, "2025-03-07T14:05:09Z");
}

TEST(UpdaterRelease, OffersNothingThatIsNotNewer) {
    const SemVer current = *parse_semver("1.2.3-beta.2");
    // Covers the same version, an earlier pre-release of it, a lower patch number and a lower
    // minor number. The last two show that a full release does not beat a pre-release of a higher
    // version.
    for (std::string_view version : {"1.2.3-beta.2", "1.2.3-beta.1", "1.2.2", "0.9.0"}) {
        // Not newer: what the download would need is not asked for.
        const json::Value raw = release_json(R"({"version":")" + std::string(version) + R"("})");
        auto offer = read_release(raw, current, platform_keys());
        ASSERT_TRUE(offer) << version << ": " << offer.error();
        EXPECT_FALSE(*offer) << version;
    }
    // The release of a pre-release is newer than it.
    auto release = read_release(release_json(R"({"version":"1.2.3","url":"https://u/x","signature":"AAAA"})"), current,
                                platform_keys());
    ASSERT_TRUE(release && *release);
}

TEST(UpdaterRelease, RefusesDescriptionsItCannotUse) {
    const SemVer current = *parse_semver("0.2.3");
    // Each description is compared with its exact message. In the Base64 case, "not base64!" has
    // its blank at index 3 and a blank is byte 32, hence "Invalid symbol 32, offset 3". With a
    // `platforms` object present, the entry of this platform must be there and must have its own
    // `url`.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([1])", "the release JSON is not an object"},
        {R"({"url":"https://u/x","signature":"AAAA"})", "the release JSON has no `version` text"},
        {R"({"version":"0.3","url":"https://u/x","signature":"AAAA"})",
         "the `version` of the release JSON is not a semantic version: 0.3"},
        {R"({"version":"0.3.0","pub_date":"2025-03-07 14:05","url":"https://u/x","signature":"AAAA"})",
         "the `pub_date` of the release JSON is not an RFC 3339 date: 2025-03-07 14:05"},
        {R"({"version":"0.3.0","signature":"AAAA"})", "the release JSON has no `url`"},
        {R"({"version":"0.3.0","url":"https://u/x"})", "the release JSON has no `signature`"},
        {R"({"version":"0.3.0","url":"https://u/x","signature":"not base64!"})",
         "the update signature is not valid Base64: Invalid symbol 32, offset 3."},
        {R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://u/x","signature":"AAAA"}}})",
         "the platform `" + std::string(platform_keys()[1]) + "` was not found in the release JSON `platforms` object"},
        {R"({"version":"0.3.0","platforms":{")" + std::string(platform_keys()[1]) + R"(":{"signature":"AAAA"}}})",
         "the platform `" + std::string(platform_keys()[1]) + "` of the release JSON has no `url`"},
    };
    for (const auto& [text, error] : cases) {
        auto offer = read_release(release_json(text), current, platform_keys());
        ASSERT_FALSE(offer) << text;
        EXPECT_EQ(offer.error(), error) << text;
    }
}

// ---- settings and the proxy rule ------------------------------------------

TEST(UpdaterSettings, TakeTestOverridesOnlyInAnAutomatedRun) {
    const UpdaterConfig built{"https://updates.example.org/tarnelo/latest.json", "a2V5"};
    int lookups = 0;
    // Offers both overrides in both runs below, so a difference between the two results can come
    // only from the flag passed along.
    const EnvLookup counting = [&](std::string_view name) -> std::optional<std::string> {
        ++lookups;
        if (name == "TARNELO_TEST_UPDATE_ENDPOINT") return "https://127.0.0.1:1/tarnelo/latest.json";
        if (name == "TARNELO_TEST_UPDATE_CA") return "/tmp/ca.pem";
        return std::nullopt;
    };
    // This run has to come before the automated one: the counter is shared, and the check for zero
    // lookups holds only while nothing has asked yet.
    const UpdaterSettings normal = effective_updater_settings(built, false, counting);
    EXPECT_EQ(lookups, 0) << "a normal run reads no override";
    EXPECT_EQ(normal.endpoint, built.endpoint);
    EXPECT_EQ(normal.pubkey, built.pubkey);
    EXPECT_FALSE(normal.extra_ca_file);

    // The lookup answers nullopt for other names. So if a key override were asked for, it would
    // find nothing, and `pubkey` must come out as the built one.
    const UpdaterSettings automated = effective_updater_settings(built, true, counting);
    EXPECT_EQ(automated.endpoint, "https://127.0.0.1:1/tarnelo/latest.json");
    EXPECT_EQ(automated.pubkey, built.pubkey) << "the key is never overridden";
    EXPECT_EQ(automated.extra_ca_file, "/tmp/ca.pem");
}

// Checks the key compiled into the program and not a test key, so a build with a damaged key fails
// here before it could reject its own updates.
TEST(UpdaterSettings, TheBuiltKeyIsAMinisignPublicKey) {
    const UpdaterConfig built = built_updater_config();
    auto key = parse_minisign_key(built.pubkey);
    EXPECT_TRUE(key) << key.error();
    // 152 Base64 characters are 38 groups of four, which hold between 112 and 114 bytes: the whole
    // public key file with its comment line, not just the key itself.
    EXPECT_EQ(built.pubkey.size(), 152u);
}

TEST(UpdaterProxy, ChoosesByTheProgramsOwnRule) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string proxy, no_proxy;
    };
    // The rows pin these rules: the uppercase name wins over the lowercase one, HTTPS_PROXY over
    // ALL_PROXY, an empty proxy variable counts as unset, and HTTP_PROXY is ignored.
    // REQUEST_METHOD turns the proxy off as soon as it exists, even when it is empty, as the last
    // row shows.
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}}, "http://upper:1", ""},
        {{{"https_proxy", "http://lower:1"}}, "http://lower:1", ""},
        {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}}, "http://lower:1", ""},
        {{{"ALL_PROXY", "socks5://all:1"}, {"all_proxy", "socks5://lower:1"}}, "socks5://all:1", ""},
        {{{"all_proxy", "socks5://lower:1"}, {"HTTP_PROXY", "http://plain:1"}}, "socks5://lower:1", ""},
        {{{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://a:1"}}, "http://s:1", ""},
        {{{"HTTP_PROXY", "http://plain:1"}}, "", ""},
        {{{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "127.0.0.1"}, {"no_proxy", "x"}}, "http://s:1", "127.0.0.1"},
        {{{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "localhost"}}, "http://s:1", "localhost"},
        {{{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://a:1"}, {"REQUEST_METHOD", "GET"}}, "", ""},
        {{{"https_proxy", "http://s:1"}, {"REQUEST_METHOD", ""}}, "", ""},
    };
    for (const Case& c : cases) {
        const ProxyChoice choice = choose_proxy(env_of(c.env));
        // Lists the variables of the case, since the rows have no names to show in a failure.
        std::string described;
        for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
        EXPECT_EQ(choice.proxy, c.proxy) << described;
        EXPECT_EQ(choice.no_proxy, c.no_proxy) << described;
    }
}

// ---- signatures (the real minisign tool) ------------------------------------

// Two minisign key pairs and a scratch folder, made once per test program.
struct Keys {
    // Holds the key files that the two secret paths below point into, so it has to live as long as
    // they are used for signing.
    TempDir dir;
    fs::path good_secret, other_secret;
    std::string good_pubkey, other_pubkey;  // as the build keeps them: Base64 of the file
};

// The pairs are made on the first call, so a run of tests that need no key does not start minisign
// at all.
const Keys& keys() {
    static const Keys* made = [] {
        auto* k = new Keys;
        for (const char* name : {"good", "other"}) {
            const fs::path pub = k->dir.path() / (std::string(name) + ".pub");
            const fs::path sec = k->dir.path() / (std::string(name) + ".key");
            // With -W the secret key has no password. Without it, this command and every later
            // signing would wait for one to be typed.
            run("minisign -G -W -p " + pub.string() + " -s " + sec.string());
            (std::string(name) == "good" ? k->good_secret : k->other_secret) = sec;
            (std::string(name) == "good" ? k->good_pubkey : k->other_pubkey) = base64_encode(read_file(pub));
        }
        return k;
    }();
    return *made;
}

// The signature file of `file` made by minisign with `secret`, carrying the
// trusted comment `comment`.
std::string sign(const fs::path& file, const fs::path& secret, bool legacy = false,
                 std::string_view comment = "tarnelo-desktop test release") {
    // The signature file lands beside the signed file, and signing the same file again overwrites
    // it. Callers therefore keep the returned text and not the path.
    const fs::path sig = file.string() + ".minisig";
    // -l asks for the legacy kind, -x names the output and -t sets the trusted comment. The
    // comment goes through the shell in single quotes, so it may hold blanks and tabs but no
    // single quote itself.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + secret.string() + " -m " + file.string() + " -x " +
        sig.string() + " -t '" + std::string(comment) + "'");
    return read_file(sig);
}

std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
    std::istringstream in(text);
    std::string out, l;
    for (std::size_t i = 0; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
    return out;
}

TEST(UpdaterSignature, AcceptsOnlyTheDownloadSignedWithTheUpdateKey) {
    const Keys& k = keys();
    TempDir dir;
    const fs::path file = dir.path() / "tarnelo-desktop.zip";
    write_file(file, std::string(100000, 'x') + "program");
    const std::string data = read_file(file);
    const auto key = parse_minisign_key(k.good_pubkey);
    ASSERT_TRUE(key) << key.error();

    const std::string prehashed = sign(file, k.good_secret);
    const std::string legacy = sign(file, k.good_secret, true);
    // Decodes the second line of a signature file and returns its first two bytes, which name the
    // algorithm: "ED" for a prehashed signature, "Ed" for a legacy one. A line that is not Base64
    // gives an empty text, which matches neither.
    const auto algorithm = [](const std::string& sig) {
        std::istringstream in(sig);
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        return base64_decode(line).value_or("").substr(0, 2);
    };
    // Makes sure that the two signatures really are of different kinds. Should the tool change its
    // default, the loop below would otherwise test one kind twice.
    ASSERT_EQ(algorithm(prehashed), "ED") << "minisign signs prehashed by default";
    ASSERT_EQ(algorithm(legacy), "Ed");
    // Both kinds hold; the vouched-for comment comes back.
    const ReadFd fd(file);
    // Both rounds use the same descriptor, so the second one passes only if verification does not
    // depend on the file offset that the first one left behind.
    for (const std::string& signature : {prehashed, legacy}) {
        const auto verified = verify_minisign(fd.fd, signature, *key);
        ASSERT_TRUE(verified) << verified.error();
        EXPECT_EQ(*verified, "tarnelo-desktop test release");
    }

    const std::string other = sign(file, k.other_secret);
    std::string tampered = data;
    // Changes one byte in the middle of the padding and keeps the length, so only the signature
    // can tell the two files apart.
    tampered[500] = 'y';
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> refused = {
        {"tampered download", tampered, prehashed, "the update signature does not match the download"},
        {"tampered legacy download", tampered, legacy, "the update signature does not match the download"},
        {"another key", data, other, "the update was signed with another key than this program's update key"},
        {"changed trusted comment", data, replace_line(prehashed, 2, "trusted comment: timestamp:0\tfile:evil"),
         "the trusted comment of the update signature does not match its signature"},
        {"missing global signature", data, replace_line(prehashed, 3, ""),
         "the trusted comment of the update signature is not signed"},
        {"unsigned", data, "", "the update signature is not a minisign signature file"},
        {"not a signature", data, "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
         "the update signature is not a minisign signature"},
    };
    const fs::path checked = dir.path() / "checked.zip";
    for (const auto& [name, bytes, signature, error] : refused) {
        // The same path is written anew for each case, before it is opened, so each descriptor
        // sees the bytes of its own case.
        write_file(checked, bytes);
        const ReadFd checked_fd(checked);
        auto verified = verify_minisign(checked_fd.fd, signature, *key);
        ASSERT_FALSE(verified) << name;
        EXPECT_EQ(verified.error(), error) << name;
    }
}

TEST(UpdaterSignature, ChecksALegacySignatureOnlyUpToItsBound) {
    // A legacy signature covers the whole file, which must then be in
    // memory: only up to the bound, refused beyond it before reading.
    TempDir dir;
    const auto key = parse_minisign_key(keys().good_pubkey);
    ASSERT_TRUE(key) << key.error();
    // The two sizes sit on either side of the limit: exactly the bound is still accepted, one byte
    // more is refused.
    for (const std::uint64_t size : {max_legacy_signed_bytes, max_legacy_signed_bytes + 1}) {
        const fs::path file = dir.path() / "legacy.zip";
        // Starting from a new empty file and growing it gives a file of zero bytes without
        // building its content in memory first.
        fs::remove(file);
        write_file(file, "");
        fs::resize_file(file, size);
        const std::string legacy = sign(file, keys().good_secret, true);
        const ReadFd fd(file);
        auto verified = verify_minisign(fd.fd, legacy, *key);
        if (size == max_legacy_signed_bytes) {
            EXPECT_TRUE(verified) << verified.error();
        } else {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error(),
                      "the update signature is of the legacy kind (not prehashed), accepted only for downloads of at "
                      "most 32 MiB");
        }
        // A prehashed signature covers a hash, which can be computed piece by piece. So it must
        // hold for both sizes, including the one that was just refused as legacy.
        const std::string prehashed = sign(file, keys().good_secret);
        EXPECT_TRUE(verify_minisign(fd.fd, prehashed, *key)) << size;
    }
}

TEST(UpdaterSignature, RefusesAnUnusableKey) {
    // The three fail at different depths: text that is not Base64, Base64 of something that is not
    // a key file, and a key file of the right shape whose key line decodes to just three bytes.
    for (const std::string& bad : {std::string("***"), base64_encode("just text"),
                                   base64_encode("untrusted comment: minisign public key\nAAAA\n")}) {
        EXPECT_FALSE(parse_minisign_key(bad)) << bad;
    }
}

// ---- the HTTPS endpoint -----------------------------------------------------

// A test authority, a certificate for 127.0.0.1 signed by it, and the
// servers of tests/support/update_server.py, made once per test program.
class Servers {
public:
    Servers() {
        const std::string d = dir.path().string();
        // Makes a self-signed authority, then a request for the server and a certificate for it
        // signed by that authority. The address has to stand in the subjectAltName, because that
        // is where an HTTPS client looks for an IP address. The doubled backslash leaves the
        // newline to the shell's printf.
        run("cd " + d +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=tarnelo-test-ca"
            " -keyout ca.key -out ca.pem"
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1"
            " -keyout server.key -out server.csr"
            " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.cnf"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile san.cnf -out server.pem");
        // The folder must exist before `routes` or a test writes into it, as `write_file` creates
        // none.
        fs::create_directories(root());
        // Both servers pick their own port and report it through a port file, so parallel runs on
        // one machine do not compete for a fixed number.
        https_port = start("flood_server.py",
                           "https --cert " + d + "/server.pem --key " + d + "/server.key --root " + root().string() +
                               " --log " + d + "/https.log",
                           "https.port");
        proxy_port = start("update_server.py", "proxy --log " + d + "/proxy.log", "proxy.port");
    }
    ~Servers() {
        for (FILE* p : processes) ::pclose(p);
    }

    fs::path root() const { return dir.path() / "www"; }
    fs::path ca() const { return dir.path() / "ca.pem"; }
    // The path is appended directly to the port, so it must begin with a slash.
    std::string url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(https_port) + std::string(path);
    }
    std::string proxy() const { return "http://127.0.0.1:" + std::to_string(proxy_port); }
    std::string log(std::string_view name) const { return read_file(dir.path() / name); }
    // Logs are shared by the tests, so they are emptied before a check that something was, or was
    // not, requested; an entry from an earlier request would falsify it.
    void clear_logs() const {
        write_file(dir.path() / "https.log", "");
        write_file(dir.path() / "proxy.log", "");
    }
    // Maps a path to a special answer, such as a status, a delay or a false length; an empty
    // object means that files are served as they are. Each call replaces the whole map, and the
    // rules stay in force until the next call.
    void routes(std::string_view json) const { write_file(root() / "routes.json", json); }

    TempDir dir;
    int https_port = 0;
    int proxy_port = 0;

private:
    int start(const std::string& script, const std::string& args, const std::string& port_file) {
        const fs::path port = dir.path() / port_file;
        // The exec replaces the shell, so the process behind the pipe is Python itself and not a
        // shell waiting for it.
        FILE* p = ::popen(("exec python3 " TARNELO_SOURCE_DIR "/tests/support/" + script + " " + args +
                           " --port-file " + port.string())
                              .c_str(),
                          "w");
        processes.push_back(p);
        // Python starts in well under a second on an idle machine, in several
        // on a busy one; the wait ends as soon as the server names its port.
        for (int i = 0; i < 2400 && !fs::exists(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // The loop above makes 2400 rounds of 25 ms, which is the 60 s named in the message. The
        // failure recorded here does not throw; port 0 is returned, and the tests that need the
        // server then fail by themselves.
        if (!fs::exists(port)) {
            ADD_FAILURE() << script << " named no port within 60 s";
            return 0;
        }
        // The file counts as ready as soon as it exists, so it has to appear with the number
        // already in it: stoi throws on an empty text.
        return std::stoi(read_file(port));
    }
    std::vector<FILE*> processes;
};

const Servers& servers() {
    static const Servers* s = new Servers;
    return *s;
}

// Gives each test a fresh program folder but the same two servers. Files published under the
// server root stay there for later tests, so each test uses its own names or writes its
// description again.
class UpdaterEndpoint : public ::testing::Test {
protected:
    // Clears what a previous test left in the shared servers, the logs and the special answers,
    // and puts an executable old program in place.
    void SetUp() override {
        servers().clear_logs();
        servers().routes("{}");
        write_file(target(), "old program");
        fs::permissions(target(), fs::perms::owner_all);
    }

    // The program file an update replaces, alone in its folder.
    fs::path target() const { return program_dir.path() / "tarnelo-desktop"; }
    std::vector<std::string> beside_program() const { return names_in(program_dir.path()); }

    // The environment defaults to empty and is passed in explicitly, so proxy variables of the
    // machine running the tests have no influence. The running version is 0.2.3, which makes 0.2.4
    // an update and 0.2.2 none.
    UpdaterClient client(std::map<std::string, std::string> env = {}, bool trust_test_ca = true) const {
        UpdaterSettings settings{servers().url("/tarnelo/latest.json"), keys().good_pubkey, std::nullopt};
        if (trust_test_ca) settings.extra_ca_file = servers().ca().string();
        return UpdaterClient{settings, "0.2.3", env_of(std::move(env))};
    }

    // Serves `program` as PATH, signed with `secret` (with the trusted
    // comment of `signed_as`, the offered release unless given), and an
    // offer of release 0.2.4 of it.
    UpdateOffer publish(std::string_view path, std::string_view program, const fs::path& secret,
                        std::optional<std::string> signed_as = std::nullopt) const {
        // The leading slash is dropped because joining a folder with an absolute path gives the
        // absolute path alone, and the file would land at the root of the file system.
        const fs::path file = servers().root() / std::string(path).substr(1);
        write_file(file, program);
        UpdateOffer offer;
        offer.version = "0.2.4";
        offer.url = servers().url(path);
        // The signature is kept as plain text, the form in which an offer holds it after a
        // description was read. Its trusted comment names the release, which `download_update`
        // compares with the offered version and platform.
        offer.signature = sign(file, secret, false, signed_as.value_or(release_comment(offer.version)));
        return offer;
    }

    // Creates the folder itself, so callers need not. The description stays on disk until the next
    // call; a rule in the routes for the same path answers in its place.
    void serve_release(std::string_view json) const {
        fs::create_directories(servers().root() / "tarnelo");
        write_file(servers().root() / "tarnelo/latest.json", json);
    }

    // A release description of `offer` for this platform.
    static std::string release_of(const UpdateOffer& offer) {
        // Encodes the signature in Base64 again, the reverse of what reading the description does,
        // so the offer that comes back equals the one given.
        return R"({"version":")" + offer.version + R"(","platforms":{")" + std::string(platform_keys()[0]) +
               R"(":{"url":")" + offer.url + R"(","signature":")" + base64_encode(offer.signature) + R"("}}})";
    }

    // A new fixture object is made for each test, so this folder starts empty and `beside_program`
    // sees nothing from other tests.
    TempDir program_dir;
};

TEST_F(UpdaterEndpoint, AnswersNoUpdateFor204AndForAnOlderRelease) {
    fs::create_directories(servers().root() / "tarnelo");
    // No description is served for this step: status 204 alone has to be read as "no update" and
    // not as an error.
    servers().routes(R"({"/tarnelo/latest.json": {"status": 204}})");
    auto none = check_for_update(client(), 5000);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    servers().routes("{}");
    // Version 0.2.2 is below the client's 0.2.3. The address and signature in it cannot be used,
    // which does not matter, since nothing is fetched for an older release.
    serve_release(R"({"version":"0.2.2","url":"https://u/x","signature":"AAAA"})");
    auto older = check_for_update(client(), 5000);
    ASSERT_TRUE(older) << older.error();
    EXPECT_FALSE(*older);
}

TEST_F(UpdaterEndpoint, OffersANewerReleaseAskingAsTheProgram) {
    fs::create_directories(servers().root() / "tarnelo");
    serve_release(R"({"version":"0.2.4","notes":"修复","platforms":{")" + std::string(platform_keys()[0]) +
                  R"(":{"url":"https://127.0.0.1/x.zip","signature":")" + base64_encode("sig") + R"("}}})");
    auto offer = check_for_update(client(), 5000);
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->version, "0.2.4");
    EXPECT_EQ((*offer)->body, "修复");
    const std::string log = servers().log("https.log");
    EXPECT_NE(log.find(R"("path": "/tarnelo/latest.json")"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("Accept": "application/json")"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("User-Agent": "tarnelo-desktop/0.2.3")"), std::string::npos) << log;
}

TEST_F(UpdaterEndpoint, ReportsFailuresOfTheEndpoint) {
    fs::create_directories(servers().root() / "tarnelo");
    serve_release("{}");
    // The common beginning of errors from the transport, such as a timeout or a refused
    // certificate. Bad answers, as tested just below, have messages of their own.
    const std::string failed = "error sending request for url (" + servers().url("/tarnelo/latest.json") + "): ";

    servers().routes(R"({"/tarnelo/latest.json": {"status": 500, "body": "oops"}})");
    auto status = check_for_update(client(), 5000);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Could not fetch a valid release JSON from the remote");

    servers().routes(R"({"/tarnelo/latest.json": {"body": "not json"}})");
    auto garbage = check_for_update(client(), 5000);
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().starts_with("the release JSON could not be read: ")) << garbage.error();

    // The answer would come after 3 s but the request may take 400 ms, so the client has to give
    // up on its own.
    servers().routes(R"({"/tarnelo/latest.json": {"delay": 3, "status": 204}})");
    auto slow = check_for_update(client(), 400);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), failed + "operation timed out");

    // Only the system's authorities are trusted without the test's own.
    auto untrusted = check_for_update(client({}, false), 5000);
    // The route with the 3 s delay is still in force and the limit is 5 s. A client that accepted
    // the certificate would therefore get its 204 and succeed, so the failure can come only from
    // the missing trust.
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with(failed)) << untrusted.error();

    UpdaterClient plain = client();
    // Points at the same port with the plain scheme. The message is about the address itself, so
    // the refusal comes from the scheme and not from the server.
    plain.settings.endpoint = "http://127.0.0.1:" + std::to_string(servers().https_port) + "/tarnelo/latest.json";
    auto http = check_for_update(plain, 5000);
    ASSERT_FALSE(http);
    EXPECT_EQ(http.error(), "the updater only uses HTTPS addresses, not " + plain.settings.endpoint);

    UpdaterClient unset = client();
    // An empty endpoint stands for a build without an update address and gets its own message for
    // the user.
    unset.settings.endpoint.clear();
    auto none = check_for_update(unset, 5000);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "本程序构建时没有设置更新地址，无法检查更新。");
}

TEST_F(UpdaterEndpoint, GoesThroughTheProxyTheRuleChooses) {
    fs::create_directories(servers().root() / "tarnelo");
    servers().routes(R"({"/tarnelo/latest.json": {"status": 204}})");
    const std::string target = "127.0.0.1:" + std::to_string(servers().https_port);
    const std::string proxy = servers().proxy();
    const std::string unused = "http://127.0.0.1:9";  // nothing listens: using it would fail
    struct Case {
        std::map<std::string, std::string> env;
        bool proxied;
    };
    // The rows that set `unused` rest on the request succeeding: had the client gone to the dead
    // port, it would have failed. The first row shows the same for precedence, since its lowercase
    // variable names the dead port.
    const std::vector<Case> cases = {
        {{{"HTTPS_PROXY", proxy}, {"https_proxy", unused}}, true},
        {{{"https_proxy", proxy}}, true},
        {{{"ALL_PROXY", proxy}}, true},
        {{{"HTTP_PROXY", unused}, {"http_proxy", unused}}, false},
        {{{"HTTPS_PROXY", unused}, {"NO_PROXY", "127.0.0.1"}}, false},
        {{{"HTTPS_PROXY", unused}, {"ALL_PROXY", unused}, {"REQUEST_METHOD", "POST"}}, false},
    };
    for (const Case& c : cases) {
        // Without this, the proxy entry of an earlier row would make a later direct request look
        // proxied.
        servers().clear_logs();
        std::string described;
        for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
        auto answer = check_for_update(client(c.env), 5000);
        ASSERT_TRUE(answer) << described << answer.error();
        // The proxy writes down the host and port it is asked to connect to. The HTTPS log is
        // checked as well, because the request must reach the server on either way.
        const bool proxied = servers().log("proxy.log").find(target) != std::string::npos;
        EXPECT_EQ(proxied, c.proxied) << described;
        EXPECT_NE(servers().log("https.log").find("/tarnelo/latest.json"), std::string::npos) << described;
    }
}

TEST_F(UpdaterEndpoint, DownloadsAndVerifiesWithProgress) {
    // The size is 10 + 300000 + 1 = 300011 bytes, far more than the 1000 bytes after which the
    // server pauses.
    const std::string program = "#!/bin/sh\n" + std::string(300000, '#') + "\n";
    const UpdateOffer offer = publish("/good.bin", program, keys().good_secret);
    // The pause of 0.2 s inside the body makes the data arrive in at least two parts, which the
    // check of `chunks` below depends on.
    servers().routes(R"({"/good.bin": {"pause_after": 1000, "pause": 0.2}})");
    std::optional<std::uint64_t> length;
    std::size_t received = 0;
    int chunks = 0;
    auto download = download_update(client(), offer, target(), 10000,
                                    {[&](std::optional<std::uint64_t> l) { length = l; },
                                     [&](std::size_t n) {
                                         received += n;
                                         ++chunks;
                                     }});
    ASSERT_TRUE(download) << download.error();
    // In its own file beside the program, gone with it.
    EXPECT_EQ(download->path().parent_path(), program_dir.path());
    EXPECT_TRUE(download->path().filename().string().starts_with(".tarnelo-desktop.update-")) << download->path();
    EXPECT_EQ(read_file(download->path()), program);
    // The announced length, the sum of the reported chunks and the file must agree, or a progress
    // display would stop short of the end or run past it.
    EXPECT_EQ(length, program.size());
    EXPECT_EQ(received, program.size());
    EXPECT_GE(chunks, 2);
    const std::string log = servers().log("https.log");
    EXPECT_NE(log.find(R"("Accept": "application/octet-stream")"), std::string::npos) << log;
    { auto done = std::move(*download); }
    // The download was moved into a variable whose scope ended on the line above. That end removes
    // the work file, and the old program is left alone in its folder.
    EXPECT_EQ(beside_program(), std::vector<std::string>{"tarnelo-desktop"});
}

TEST_F(UpdaterEndpoint, RefusesDownloadsThatAreNotTheSignedRelease) {
    const std::string program = "#!/bin/sh\necho new\n";
    UpdateOffer tampered = publish("/tampered.bin", program, keys().good_secret);
    // Has to come after `publish`, which signs what it has written: the server now hands out bytes
    // that the signature was not made for.
    write_file(servers().root() / "tampered.bin", "#!/bin/sh\necho evil\n");
    UpdateOffer wrong_key = publish("/other.bin", program, keys().other_secret);
    UpdateOffer broken = publish("/broken.bin", program, keys().good_secret);
    // Only the trusted comment changes. The expected message is about its signature and not about
    // another release, so the comment is verified before its content is compared.
    broken.signature = replace_line(broken.signature, 2, "trusted comment: something else");
    UpdateOffer unparsable = publish("/unparsable.bin", program, keys().good_secret);
    unparsable.signature = "RWQ not a signature";
    UpdateOffer missing = publish("/gone.bin", program, keys().good_secret);
    // The file is removed after signing, so the offer is sound in itself and just the server's
    // answer is a 404.
    fs::remove(servers().root() / "gone.bin");
    UpdateOffer plain = publish("/plain.bin", program, keys().good_secret);
    plain.url = "http://127.0.0.1:" + std::to_string(servers().https_port) + "/plain.bin";

    // Validly signed, but as another release: an old artifact offered as a
    // new version, or one for another platform.
    const std::string platform(platform_keys().back());
    // Picks whichever of the two platforms the tests are not running on, so the "wrong platform"
    // rows are wrong on both.
    const std::string other_platform = platform == "linux-x86_64" ? "linux-aarch64" : "linux-x86_64";
    const std::string wanted = "tarnelo-desktop 0.2.4 " + platform;
    // These offers are signed with the right key over the right bytes, so the trusted comment is
    // the one thing that can get them refused.
    const auto signed_as = [&](std::string_view path, const std::string& comment) {
        return std::pair{publish(path, program, keys().good_secret, comment), comment};
    };
    // The rows also show that the comparison is exact: a comment without the platform is refused,
    // and so is one with a single blank too many at the end.
    const std::vector<std::pair<UpdateOffer, std::string>> other_releases = {
        signed_as("/older.bin", "tarnelo-desktop 0.2.3 " + platform),
        signed_as("/rollback.bin", "tarnelo-desktop 0.1.0 " + platform),
        signed_as("/platform.bin", "tarnelo-desktop 0.2.4 " + other_platform),
        signed_as("/both.bin", "tarnelo-desktop 0.1.0 " + other_platform),
        signed_as("/no-platform.bin", "tarnelo-desktop 0.2.4"),
        signed_as("/longer.bin", wanted + " "),
        signed_as("/other-program.bin", "other-program 0.2.4 " + platform),
        signed_as("/default.bin", "timestamp:1741356309\tfile:tarnelo-desktop.zip\thashed"),
    };

    // Holds pointers to the offers above and to the elements of `other_releases`, so none of these
    // may be moved or destroyed before the loop over the cases has ended.
    std::vector<std::pair<const UpdateOffer*, std::string>> cases = {
        {&tampered, "the update signature does not match the download"},
        {&wrong_key, "the update was signed with another key than this program's update key"},
        {&broken, "the trusted comment of the update signature does not match its signature"},
        {&unparsable, "the update signature is not a minisign signature file"},
        {&missing, "the update download failed with HTTP status 404"},
        {&plain, "the updater only uses HTTPS addresses, not " + plain.url},
    };
    // The binding must be a reference. With a copy, the address stored below would point to a loop
    // variable that is gone after its round.
    for (const auto& [offer, comment] : other_releases) {
        cases.emplace_back(&offer, "the update signature is for another release: its trusted comment is \"" + comment +
                                       "\", not \"" + wanted + "\"");
    }
    for (const auto& [offer, error] : cases) {
        auto download = download_update(client(), *offer, target(), 10000, {});
        ASSERT_FALSE(download) << offer->url;
        EXPECT_EQ(download.error(), error) << offer->url;
        // Whatever the reason for the refusal, the work file must be gone: no rejected bytes stay
        // beside the program.
        EXPECT_EQ(beside_program(), std::vector<std::string>{"tarnelo-desktop"}) << offer->url;
    }
    EXPECT_EQ(servers().log("https.log").find("plain.bin"), std::string::npos) << "no plain request was made";

    // Both right: this release, this platform.
    auto right =
        download_update(client(), publish("/right.bin", program, keys().good_secret, wanted), target(), 10000, {});
    // The counterpart of the refusals: with the wanted comment the same program and key are
    // accepted, so those rows failed because of the comment alone.
    ASSERT_TRUE(right) << right.error();
    EXPECT_EQ(read_file(right->path()), program);
}

TEST_F(UpdaterEndpoint, TimesOutASlowDownload) {
    UpdateOffer offer = publish("/slow.bin", "#!/bin/sh\n" + std::string(10000, '#'), keys().good_secret);
    // Sends 100 bytes and then pauses for 3 s, while the whole download may take 500 ms. The time
    // limit thus covers the body too, not just the wait for the headers.
    servers().routes(R"({"/slow.bin": {"pause_after": 100, "pause": 3}})");
    bool started = false;
    auto download = download_update(client(), offer, target(), 500, {[&](auto) { started = true; }, {}});
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error(), "error sending request for url (" + offer.url + "): operation timed out");
    // The start was reported, so the timeout struck in the middle of the body. That makes the next
    // check meaningful: a partly written work file has to be removed.
    EXPECT_TRUE(started);
    EXPECT_EQ(beside_program(), std::vector<std::string>{"tarnelo-desktop"});
}

TEST_F(UpdaterEndpoint, ReadsAReleaseJsonOfAtMostOneMiB) {
    // Exactly 1 MiB is read; anything longer is refused as soon as it is
    // announced, or once 1 MiB has come.
    const std::string start = R"({"version":"0.2.4","url":"https://u/x","signature":"AAAA","notes":")";
    const auto description = [&](std::size_t size) {
        // Pads the notes so that the whole text has exactly `size` bytes; the 2 stands for the
        // closing quote and brace added at the end.
        return start + std::string(size - start.size() - 2, 'n') + "\"}";
    };
    serve_release(description(max_release_json_bytes));
    auto offer = check_for_update(client(), 10000);
    ASSERT_TRUE(offer) << offer.error();
    ASSERT_TRUE(*offer);
    EXPECT_EQ((*offer)->body->size(), max_release_json_bytes - start.size() - 2);

    serve_release(description(max_release_json_bytes + 1));
    const std::string one_more = std::to_string(max_release_json_bytes + 1);
    // The first row serves the file that is one byte too long. The others override it: a body
    // without any end, a huge one that is really sent, and one that is announced and then stalls.
    // That stall lasts 30 s against a limit of 20 s, so the last row passes only if the announced
    // size is refused at once.
    const std::vector<std::pair<std::string, std::string>> oversized = {
        {"one byte more", "{}"},
        {"a body without end", R"({"/tarnelo/latest.json": {"endless": true, "fill": " "}})"},
        {"1 GiB announced and sent", R"({"/tarnelo/latest.json": {"content_length": 1073741824, "fill": " "}})"},
        {"one byte more announced, then nothing",
         R"({"/tarnelo/latest.json": {"content_length": )" + one_more + R"(, "stall": 30}})"},
    };
    for (const auto& [name, routes] : oversized) {
        servers().routes(routes);
        auto refused = check_for_update(client(), 20000);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), "the release JSON is larger than 1 MiB") << name;
    }
}

TEST_F(UpdaterEndpoint, RefusesADownloadAnnouncedAboveTheBoundBeforeReadingIt) {
    const UpdateOffer offer = publish("/huge.bin", "#!/bin/sh\n", keys().good_secret);
    // The server announces the size, then sends nothing for longer than the
    // request may take: only a refusal at the headers answers in time.
    for (const std::uint64_t announced : {max_update_bytes + 1, std::uint64_t{10} << 30}) {
        // The stall of 30 s is longer than the 20 s the request may take. A client that waited for
        // the body would report a timeout and not the message expected below.
        servers().routes(R"({"/huge.bin": {"content_length": )" + std::to_string(announced) + R"(, "stall": 30}})");
        bool started = false;
        std::size_t received = 0;
        auto download = download_update(client(), offer, target(), 20000,
                                        {[&](auto) { started = true; }, [&](std::size_t n) { received += n; }});
        ASSERT_FALSE(download) << announced;
        EXPECT_EQ(download.error(), "the update download announces " + std::to_string(announced) +
                                        " bytes, more than the 512 MiB an update may have");
        // The refusal comes before the start is reported, so a caller does not see progress begin
        // for a download that will not happen.
        EXPECT_FALSE(started) << announced;
        EXPECT_EQ(received, 0u) << announced;
        EXPECT_EQ(beside_program(), std::vector<std::string>{"tarnelo-desktop"}) << announced;
    }
    // The bound itself is not refused: this one waits for its body.
    servers().routes(R"({"/huge.bin": {"content_length": )" + std::to_string(max_update_bytes) + R"(, "stall": 30}})");
    auto at_bound = download_update(client(), offer, target(), 1000, {});
    // A timeout is the expected outcome here: it shows that the size check let the announced
    // length pass and that the client went on to wait for data. The limit is just 1 s to keep this
    // wait short.
    ASSERT_FALSE(at_bound);
    EXPECT_EQ(at_bound.error(), "error sending request for url (" + offer.url + "): operation timed out");
}

// ---- installing -------------------------------------------------------------

std::string zip_of(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    // The files are written into `dir` and packed there. Each archive needs a folder of its own,
    // because zip adds to an existing release.zip instead of starting over.
    for (const auto& [name, content] : files) write_file(dir.path() / name, content);
    std::string names;
    for (const auto& f : files) names += " " + f.first;
    run("cd " + dir.path().string() + " && zip -q -X release.zip" + names);
    return read_file(dir.path() / "release.zip");
}

// `bytes` as a download beside `target`.
UpdateFile download_of(const fs::path& target, std::string_view bytes) {
    auto file = UpdateFile::create(target);
    EXPECT_TRUE(file) << file.error();
    EXPECT_TRUE(file->append(bytes));
    // Ownership of the work file passes to the caller, and the file is removed when the caller's
    // variable ends.
    return std::move(*file);
}

// `zip` with the declared size of its (first) entry changed to `size`, in
// its local header and in the central directory.
std::string with_declared_size(std::string zip, std::uint32_t size) {
    // Writes four bytes, lowest first, as the zip format stores its numbers: 0x20000001 becomes 01
    // 00 00 20.
    const auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    // In the zip format the uncompressed size stands 22 bytes into a local file header, and the
    // first entry's header begins the archive. In a central directory entry it stands 24 bytes in,
    // after a signature that is searched for below. Both are changed so that the archive does not
    // contradict itself.
    put(22);
    const std::size_t central = zip.find("PK\x01\x02");
    EXPECT_NE(central, std::string::npos);
    put(central + 24);
    return zip;
}

TEST(UpdaterInstall, TakesTheProgramOutOfTheDownload) {
    TempDir dir;
    const fs::path target = dir.path() / "tarnelo-desktop";
    write_file(target, "old program");
    // The text is split because a hex escape takes every hex digit that follows: written in one
    // piece, the "E" of "ELF" would become part of the number.
    const std::string program =
        "\x7f"
        "ELF binary";
    TempDir packed;
    // A program for this system begins with the ELF mark or with "#!", and an archive with exactly
    // one file is unpacked first.
    const std::vector<std::pair<std::string, std::string>> taken = {
        {program, program},
        {"#!/bin/sh\n", "#!/bin/sh\n"},
        {zip_of(packed, {{"tarnelo-desktop", program}}), program},
    };
    for (const auto& [download, expected] : taken) {
        const UpdateFile file = download_of(target, download);
        auto got = installer_from_download(file, target);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(read_file(got->path()), expected);
        EXPECT_EQ(got->path().parent_path(), dir.path());
        EXPECT_EQ(read_file(file.path()), download) << "the download stays as it was";
    }

    TempDir two;
    TempDir big;
    // The messages are compared by their beginning, because a failed unpacking adds its own detail
    // after the colon. The size 0x20000001 is 536870913, one byte above 512 MiB, while the packed
    // program really has a few bytes.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {zip_of(two, {{"a", program}, {"b", program}}), "the update archive holds more than one file"},
        {"PK\x03\x04 broken", "cannot unpack the update: "},
        {"<html>not a program</html>", "the update is not a program for this system"},
        // Refused by the size the archive declares, before unpacking.
        {with_declared_size(zip_of(big, {{"tarnelo-desktop", program}}), 0x20000001),
         "the program in the update archive is larger than the 512 MiB an update may have"},
    };
    for (const auto& [download, error] : refused) {
        const UpdateFile file = download_of(target, download);
        auto got = installer_from_download(file, target);
        ASSERT_FALSE(got) << error;
        EXPECT_TRUE(got.error().starts_with(error)) << got.error();
        EXPECT_EQ(names_in(dir.path()).size(), 2u) << "the program and the download, nothing more: " << error;
    }
}

// A "new program" that records its arguments and its working state.
std::string recording_program(const fs::path& record) {
    // Writes the arguments one per line into a side file and then renames it, so whoever waits for
    // `record` finds it complete. The path stands unquoted in the script and must hold no blanks
    // or shell characters.
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record.string() + ".part && mv " + record.string() + ".part " +
           record.string() + "\n";
}

// Looks every 20 ms, so 5000 ms makes 250 rounds, and checks once more at the end. It returns as
// soon as the file exists.
bool wait_for(const fs::path& p, int ms) {
    for (int i = 0; i < ms / 20 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(p);
}

TEST(UpdaterInstall, ReplacesTheProgramAndStartsItOnceTheOldOneEnds) {
    TempDir dir;
    const fs::path target = dir.path() / "tarnelo-desktop";
    write_file(target, "old program");
    // A mode that differs from usual defaults, 0750, so the later check can tell that the new
    // program took over the old one's mode and not that of a fresh file.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path record = dir.path() / "started-with";

    auto gate = install_program(download_of(target, recording_program(record)), target, {"--one", "two words"});
    ASSERT_TRUE(gate) << gate.error();
    // The file is already replaced at this point, although the new program has not been started:
    // replacing and starting are two steps, and the gate stands between them.
    EXPECT_EQ(read_file(target), recording_program(record));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record)) << "held back while the installing program runs";

    { auto released = std::move(*gate); }
    // The block above ended the gate, which stands for the end of the installing program. From
    // then on the new program may start, and the time limit covers its start in the background.
    ASSERT_TRUE(wait_for(record, 5000));
    // "two words" comes back as a single line, so the arguments reach the new program as they are
    // and are not split at blanks.
    EXPECT_EQ(read_file(record), "--one\ntwo words\n");
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left behind: " << e.path();
    }
}

TEST(UpdaterInstall, ChangesNothingInAFolderItCannotWrite) {
    TempDir dir;
    const fs::path folder = dir.path() / "program";
    fs::create_directories(folder);
    const fs::path target = folder / "tarnelo-desktop";
    write_file(target, "old program");
    fs::permissions(target, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // A scratch folder may be closed to other users. When the tests run as root, the child becomes
    // another user and must still be able to pass through to the program folder.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
    // The download came while the folder could still be written.
    const UpdateFile download = download_of(target, "#!/bin/sh\n");
    // The install runs as a user who cannot write the folder: the owner once
    // the folder is read-only to it, or "nobody" when the tests run as root,
    // whom no mode stops.
    const bool root = ::geteuid() == 0;
    const fs::perms others = fs::perms::others_read | fs::perms::others_exec;
    // Without root, the owner's own write permission is taken away. As root, the folder stays
    // writable to its owner, and the child loses access by changing its user.
    fs::permissions(folder, (root ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec) | others);
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    // The child leaves through _exit in every branch, so it does not run the destructors of the
    // objects it shares with the parent, such as the scratch folder and the download, nor the test
    // program's own shutdown.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        // The group has to be changed first, since a process that has given up root may no longer
        // change it. Exit code 2 reports that the switch failed, and the parent's status check
        // catches it.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        // Whichever step fails first supplies the text. The parent compares it with one message,
        // so an unexpected success shows up as "installed".
        const std::string text = [&]() -> std::string {
            auto program = installer_from_download(download, target);
            if (!program) return program.error();
            auto gate = install_program(std::move(*program), target, {});
            return gate ? "installed" : gate.error();
        }();
        (void)!::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buf[512];
    // Reads until the end of the pipe, which comes once no write end is open. The parent closed
    // its own copy above; otherwise this loop would wait forever.
    for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "cannot write the new program into " + folder.string() + ": Permission denied (os error 13)");
    EXPECT_EQ(read_file(target), "old program");
    EXPECT_EQ(read_file(download.path()), "#!/bin/sh\n");
    // The failed install must leave no work file of its own: the old program and the earlier
    // download are the two entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2)
        << "the program and the download";
    // Gives the owner write permission again, without which the files inside could not be deleted
    // when the scratch folder is cleaned up.
    fs::permissions(folder, fs::perms::owner_all | others);
}

// A work file that an install killed midway left beside `target`.
fs::path killed_install_leftover(const fs::path& target) {
    // The child creates a work file, sends its name through this pipe and closes its end. The
    // parent reads up to that end and so knows that the file is complete before it kills the
    // child.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        auto file = UpdateFile::create(target);
        if (!file || !file->append("half a program")) ::_exit(1);
        const std::string name = file->path().string();
        (void)!::write(ready[1], name.data(), name.size());
        ::close(ready[1]);
        // Keeps the child alive with its work file open until SIGKILL comes. That signal lets no
        // destructor run, so the file stays behind as after a real abrupt end.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    std::string name;
    char buf[512];
    for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;) name.append(buf, static_cast<std::size_t>(n));
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Empty if the child could not make its file. The callers then fail at their check that the
    // leftover exists.
    return name;
}

TEST_F(UpdaterEndpoint, TheNextInstallRemovesWhatAKilledOneLeftButNoLivingWorkFile) {
    const fs::path leftover = killed_install_leftover(target());
    ASSERT_TRUE(fs::exists(leftover)) << leftover;
    EXPECT_TRUE(leftover.filename().string().starts_with(".tarnelo-desktop.update-")) << leftover;
    // Another install going on at the same time keeps its file; files of
    // other names stay too.
    const UpdateFile living = download_of(target(), "another install's download");
    // This name shares the prefix of the work files but not their form, and the next one has the
    // form but belongs to another program. A cleanup that matched too loosely would delete one of
    // them.
    write_file(program_dir.path() / ".tarnelo-desktop.update-notes.txt", "not ours");
    write_file(program_dir.path() / ".other-program.update-a1b2c3", "not ours");

    const fs::path record = program_dir.path() / "started-with";
    const UpdateOffer offer = publish("/next.bin", recording_program(record), keys().good_secret);
    auto download = download_update(client(), offer, target(), 10000, {});
    ASSERT_TRUE(download) << download.error();
    EXPECT_FALSE(fs::exists(leftover)) << "removed by the download";

    // Has to be made after the download, which would have removed it along with the first. This
    // way the cleanup of the install step is tested by itself.
    const fs::path second = killed_install_leftover(target());
    ASSERT_TRUE(fs::exists(second));
    auto program = installer_from_download(*download, target());
    ASSERT_TRUE(program) << program.error();
    EXPECT_FALSE(fs::exists(second)) << "removed by the install";
    auto gate = install_program(std::move(*program), target(), {});
    ASSERT_TRUE(gate) << gate.error();
    { auto released = std::move(*gate); }
    ASSERT_TRUE(wait_for(record, 5000));

    { auto done = std::move(*download); }
    EXPECT_EQ(read_file(living.path()), "another install's download");
    // What has to survive: the two foreign files, the work file of the living install, the new
    // program and the record it wrote. The living file's name is chosen at run time, so the list
    // is sorted before it is compared.
    std::vector<std::string> kept = {".other-program.update-a1b2c3", living.path().filename().string(),
                                     ".tarnelo-desktop.update-notes.txt", "started-with", "tarnelo-desktop"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(beside_program(), kept);
}

// ---- memory -------------------------------------------------------------------

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM", "VmSize").
std::int64_t status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // A line looks like "VmRSS:" followed by blanks, a number and "kB". Stoll skips the blanks
        // and stops at the unit. The colon is part of the match, so a field whose name merely
        // begins the same way is not taken.
        if (line.starts_with(std::string(field) + ":")) return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// Without a report from the child, `growth_kib` keeps its -1, which the check for at least 0 turns
// into a failure instead of a very small growth.
struct Measured {
    std::string text;              // what `work` answered
    std::int64_t growth_kib = -1;  // its peak resident memory above that before it
};

// Runs `work` in a child process and measures how far its resident memory
// rose above what the process held before (its peak is reset to that first).
// The child's address space is capped 1 GiB above its size, so that a
// runaway ends it rather than the machine's memory.
Measured measured_in_child(const std::function<std::string()>& work) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // VmSize is in KiB and so is the added 1 << 20, which makes 1 GiB; the final factor turns
        // the sum into the bytes that setrlimit expects.
        const rlim_t cap = static_cast<rlim_t>(status_kib("VmSize") + (1 << 20)) * 1024;
        const rlimit limit{cap, cap};
        // Writing 5 to this file makes Linux set the peak back to the current resident size. The
        // temporary stream is flushed and closed at the end of the statement, before the next line
        // reads the memory. Without the reset, a peak from an earlier test would be counted.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t before = status_kib("VmRSS");
        // If the peak still lies more than 1 MiB above the current size, the reset did not work
        // and the numbers would mean nothing; the child then gives up with code 3 and reports no
        // figure.
        if (::setrlimit(RLIMIT_AS, &limit) != 0 || status_kib("VmHWM") > before + 1024) ::_exit(3);
        const std::string text = work();
        // The growth stands on the first line and the answer follows, so the parent can split at
        // the first newline even if the answer has several lines.
        const std::string answer = std::to_string(status_kib("VmHWM") - before) + "\n" + text;
        (void)!::write(report[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string answer;
    char buf[4096];
    // The pipe is emptied before waiting for the child: with a report larger than the pipe can
    // hold, the child would block in its write and not end.
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Measured m;
    const std::size_t line = answer.find('\n');
    // Also covers a child ended by a signal, for example after an allocation beyond the address
    // space limit went uncaught. The text set here matches none of the expected answers, so the
    // case fails with the status in view.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line == std::string::npos) {
        m.text = "the child ended without a report (status " + std::to_string(status) + ")";
        return m;
    }
    m.growth_kib = std::stoll(answer.substr(0, line));
    m.text = answer.substr(line + 1);
    return m;
}

TEST_F(UpdaterEndpoint, AWholeUpdateStaysWithin64MiBOfTheIdleProgram) {
    constexpr std::int64_t bound_kib = 64 * 1024;
    // A program far larger than the bound, served as it is and zipped.
    const fs::path record = program_dir.path() / "started";
    // The script leaves by its "exit 0", so the shell stops before the zero bytes that fill up the
    // file.
    const std::string program = "#!/bin/sh\nprintf started > " + record.string() + "\nexit 0\n";
    const fs::path big = servers().root() / "big.bin";
    write_file(big, program);
    fs::resize_file(big, std::uint64_t{96} << 20);  // the rest: zero bytes, never read by the shell
    // Read before the child is started, so this copy belongs to the memory held beforehand and not
    // to the growth that is measured.
    const std::string big_program = read_file(big);
    TempDir packing;
    fs::copy_file(big, packing.path() / "tarnelo-desktop");
    run("cd " + packing.path().string() + " && zip -q -X big.zip tarnelo-desktop");
    fs::copy_file(packing.path() / "big.zip", servers().root() / "big.zip");
    // The large file is already in place under the server root, so the offer is put together
    // without `publish`, with the same trusted comment that it would use.
    UpdateOffer plain;
    plain.version = "0.2.4";
    plain.url = servers().url("/big.bin");
    plain.signature = sign(big, keys().good_secret, false, release_comment("0.2.4"));
    UpdateOffer zipped = plain;
    zipped.url = servers().url("/big.zip");
    // The signature covers the archive as it is downloaded, not the program inside, so the zipped
    // offer needs one of its own.
    zipped.signature = sign(servers().root() / "big.zip", keys().good_secret, false, release_comment("0.2.4"));

    const auto whole_update = [&](const UpdateOffer& offer) {
        // The offer is captured by copy because it is a parameter of the outer lambda, which has
        // returned by the time the work runs; a reference would dangle. The locals of the test
        // outlive the cases and are captured by reference.
        return [&, offer] {
            servers().routes("{}");
            serve_release(release_of(offer));
            auto found = check_for_update(client(), 20000);
            if (!found || !*found) return "check: " + (found ? std::string("no offer") : found.error());
            auto download = download_update(client(), **found, target(), 60000, {});
            if (!download) return "download: " + download.error();
            auto installer = installer_from_download(*download, target());
            if (!installer) return "unpack: " + installer.error();
            auto gate = install_program(std::move(*installer), target(), {});
            // The gate ends with this lambda, still in the child, which lets the new program
            // start; the parent then waits for its record.
            return gate ? std::string("installed") : "install: " + gate.error();
        };
    };
    const auto check_only = [&](std::string routes) {
        // The routes are copied into the lambda for the same reason as the offer above.
        return [&, routes] {
            servers().routes(routes);
            auto found = check_for_update(client(), 20000);
            return found ? std::string(*found ? "offered" : "none") : found.error();
        };
    };
    const auto download_only = [&](std::string routes) {
        return [&, routes] {
            // The rules are set when the work runs, not when the table is built. Otherwise the
            // last row's rules would be in force for all of them.
            servers().routes(routes);
            auto download = download_update(client(), plain, target(), 120000, {});
            return download ? std::string("downloaded") : download.error();
        };
    };
    // The densest description of 1 MiB: small values, each a node of its own.
    std::string dense = R"({"version":"0.2.4","url":"https://u/x","signature":"AAAA","padding":[0)";
    while (dense.size() + 4 <= max_release_json_bytes) dense += ",0";
    dense += "]}";

    struct Case {
        std::string name;
        std::function<std::string()> work;
        std::string answer;
        bool installs = false;
    };
    // Each row is measured in a child of its own, so what one leaves in memory does not hide the
    // growth of the next. The endless download passes 512 MiB before it is refused, so it fits the
    // bound only if the bytes go to disk as they come.
    const std::vector<Case> cases = {
        {"check, download and install of a 96 MiB program", whole_update(plain), "installed", true},
        {"the same program zipped", whole_update(zipped), "installed", true},
        {"a check of a 1 MiB description of small values",
         [&] {
             // The description is a file on disk, so it stays after the child has ended. The rows
             // after it do not see it, because their routes answer that path or they make no check
             // at all.
             serve_release(dense);
             return check_only("{}")();
         },
         "offered"},
        {"a description without end", check_only(R"({"/tarnelo/latest.json": {"endless": true}})"),
         "the release JSON is larger than 1 MiB"},
        {"a description of 1 GiB", check_only(R"({"/tarnelo/latest.json": {"content_length": 1073741824}})"),
         "the release JSON is larger than 1 MiB"},
        {"a download without end", download_only(R"({"/big.bin": {"endless": true}})"),
         "the update download is larger than the 512 MiB an update may have"},
    };
    for (const Case& c : cases) {
        // An earlier row may have installed the large program, so the old one is put back and
        // every row begins the same way.
        write_file(target(), "old program");
        // A record left from the row before would satisfy the wait below at once, without the new
        // program having started.
        fs::remove(record);
        const Measured m = measured_in_child(c.work);
        EXPECT_EQ(m.text, c.answer) << c.name;
        EXPECT_GE(m.growth_kib, 0) << c.name;
        EXPECT_LT(m.growth_kib, bound_kib) << c.name;
        if (c.installs) {
            EXPECT_EQ(fs::file_size(target()), big_program.size()) << c.name;
            EXPECT_EQ(read_file(target()), big_program) << c.name;
            EXPECT_TRUE(wait_for(record, 10000)) << c.name << ": the new program started";
        }
        // After an install the folder holds the program and the record the new program wrote; in
        // the other rows just the old program.
        EXPECT_EQ(beside_program().size(), c.installs ? 2u : 1u) << c.name << ": nothing else left beside it";
    }
}

}  // namespace
}  // namespace tarnelo::shell
