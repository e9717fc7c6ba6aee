// The updater: release descriptions, version order, the proxy rule, minisign
// signatures (made by the real minisign tool), the HTTPS client against a
// local server with a test authority, and the self-replacing install.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "files/data_url.h"
#include "shell/updater_client.h"
#include "shell/updater_install.h"
#include "shell/updater_minisign.h"
#include "support/harness.h"

namespace tarnelo::shell {
namespace {

namespace fs = std::filesystem;
using tarnelo::testing::TempDir;

// A file that can't be opened reads as an empty string, because inserting its buffer adds no
// characters. So a log that was not written yet reads as "", and only start(), which turns the
// text into a number, throws on it.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream does not create folders, so the parent folder must exist before a call. That is why
// the endpoint tests create `tarnelo` under the web root before they serve a release. Binary mode
// keeps the bytes exactly as signed.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The parentheses put the redirection around the whole command: in `a && b >/dev/null` only `b`
// would be silenced. ASSERT_EQ returns from this function alone, so after a failed command the
// caller still carries on, with the test marked as failed.
void run(const std::string& command) {
    ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

// The lookup owns its map, so it can outlive the caller's variables. It keeps "set to empty" apart
// from "not set": {"REQUEST_METHOD", ""} answers "", a missing name answers nullopt, and the proxy
// rule treats the two differently.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        const auto it = vars.find(std::string(name));
        return it != vars.end() ? std::optional<std::string>(it->second) : std::nullopt;
    };
}

// ---- versions, dates, release descriptions ------------------------------

TEST(UpdaterVersions, OrderSemanticVersionsByPrecedence) {
    // Each pair sets one rule against plain text order or length. "0.2.10" sorts before "0.2.9" as
    // text but 10 > 9 as a number, and beta.2 < beta.11 likewise. A longer pre-release follows its
    // own prefix, a number precedes a word, a pre-release precedes its release, and a leading `v`
    // is ignored.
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
        ASSERT_TRUE(a && b) << low << " " << high;
        // Both directions are compared, so that < and > can't disagree about the same pair.
        EXPECT_LT(*a, *b) << low << " < " << high;
        EXPECT_GT(*b, *a) << high << " > " << low;
    }
    // Build metadata takes no part in the comparison, and text() gives the version back without
    // the `v`.
    EXPECT_EQ(*parse_semver("1.2.3+build.5"), *parse_semver("1.2.3"));
    EXPECT_EQ(parse_semver("v0.2.4")->text(), "0.2.4");
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds, so it must be
    // refused instead of wrapping round to 0. The others have a part too few or too many, a
    // leading zero, an empty identifier or a capital V.
    for (std::string_view bad : {"1.2", "V1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.x", "",
                                 "18446744073709551616.0.0", "1.2.3+"}) {
        EXPECT_FALSE(parse_semver(bad)) << bad;
    }
}

TEST(UpdaterVersions, ReadRfc3339DatesOnly) {
    // The accepted edge cases are lower-case separators, 29 February of a leap year, a fraction
    // with a negative offset, and second 60 for a leap second.
    for (std::string_view good : {"2025-03-07T14:05:09Z", "2025-03-07t14:05:09z", "2024-02-29T00:00:00+08:00",
                                  "2025-03-07T14:05:09.123456-05:30", "2016-12-31T23:59:60Z"}) {
        EXPECT_TRUE(is_rfc3339(good)) << good;
    }
    // Each text breaks one rule: no time, a space for the T, no offset, 29 February in 2025 (not a
    // leap year), month 13, hour 24, a point without digits after it, an offset without its colon,
    // and no date at all.
    for (std::string_view bad :
         {"2025-03-07", "2025-03-07 14:05:09Z", "2025-03-07T14:05:09", "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z",
          "2025-03-07T24:00:00Z", "2025-03-07T14:05:09.Z", "2025-03-07T14:05:09+0800", "yesterday"}) {
        EXPECT_FALSE(is_rfc3339(bad)) << bad;
    }
}

// A function that returns a value can't use ASSERT_*, so unreadable text is reported with
// EXPECT_TRUE and a default value is returned to let the test go on.
json::Value release_json(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

TEST(UpdaterRelease, OffersANewerReleaseForThisPlatform) {
    // A release carries the signature file in Base64, and the offer carries it decoded. The loop
    // below therefore expects the plain text "signature file" back.
    const std::string sig = base64_encode("signature file");
    const SemVer current = *parse_semver("0.2.3");
    const auto keys = platform_keys();
    // The order is the order of preference: the key with the installer kind comes first, the plain
    // system key is the fallback.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].substr(0, 6), "linux-");
    EXPECT_EQ(std::string(keys[0]), std::string(keys[1]) + "-bin");

    struct Case {
        std::string name, json, url;
    };
    const std::string k0(keys[0]), k1(keys[1]);
    // The first case lists the plain key before the kind in its JSON, yet the kind's address must
    // win, so the preference comes from `keys` and not from the position in the text. The second
    // has only the plain key and must pass over the Windows entry. The third has no `platforms`
    // object, so the top-level address and signature serve.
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
        // The result has two layers: the outer one fails for an unusable description, the inner
        // one is empty when nothing newer is offered. Both are checked before the offer is read.
        auto offer = read_release(raw, current, keys);
        ASSERT_TRUE(offer) << c.name << ": " << offer.error();
        ASSERT_TRUE(*offer) << c.name;
        EXPECT_EQ((*offer)->url, c.url) << c.name;
        EXPECT_EQ((*offer)->signature, "signature file") << c.name;
        EXPECT_EQ((*offer)->raw_json, raw) << c.name;
    }
    // This reads the third case again by its index, since it is the one with notes and a date; a
    // case inserted before it would break these checks. 1.0.0-rc.1 is offered to 0.2.3 because the
    // major number decides before the pre-release part is looked at.
    auto with_notes = read_release(release_json(cases[2].json), current, keys);
    EXPECT_EQ((*with_notes)->version, "1.0.0-rc.1");
    EXPECT_EQ((*with_notes)->body, "新功能");
    EXPECT_EQ((*with_notes)->date, "2025-03-07T14:05:09Z");
}

TEST(UpdaterRelease, OffersNothingThatIsNotNewer) {
    // With a pre-release as the running version, the list covers the same version, an earlier
    // pre-release of it, an earlier patch and an earlier minor version.
    const SemVer current = *parse_semver("1.2.3-beta.2");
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
    // The short signature text is enough here: reading a release decodes the Base64 but does not
    // verify the signature, which happens once the download is there.
    ASSERT_TRUE(release && *release);
}

TEST(UpdaterRelease, RefusesDescriptionsItCannotUse) {
    const SemVer current = *parse_semver("0.2.3");
    // Each description has a single fault and is otherwise complete, so the message can only come
    // from that fault. In "not base64!" the first bad symbol is the space, character code 32,
    // after the three letters at offsets 0 to 2, hence "symbol 32, offset 3". A missing platform
    // is reported under the plain key, the last one tried.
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
        // The whole text is compared, so rewording a message in read_release needs the same change
        // here.
        EXPECT_EQ(offer.error(), error) << text;
    }
}

// ---- settings and the proxy rule ------------------------------------------

TEST(UpdaterSettings, TakeTestOverridesOnlyInAnAutomatedRun) {
    const UpdaterConfig built{"https://updates.example.org/tarnelo/latest.json", "a2V5"};
    // The counter shows that a normal run does not even ask for the variables, which is stricter
    // than ignoring their values.
    int lookups = 0;
    const EnvLookup counting = [&](std::string_view name) -> std::optional<std::string> {
        ++lookups;
        if (name == "TARNELO_TEST_UPDATE_ENDPOINT") return "https://127.0.0.1:1/tarnelo/latest.json";
        if (name == "TARNELO_TEST_UPDATE_CA") return "/tmp/ca.pem";
        return std::nullopt;
    };
    const UpdaterSettings normal = effective_updater_settings(built, false, counting);
    EXPECT_EQ(lookups, 0) << "a normal run reads no override";
    EXPECT_EQ(normal.endpoint, built.endpoint);
    EXPECT_EQ(normal.pubkey, built.pubkey);
    EXPECT_FALSE(normal.extra_ca_file);

    // The same lookup serves both runs, so the automated flag alone decides whether the address
    // and the extra authority are taken from it.
    const UpdaterSettings automated = effective_updater_settings(built, true, counting);
    EXPECT_EQ(automated.endpoint, "https://127.0.0.1:1/tarnelo/latest.json");
    EXPECT_EQ(automated.pubkey, built.pubkey) << "the key is never overridden";
    EXPECT_EQ(automated.extra_ca_file, "/tmp/ca.pem");
}

TEST(UpdaterSettings, TheBuiltKeyIsAMinisignPublicKey) {
    const UpdaterConfig built = built_updater_config();
    auto key = parse_minisign_key(built.pubkey);
    // The error is streamed only when the check fails, as the test macros skip the message on
    // success. This matters because a result that holds a key has no error to read.
    EXPECT_TRUE(key) << key.error();
    // 152 Base64 characters stand for 112 to 114 bytes. That fits a whole two-line key file, the
    // same form in which keys() hands its public keys to parse_minisign_key, and not the bare key
    // line.
    EXPECT_EQ(built.pubkey.size(), 152u);
}

TEST(UpdaterProxy, ChoosesByTheProgramsOwnRule) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string proxy, no_proxy;
    };
    // Read in order, the cases fix the rule: the upper-case name goes before the lower-case one,
    // an empty value counts as not set, and HTTPS_PROXY goes before ALL_PROXY. HTTP_PROXY alone
    // gives no proxy, and NO_PROXY hides no_proxy. REQUEST_METHOD switches the proxy off by being
    // present, even when empty, unlike the proxy names.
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
        std::string described;
        for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
        EXPECT_EQ(choice.proxy, c.proxy) << described;
        EXPECT_EQ(choice.no_proxy, c.no_proxy) << described;
    }
}

// ---- signatures (the real minisign tool) ------------------------------------

// Two minisign key pairs and a scratch folder, made once per test program.
struct Keys {
    // The secret keys are handed to minisign as paths into this folder, so it has to live as long
    // as the keys are used.
    TempDir dir;
    fs::path good_secret, other_secret;
    std::string good_pubkey, other_pubkey;  // as the build keeps them: Base64 of the file
};

// Made at the first call and kept until the program ends, so tests can hold references into it and
// the key pairs are generated just once, whichever test runs first.
const Keys& keys() {
    static const Keys* made = [] {
        auto* k = new Keys;
        for (const char* name : {"good", "other"}) {
            const fs::path pub = k->dir.path() / (std::string(name) + ".pub");
            const fs::path sec = k->dir.path() / (std::string(name) + ".key");
            // -W makes secret keys without a password; otherwise both this command and the later
            // signing would stop to ask for one.
            run("minisign -G -W -p " + pub.string() + " -s " + sec.string());
            (std::string(name) == "good" ? k->good_secret : k->other_secret) = sec;
            (std::string(name) == "good" ? k->good_pubkey : k->other_pubkey) = base64_encode(read_file(pub));
        }
        return k;
    }();
    return *made;
}

// The signature file of `file` made by minisign with `secret`.
std::string sign(const fs::path& file, const fs::path& secret, bool legacy = false) {
    // Signing the same file again overwrites this signature file. The content is therefore
    // returned as text, which lets a test hold the prehashed, the legacy and the other key's
    // signature of one download side by side.
    const fs::path sig = file.string() + ".minisig";
    // -l asks for the legacy form, which signs the file itself and not a hash of it. -t fixes the
    // trusted comment, so that it does not depend on minisign's default.
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + secret.string() + " -m " + file.string() + " -x " +
        sig.string() + " -t 'tarnelo-desktop test release'");
    return read_file(sig);
}

// Counts lines from 0. A minisign signature file has the untrusted comment at 0, the signature at
// 1, the trusted comment at 2 and the global signature at 3. An empty `line` blanks the entry but
// keeps the line count; an index past the end changes nothing.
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
    // The download is 100007 bytes long. The tampered copy changes byte 500, inside the run of x,
    // so its length and its ending stay the same and only the signature can tell the two apart.
    write_file(file, std::string(100000, 'x') + "program");
    const std::string data = read_file(file);
    const auto key = parse_minisign_key(k.good_pubkey);
    ASSERT_TRUE(key) << key.error();

    const std::string prehashed = sign(file, k.good_secret);
    const std::string legacy = sign(file, k.good_secret, true);
    // The second line of a signature file is Base64 whose first two bytes name the algorithm: "ED"
    // for a prehashed signature, "Ed" for a legacy one. Text that doesn't decode gives "", which
    // fails the checks below.
    const auto algorithm = [](const std::string& sig) {
        std::istringstream in(sig);
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        return base64_decode(line).value_or("").substr(0, 2);
    };
    // Without these two checks, a minisign with another default could make both signatures in one
    // form, and the test would pass with the other form untried.
    ASSERT_EQ(algorithm(prehashed), "ED") << "minisign signs prehashed by default";
    ASSERT_EQ(algorithm(legacy), "Ed");
    EXPECT_TRUE(verify_minisign(data, prehashed, *key));
    EXPECT_TRUE(verify_minisign(data, legacy, *key));

    const std::string other = sign(file, k.other_secret);
    std::string tampered = data;
    tampered[500] = 'y';
    // Each case spoils one thing. The download's own signature doesn't cover the trusted comment,
    // so changing or unsigning that comment leaves the download intact and must still be refused,
    // through the global signature. The last case has the right four-line shape, but its signature
    // lines hold far too few bytes.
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
    for (const auto& [name, bytes, signature, error] : refused) {
        auto verified = verify_minisign(bytes, signature, *key);
        ASSERT_FALSE(verified) << name;
        EXPECT_EQ(verified.error(), error) << name;
    }
}

TEST(UpdaterSignature, RefusesAnUnusableKey) {
    // The three fail at different depths: not Base64 at all, Base64 of text without a key line,
    // and a proper comment line followed by a key that is too short.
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
    // The steps depend on each other: the authority's key signs the server's certificate, the
    // https server loads that certificate, and the web root must exist before the server gets it.
    // The && chain stops at the first command that fails.
    Servers() {
        const std::string d = dir.path().string();
        run("cd " + d +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=tarnelo-test-ca"
            " -keyout ca.key -out ca.pem"
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1"
            " -keyout server.key -out server.csr"
            " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.cnf"
            " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
            " -extfile san.cnf -out server.pem");
        fs::create_directories(root());
        https_port = start("https --cert " + d + "/server.pem --key " + d + "/server.key --root " + root().string() +
                               " --log " + d + "/https.log",
                           "https.port");
        proxy_port = start("proxy --log " + d + "/proxy.log", "proxy.port");
    }
    ~Servers() {
        // pclose closes the server's standard input and then waits for the process to end.
        for (FILE* p : processes) ::pclose(p);
    }

    fs::path root() const { return dir.path() / "www"; }
    fs::path ca() const { return dir.path() / "ca.pem"; }
    std::string url(std::string_view path) const {
        return "https://127.0.0.1:" + std::to_string(https_port) + std::string(path);
    }
    std::string proxy() const { return "http://127.0.0.1:" + std::to_string(proxy_port); }
    std::string log(std::string_view name) const { return read_file(dir.path() / name); }
    // The tests look for text in these logs, so a request left over from an earlier test or round
    // would count as one of the current round.
    void clear_logs() const {
        write_file(dir.path() / "https.log", "");
        write_file(dir.path() / "proxy.log", "");
    }
    // Maps a path to a special answer, such as a status, a body or a delay. The tests rewrite it
    // between requests while the server runs; with "{}" the files under the root are served as
    // they are.
    void routes(std::string_view json) const { write_file(root() / "routes.json", json); }

    TempDir dir;
    int https_port = 0;
    int proxy_port = 0;

private:
    int start(const std::string& args, const std::string& port_file) {
        const fs::path port = dir.path() / port_file;
        // `exec` replaces the shell with python, so the pipe and pclose deal with the server
        // itself and not with a shell in between. Mode "w" leaves the server's standard input
        // connected to this program.
        FILE* p = ::popen(("exec python3 " TARNELO_SOURCE_DIR "/tests/support/update_server.py " + args +
                           " --port-file " + port.string())
                              .c_str(),
                          "w");
        processes.push_back(p);
        // The port file is the sign that the server is up. The wait lasts at most 200 times 25 ms,
        // 5 seconds; if the file still isn't there, the empty text makes std::stoi throw instead
        // of yielding a port of 0.
        for (int i = 0; i < 200 && !fs::exists(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return std::stoi(read_file(port));
    }
    std::vector<FILE*> processes;
};

// Created by the first test that needs it, so a run of the other tests starts no server, and kept
// until the program ends. The object is shared, which is why the fixture resets logs and routes.
const Servers& servers() {
    static const Servers* s = new Servers;
    return *s;
}

class UpdaterEndpoint : public ::testing::Test {
protected:
    // Files under the web root are not reset: a release served by an earlier test stays there
    // until a test serves its own or routes around it.
    void SetUp() override {
        servers().clear_logs();
        servers().routes("{}");
    }

    // The client sees `env` and not the real environment, so the proxy settings of the machine
    // can't redirect the tests. Without the test authority, the server's certificate has no known
    // issuer.
    UpdaterClient client(std::map<std::string, std::string> env = {}, bool trust_test_ca = true) const {
        UpdaterSettings settings{servers().url("/tarnelo/latest.json"), keys().good_pubkey, std::nullopt};
        if (trust_test_ca) settings.extra_ca_file = servers().ca().string();
        return UpdaterClient{settings, "0.2.3", env_of(std::move(env))};
    }

    // Serves `program` as PATH, signed with `secret`, and a release of it.
    UpdateOffer publish(std::string_view path, std::string_view program, const fs::path& secret) const {
        // The leading slash has to go: joining a folder with an absolute path gives the absolute
        // path alone, so "/good.bin" would be written to the root of the file system.
        const fs::path file = servers().root() / std::string(path).substr(1);
        write_file(file, program);
        UpdateOffer offer;
        offer.version = "0.2.4";
        offer.url = servers().url(path);
        // The signature goes in as plain text, in the form read_release produces after decoding,
        // because download_update takes an offer and not a release description.
        offer.signature = sign(file, secret);
        return offer;
    }

    // The folder `tarnelo` must already exist under the web root.
    void serve_release(std::string_view json) const { write_file(servers().root() / "tarnelo/latest.json", json); }
};

TEST_F(UpdaterEndpoint, AnswersNoUpdateFor204AndForAnOlderRelease) {
    fs::create_directories(servers().root() / "tarnelo");
    servers().routes(R"({"/tarnelo/latest.json": {"status": 204}})");
    auto none = check_for_update(client(), 5000);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none);

    // Dropping the route uncovers the file, so the second request reads the release written next.
    // Its 0.2.2 is older than the client's 0.2.3.
    servers().routes("{}");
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
    // The log is searched as text, so these checks depend on how the server writes it, including
    // the space after each colon. The version in the User-Agent is the one given to the client.
    EXPECT_NE(log.find(R"("path": "/tarnelo/latest.json")"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("Accept": "application/json")"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("User-Agent": "tarnelo-desktop/0.2.3")"), std::string::npos) << log;
}

TEST_F(UpdaterEndpoint, ReportsFailuresOfTheEndpoint) {
    fs::create_directories(servers().root() / "tarnelo");
    serve_release("{}");
    const std::string failed = "error sending request for url (" + servers().url("/tarnelo/latest.json") + "): ";

    servers().routes(R"({"/tarnelo/latest.json": {"status": 500, "body": "oops"}})");
    auto status = check_for_update(client(), 5000);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Could not fetch a valid release JSON from the remote");

    servers().routes(R"({"/tarnelo/latest.json": {"body": "not json"}})");
    auto garbage = check_for_update(client(), 5000);
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().starts_with("the release JSON could not be read: ")) << garbage.error();

    // The server waits 3 seconds and the client allows 400 ms, a gap wide enough that a slow
    // machine doesn't change the outcome. The route stays in place for the next check, which has
    // to fail on the certificate instead.
    servers().routes(R"({"/tarnelo/latest.json": {"delay": 3, "status": 204}})");
    auto slow = check_for_update(client(), 400);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error(), failed + "operation timed out");

    // Only the system's authorities are trusted without the test's own.
    auto untrusted = check_for_update(client({}, false), 5000);
    ASSERT_FALSE(untrusted);
    // Only the start is compared, since the rest is the reason given for the failed connection and
    // is not fixed by this program.
    EXPECT_TRUE(untrusted.error().starts_with(failed)) << untrusted.error();

    UpdaterClient plain = client();
    // The same host and port with another scheme, so the refusal can only come from the scheme.
    plain.settings.endpoint = "http://127.0.0.1:" + std::to_string(servers().https_port) + "/tarnelo/latest.json";
    auto http = check_for_update(plain, 5000);
    ASSERT_FALSE(http);
    EXPECT_EQ(http.error(), "the updater only uses HTTPS addresses, not " + plain.settings.endpoint);

    UpdaterClient unset = client();
    unset.settings.endpoint.clear();
    auto none = check_for_update(unset, 5000);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "本程序构建时没有设置更新地址，无法检查更新。");
}

TEST_F(UpdaterEndpoint, GoesThroughTheProxyTheRuleChooses) {
    fs::create_directories(servers().root() / "tarnelo");
    servers().routes(R"({"/tarnelo/latest.json": {"status": 204}})");
    // A client asks a proxy for an HTTPS connection by host and port, so this text in the proxy's
    // log shows that the request passed through it.
    const std::string target = "127.0.0.1:" + std::to_string(servers().https_port);
    const std::string proxy = servers().proxy();
    const std::string unused = "http://127.0.0.1:9";  // nothing listens: using it would fail
    struct Case {
        std::map<std::string, std::string> env;
        bool proxied;
    };
    // A dead address stands wherever the rule must not look, so a wrong choice fails the request
    // itself. In the fifth case NO_PROXY exempts the server; in the last one REQUEST_METHOD
    // disables both proxies.
    const std::vector<Case> cases = {
        {{{"HTTPS_PROXY", proxy}, {"https_proxy", unused}}, true},
        {{{"https_proxy", proxy}}, true},
        {{{"ALL_PROXY", proxy}}, true},
        {{{"HTTP_PROXY", unused}, {"http_proxy", unused}}, false},
        {{{"HTTPS_PROXY", unused}, {"NO_PROXY", "127.0.0.1"}}, false},
        {{{"HTTPS_PROXY", unused}, {"ALL_PROXY", unused}, {"REQUEST_METHOD", "POST"}}, false},
    };
    for (const Case& c : cases) {
        servers().clear_logs();
        std::string described;
        for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
        auto answer = check_for_update(client(c.env), 5000);
        ASSERT_TRUE(answer) << described << answer.error();
        const bool proxied = servers().log("proxy.log").find(target) != std::string::npos;
        EXPECT_EQ(proxied, c.proxied) << described;
        // The endpoint has to be reached either way; this rules out an answer that came from the
        // proxy alone.
        EXPECT_NE(servers().log("https.log").find("/tarnelo/latest.json"), std::string::npos) << described;
    }
}

TEST_F(UpdaterEndpoint, DownloadsAndVerifiesWithProgress) {
    const std::string program = "#!/bin/sh\n" + std::string(300000, '#') + "\n";
    // 10 + 300000 + 1 = 300011 bytes. The pause after the first 1000 splits the body in time, so
    // at least two chunks arrive and progress can't be one single report at the end.
    const UpdateOffer offer = publish("/good.bin", program, keys().good_secret);
    servers().routes(R"({"/good.bin": {"pause_after": 1000, "pause": 0.2}})");
    std::optional<std::uint64_t> length;
    std::size_t received = 0;
    int chunks = 0;
    // The first callback gets the announced length, the second the size of each new piece. The
    // sizes are increments, so the caller adds them up; their sum must equal the announced length.
    auto download = download_update(client(), offer, 10000,
                                    {[&](std::optional<std::uint64_t> l) { length = l; },
                                     [&](std::size_t n) {
                                         received += n;
                                         ++chunks;
                                     }});
    ASSERT_TRUE(download) << download.error();
    EXPECT_EQ(*download, program);
    EXPECT_EQ(length, program.size());
    EXPECT_EQ(received, program.size());
    EXPECT_GE(chunks, 2);
    const std::string log = servers().log("https.log");
    EXPECT_NE(log.find(R"("Accept": "application/octet-stream")"), std::string::npos) << log;
}

TEST_F(UpdaterEndpoint, RefusesDownloadsThatAreNotTheSignedRelease) {
    const std::string program = "#!/bin/sh\necho new\n";
    UpdateOffer tampered = publish("/tampered.bin", program, keys().good_secret);
    // The overwrite must follow publish(), which signs what it writes. Done the other way round,
    // the signature would fit the changed file.
    write_file(servers().root() / "tampered.bin", "#!/bin/sh\necho evil\n");
    UpdateOffer wrong_key = publish("/other.bin", program, keys().other_secret);
    UpdateOffer broken = publish("/broken.bin", program, keys().good_secret);
    broken.signature = replace_line(broken.signature, 2, "trusted comment: something else");
    UpdateOffer unparsable = publish("/unparsable.bin", program, keys().good_secret);
    unparsable.signature = "RWQ not a signature";
    // The file is removed after it was signed, so the offer is valid in itself and the 404 is what
    // refuses it.
    UpdateOffer missing = publish("/gone.bin", program, keys().good_secret);
    fs::remove(servers().root() / "gone.bin");
    UpdateOffer plain = publish("/plain.bin", program, keys().good_secret);
    plain.url = "http://127.0.0.1:" + std::to_string(servers().https_port) + "/plain.bin";

    const std::vector<std::pair<const UpdateOffer*, std::string>> cases = {
        {&tampered, "the update signature does not match the download"},
        {&wrong_key, "the update was signed with another key than this program's update key"},
        {&broken, "the trusted comment of the update signature does not match its signature"},
        {&unparsable, "the update signature is not a minisign signature file"},
        {&missing, "the update download failed with HTTP status 404"},
        {&plain, "the updater only uses HTTPS addresses, not " + plain.url},
    };
    for (const auto& [offer, error] : cases) {
        // The empty braces leave both callbacks unset, so download_update has to work for a caller
        // that wants no progress.
        auto download = download_update(client(), *offer, 10000, {});
        ASSERT_FALSE(download) << offer->url;
        EXPECT_EQ(download.error(), error) << offer->url;
    }
    EXPECT_EQ(servers().log("https.log").find("plain.bin"), std::string::npos) << "no plain request was made";
}

TEST_F(UpdaterEndpoint, TimesOutASlowDownload) {
    UpdateOffer offer = publish("/slow.bin", "#!/bin/sh\n" + std::string(10000, '#'), keys().good_secret);
    // The headers and 100 bytes arrive at once and then nothing for 3 seconds, against a limit of
    // 500 ms. `started` proves that the answer had begun, so the limit covers the body too and not
    // just the wait for the first reply.
    servers().routes(R"({"/slow.bin": {"pause_after": 100, "pause": 3}})");
    bool started = false;
    auto download = download_update(client(), offer, 500, {[&](auto) { started = true; }, {}});
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error(), "error sending request for url (" + offer.url + "): operation timed out");
    EXPECT_TRUE(started);
}

// ---- installing -------------------------------------------------------------

std::string zip_of(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, content] : files) write_file(dir.path() / name, content);
    std::string names;
    for (const auto& f : files) names += " " + f.first;
    // The cd keeps folder names out of the archive. The names are joined without quotes, so they
    // must not contain spaces. zip adds to an archive that already exists, so each call needs a
    // folder of its own; this is why the test below makes a second one.
    run("cd " + dir.path().string() + " && zip -q -X release.zip" + names);
    return read_file(dir.path() / "release.zip");
}

TEST(UpdaterInstall, TakesTheProgramOutOfTheDownload) {
    TempDir dir;
    // The literal is split because E is a hexadecimal digit: written as one, "\x7fE" would be read
    // as a single, longer escape.
    const std::string program =
        "\x7f"
        "ELF binary";
    // A bare program passes through unchanged, and so does a shell script, which is what lets the
    // tests below install scripts as programs.
    EXPECT_EQ(installer_from_download(program), program);
    EXPECT_EQ(installer_from_download("#!/bin/sh\n"), "#!/bin/sh\n");
    EXPECT_EQ(installer_from_download(zip_of(dir, {{"tarnelo-desktop", program}})), program);

    TempDir two;
    // "PK\x03\x04" is how a zip file begins, so the second text is taken for an archive and fails
    // while it is unpacked; the third begins like neither an archive nor a program. Only the start
    // of the message is compared, as the unpacker's reason follows.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {zip_of(two, {{"a", program}, {"b", program}}), "the update archive holds more than one file"},
        {"PK\x03\x04 broken", "cannot unpack the update: "},
        {"<html>not a program</html>", "the update is not a program for this system"},
    };
    for (const auto& [download, error] : refused) {
        auto got = installer_from_download(download);
        ASSERT_FALSE(got) << error;
        EXPECT_TRUE(got.error().starts_with(error)) << got.error();
    }
}

// A "new program" that records its arguments and its working state.
std::string recording_program(const fs::path& record) {
    // The arguments go to a .part file that is then renamed, so the record appears complete in one
    // step and a test may read it as soon as it exists. printf writes one argument per line, which
    // shows whether an argument with a space was split.
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record.string() + ".part && mv " + record.string() + ".part " +
           record.string() + "\n";
}

// Looks every 20 ms, so 5000 ms means up to 250 looks, and returns early once the file is there.
// The last look decides the answer.
bool wait_for(const fs::path& p, int ms) {
    for (int i = 0; i < ms / 20 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(p);
}

TEST(UpdaterInstall, ReplacesTheProgramAndStartsItOnceTheOldOneEnds) {
    TempDir dir;
    const fs::path target = dir.path() / "tarnelo-desktop";
    write_file(target, "old program");
    // Mode 0750 is set on purpose: the check below can then tell that the new program takes over
    // the old one's permissions and not some default.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path record = dir.path() / "started-with";

    auto gate = install_program(recording_program(record), target, {"--one", "two words"});
    ASSERT_TRUE(gate) << gate.error();
    EXPECT_EQ(read_file(target), recording_program(record));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Gives a program that starts too early the time to leave its record; without the pause the
    // next check would pass before it could.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record)) << "held back while the installing program runs";

    { auto released = std::move(*gate); }
    // The gate was just moved into a local variable that ended with its block, and that lets the
    // new program go. Here this stands in for the end of the installing process.
    ASSERT_TRUE(wait_for(record, 5000));
    EXPECT_EQ(read_file(record), "--one\ntwo words\n");
    // A hidden file would be a leftover of the install's own work; the program and its record have
    // plain names.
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
    // Other users need execute permission on the parent folder too; otherwise "nobody" could not
    // even reach the program folder, and the failure would be a different one.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_read);
    // The install runs as a user who cannot write the folder: the owner once
    // the folder is read-only to it, or "nobody" when the tests run as root,
    // whom no mode stops.
    const bool root = ::geteuid() == 0;
    const fs::perms others = fs::perms::others_read | fs::perms::others_exec;
    // An ordinary user gets mode 0555, so even the owner can't write. As root the folder keeps
    // 0755, which shuts out "nobody" but not its owner.
    fs::permissions(folder, (root ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec) | others);
    // The child's variables are not shared with this process, so its answer comes back as text
    // through a pipe. The fork also keeps the loss of root rights, which can't be undone, out of
    // the test program.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        // The group has to change first: once the user is no longer root, setgid would be refused.
        // Exit code 2 makes the status check below fail if either step does.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        auto result = install_program("#!/bin/sh\n", target, {});
        // The child leaves through _exit, so it runs no destructors and does not delete the
        // temporary folder that the parent still uses.
        const std::string text = result ? "installed" : result.error();
        (void)!::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buf[512];
    // Reads until the pipe closes, which works because the parent has closed its own writing end;
    // otherwise the read would wait for ever. Reading comes before waitpid, so the child can't get
    // stuck on a full pipe.
    for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text, "cannot write the new program into " + folder.string() + ": Permission denied (os error 13)");
    EXPECT_EQ(read_file(target), "old program");
    // One entry, the old program: the failed install left no partial file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // Gives the owner write permission back, without which the temporary folder's contents could
    // not be deleted by an ordinary user.
    fs::permissions(folder, fs::perms::owner_all | others);
}

}  // namespace
}  // namespace tarnelo::shell
