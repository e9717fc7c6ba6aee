/*
 * Turns a configured endpoint into a verified update file in two separate steps, a check and a
 * download, which share the client's settings and the offer passed from one to the other. The
 * check holds a small JSON body in memory and hands it to read_release with the running version;
 * the download writes its body to disk piece by piece and verifies the signature once the transfer
 * is complete. Both go through https_get and must test the status first and the cut after it,
 * since a refused or shortened body still comes back as a response.
 */
#include "shell/updater/client.h"

#include "shell/updater/minisign.h"

namespace tarnelo::shell {

namespace {

constexpr std::string_view no_endpoint_text = "本程序构建时没有设置更新地址，无法检查更新。";

std::string user_agent(const UpdaterClient& client) { return "tarnelo-desktop/" + client.current_version; }

HttpRequest request_for(const UpdaterClient& client, std::string url, std::string accept, long timeout_ms,
                        std::uint64_t max_body) {
    // The fields are filled by position, so this order must match the one in HttpRequest.
    return HttpRequest{std::move(url), std::move(accept), user_agent(client), timeout_ms, client.settings.extra_ca_file,
                       client.env,     max_body};
}

}  // namespace

UpdaterSettings effective_updater_settings(const UpdaterConfig& built, bool automation, const EnvLookup& env) {
    // The key comes from the build in both modes: an automated run can move the endpoint or add an
    // authority, but not change what downloads are verified against.
    UpdaterSettings s{std::string(built.endpoint), std::string(built.pubkey), std::nullopt};
    if (!automation) return s;
    if (auto endpoint = env("TARNELO_TEST_UPDATE_ENDPOINT"); endpoint && !endpoint->empty()) s.endpoint = *endpoint;
    if (auto ca = env("TARNELO_TEST_UPDATE_CA"); ca && !ca->empty()) s.extra_ca_file = *ca;
    return s;
}

std::expected<std::optional<UpdateOffer>, std::string> check_for_update(const UpdaterClient& client, long timeout_ms) {
    if (client.settings.endpoint.empty()) return std::unexpected(std::string(no_endpoint_text));
    const auto current = parse_semver(client.current_version);
    if (!current) return std::unexpected("the running version is not a semantic version: " + client.current_version);
    auto response = https_get(
        request_for(client, client.settings.endpoint, "application/json", timeout_ms, max_release_json_bytes));
    if (!response) return std::unexpected(response.error());
    // 204 also lies in the success range below, so it must be answered first; its empty body would
    // otherwise go on to the JSON parser.
    if (response->status == 204) return std::optional<UpdateOffer>();
    if (response->status < 200 || response->status >= 300) {
        return std::unexpected("Could not fetch a valid release JSON from the remote");
    }
    if (response->cut != HttpResponse::Cut::none) {
        return std::unexpected("the release JSON is larger than " + std::to_string(max_release_json_bytes >> 20) +
                               " MiB");
    }
    auto release = json::parse(response->body);
    if (!release) return std::unexpected("the release JSON could not be read: " + release.error());
    // Gives up the text, at most 1 MiB, before the release is read; the parsed tree must therefore
    // not refer into it.
    response->body = std::string();
    return read_release(std::move(*release), *current, platform_keys());
}

std::expected<UpdateFile, std::string> download_update(const UpdaterClient& client, const UpdateOffer& offer,
                                                       const std::filesystem::path& target, long timeout_ms,
                                                       const DownloadProgress& progress) {
    // An unusable key ends the call before leftovers are removed or a request is sent.
    const auto key = parse_minisign_key(client.settings.pubkey);
    if (!key) return std::unexpected(key.error());
    remove_update_leftovers(target);
    auto file = UpdateFile::create(target);
    if (!file) return std::unexpected(file.error());
    std::string write_error;
    // The callbacks refer to locals of this call and run only inside https_get. A failed append
    // leaves its text in write_error, because the response itself says no more than Cut::stopped.
    HttpStream stream{
        [&](std::optional<std::uint64_t> length) {
            if (progress.started) progress.started(length);
        },
        [&](std::string_view chunk) {
            if (auto written = file->append(chunk); !written) {
                write_error = written.error();
                return false;
            }
            if (progress.chunk) progress.chunk(chunk.size());
            return true;
        },
    };
    auto response =
        https_get(request_for(client, offer.url, "application/octet-stream", timeout_ms, max_update_bytes), stream);
    if (!response) return std::unexpected(response.error());
    // Must precede the switch: an error answer carries Cut::none and would otherwise reach the
    // signature check with an empty file.
    if (response->status < 200 || response->status >= 300) {
        return std::unexpected("the update download failed with HTTP status " + std::to_string(response->status));
    }
    switch (response->cut) {
        case HttpResponse::Cut::none:
            break;
        case HttpResponse::Cut::announced_too_large:
            // The length is present here, as this cut is set only after comparing a known length
            // with the bound.
            return std::unexpected("the update download announces " + std::to_string(*response->content_length) +
                                   " bytes, more than " + update_bound_text());
        case HttpResponse::Cut::too_large:
            return std::unexpected("the update download is larger than " + update_bound_text());
        case HttpResponse::Cut::stopped:
            return std::unexpected(write_error);
    }
    const auto comment = verify_minisign(file->fd(), offer.signature, *key);
    if (!comment) return std::unexpected(comment.error());
    // The signature vouches for the comment, and the comment for the release:
    // an old release's artifact offered as a new one is refused.
    if (const std::string expected = release_comment(offer.version); *comment != expected) {
        return std::unexpected("the update signature is for another release: its trusted comment is \"" + *comment +
                               "\", not \"" + expected + "\"");
    }
    return std::move(*file);
}

}  // namespace tarnelo::shell
