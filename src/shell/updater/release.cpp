/*
 * Reads a release description into an update offer, and supplies the version ordering that decides
 * whether there is anything to offer. read_release parses the offered version, checks the optional
 * fields, and compares with the current version before it looks for a download. It then picks the
 * platform entry, or the description itself, and takes the address and decoded signature from it.
 * Bad input comes back as an error text or an empty optional. The signature is only decoded here,
 * not checked against a download.
 */
#include "shell/updater/release.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "files/data_url.h"

namespace tarnelo::shell {

namespace {

bool is_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool is_identifier(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                             std::string_view::npos;
}

// Refuses "01" but takes "0". A number too large for 64 bits makes from_chars report an error, so
// it yields none instead of wrapping.
std::optional<std::uint64_t> read_number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// version parser relies on this to notice stray dots. The parts are views into the caller's text
// and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool numeric_a = is_digits(a);
    const bool numeric_b = is_digits(b);
    if (numeric_a && numeric_b) {
        // Numeric identifiers are compared as text, so they may be of any length without overflow.
        // The longer one is the larger ("9" < "10") only because parse_semver refuses leading
        // zeros.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (numeric_a != numeric_b) return numeric_a ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// Reads `digits` as a bounded decimal field.
bool field_in(std::string_view text, std::size_t at, std::size_t len, int low, int high, int* out = nullptr) {
    // The length test comes first because substr throws when its start lies past the end.
    if (at + len > text.size() || !is_digits(text.substr(at, len))) return false;
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + len, value);
    if (out != nullptr) *out = value;
    return value >= low && value <= high;
}

int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // By this rule 2000 and 2024 are leap years and 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Treats a JSON null like a missing key, so callers test for one case only.
const json::Value* member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v != nullptr && !v->is_null() ? v : nullptr;
}

std::expected<std::string, std::string> required_text(const json::Value& object, std::string_view key,
                                                      std::string_view where) {
    const json::Value* v = member(object, key);
    if (v == nullptr) return std::unexpected(std::string(where) + " has no `" + std::string(key) + "`");
    if (!v->is_string()) {
        return std::unexpected(std::string(where) + " has a `" + std::string(key) + "` that is not a string");
    }
    return v->as_string();
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // Just one side has a pre-release here: 1.0.0-rc.1 ranks below 1.0.0.
    if (pre.empty() != other.pre.empty())
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (pre.empty()) return std::strong_ordering::equal;
    for (std::size_t i = 0; i < pre.size() && i < other.pre.size(); ++i) {
        if (auto c = compare_identifiers(pre[i], other.pre[i]); c != 0) return c;
    }
    // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
    return pre.size() <=> other.pre.size();
}

std::string SemVer::text() const {
    std::string t = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) t += (i == 0 ? "-" : ".") + pre[i];
    if (!build.empty()) t += "+" + build;
    return t;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
    SemVer v;
    // The build part is cut off before the dash is searched for, as it may hold dashes itself: in
    // "1.0.0+a-b" there is no pre-release.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        for (std::string_view id : split(build, '.')) {
            if (!is_identifier(id)) return std::nullopt;
        }
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
    // single identifier "a-b".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (std::string_view id : split(text.substr(dash + 1), '.')) {
            // Leading zeros are refused for purely numeric identifiers only: "01" fails, "0a"
            // passes. Build identifiers have no such rule.
            if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = read_number(core[0]);
    const auto minor = read_number(core[1]);
    const auto patch = read_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

bool is_rfc3339(std::string_view t) {
    // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
    int year = 0;
    int month = 0;
    int day = 0;
    // The size test must stay ahead of the indexing: 20 characters is the shortest form,
    // "2025-03-07T14:05:09Z", and makes every fixed position up to t[19] readable. Year and month
    // are read before the day, whose upper limit depends on them. Second 60 allows for a leap
    // second.
    if (!field_in(t, 0, 4, 0, 9999, &year) || t.size() < 20 || t[4] != '-' || !field_in(t, 5, 2, 1, 12, &month) ||
        t[7] != '-' || !field_in(t, 8, 2, 1, days_in_month(year, std::max(month, 1)), &day) ||
        (t[10] != 'T' && t[10] != 't') || !field_in(t, 11, 2, 0, 23) || t[13] != ':' || !field_in(t, 14, 2, 0, 59) ||
        t[16] != ':' || !field_in(t, 17, 2, 0, 60)) {
        return false;
    }
    std::size_t at = 19;
    if (t[at] == '.') {
        const std::size_t start = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        if (at == start) return false;
    }
    // A fraction may have run to the end of the text, leaving no zone to read.
    if (at >= t.size()) return false;
    if (t[at] == 'Z' || t[at] == 'z') return at + 1 == t.size();
    if (t[at] != '+' && t[at] != '-') return false;
    // An offset such as "+08:00" is exactly six characters; testing the total size first keeps
    // t[at + 3] in range.
    return t.size() == at + 6 && field_in(t, at + 1, 2, 0, 23) && t[at + 3] == ':' && field_in(t, at + 4, 2, 0, 59);
}

std::span<const std::string_view> platform_keys() {
#if defined(__x86_64__)
    static constexpr std::array<std::string_view, 2> keys = {"linux-x86_64-bin", "linux-x86_64"};
#elif defined(__aarch64__)
    static constexpr std::array<std::string_view, 2> keys = {"linux-aarch64-bin", "linux-aarch64"};
#else
#error "no update platform key for this architecture"
#endif
    // The span stays valid after the return because the array is static.
    return keys;
}

std::string release_comment(std::string_view version) {
    // Needs the key without the installer kind to stay last in platform_keys, giving for example
    // "tarnelo-desktop 1.2.0 linux-x86_64".
    return "tarnelo-desktop " + std::string(version) + " " + std::string(platform_keys().back());
}

std::expected<std::optional<UpdateOffer>, std::string> read_release(json::Value release, const SemVer& current,
                                                                    std::span<const std::string_view> keys) {
    if (!release.is_object()) return std::unexpected("the release JSON is not an object");
    const json::Value* version = member(release, "version");
    if (version == nullptr || !version->is_string()) {
        return std::unexpected("the release JSON has no `version` text");
    }
    const auto offered = parse_semver(version->as_string());
    if (!offered) {
        return std::unexpected("the `version` of the release JSON is not a semantic version: " + version->as_string());
    }

    UpdateOffer offer;
    // Stores the normalised text, so an offered "v1.2.0" becomes "1.2.0".
    offer.version = offered->text();
    if (const json::Value* notes = member(release, "notes")) {
        if (!notes->is_string()) return std::unexpected("the `notes` of the release JSON are not a string");
        offer.body = notes->as_string();
    }
    if (const json::Value* date = member(release, "pub_date")) {
        if (!date->is_string() || !is_rfc3339(date->as_string())) {
            return std::unexpected("the `pub_date` of the release JSON is not an RFC 3339 date: " +
                                   (date->is_string() ? date->as_string() : json::to_string(*date)));
        }
        offer.date = date->as_string();
    }
    // Notes and date have been checked by now, so errors in them are reported even for an old
    // version, while a missing download is not. Versions differing only in build metadata are
    // equal and give no offer.
    if (!(*offered > current)) return std::optional<UpdateOffer>();

    // One download for every platform, or one per platform key.
    const json::Value* download = &release;
    std::string where = "the release JSON";
    if (const json::Value* platforms = member(release, "platforms")) {
        if (!platforms->is_object()) return std::unexpected("the `platforms` of the release JSON are not an object");
        // Once `platforms` exists, a top-level `url` no longer counts as a fallback.
        download = nullptr;
        for (std::string_view key : keys) {
            download = member(*platforms, key);
            // The first key with a non-null entry decides; if that entry is not an object, the
            // reading fails without trying the next key.
            if (download != nullptr) {
                where = "the platform `" + std::string(key) + "` of the release JSON";
                break;
            }
        }
        if (download == nullptr || !download->is_object()) {
            return std::unexpected("the platform `" + std::string(keys.back()) +
                                   "` was not found in the release JSON `platforms` object");
        }
    }
    auto url = required_text(*download, "url", where);
    if (!url) return std::unexpected(url.error());
    auto signature = required_text(*download, "signature", where);
    if (!signature) return std::unexpected(signature.error());
    auto decoded = base64_decode(*signature);
    if (!decoded) return std::unexpected("the update signature is not valid Base64: " + decoded.error().text());

    offer.url = std::move(*url);
    offer.signature = std::move(*decoded);
    // Moved last, since `download` points into `release` until the address and signature have been
    // copied out.
    offer.raw_json = std::move(release);
    return offer;
}

}  // namespace tarnelo::shell
