#!/usr/bin/env bash
# Makes a release that installed programs update to: builds, signs the
# release artifact with minisign and writes its release description.
#
#   tools/release.sh BASE_URL [NOTES]
#
# BASE_URL is the address the artifact will be served from (https://, the
# folder of the endpoint's latest.json). The secret key is this build's own
# (build/update-key/tarnelo-update.key) unless TARNELO_UPDATE_SECRET_KEY
# names another; it must match the public key the programs were built with.
# Output in build/release/: the zip, its .minisig and latest.json.
set -euo pipefail
cd "$(dirname "$0")/.."
base_url=${1:?usage: tools/release.sh BASE_URL [NOTES]}
notes=${2:-}
case "$base_url" in
  https://*) ;;
  *) echo "the release must be served over https://" >&2; exit 1 ;;
esac
key=${TARNELO_UPDATE_SECRET_KEY:-build/update-key/tarnelo-update.key}

tools/build.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
pubkey=$(sed -n 's/^TARNELO_BUILT_UPDATE_PUBKEY:INTERNAL=//p' build/CMakeCache.txt)
artifact=$(ls build/release/tarnelo-desktop-"$version"-linux-*.zip)
arch=${artifact##*-linux-}
arch=${arch%.zip}

minisign -S -s "$key" -m "$artifact" -x "$artifact.minisig" -t "tarnelo-desktop $version linux-$arch"
# The programs check releases against the key they were built with.
printf '%s' "$pubkey" | base64 -d > build/release/update-key.pub
minisign -V -q -p build/release/update-key.pub -m "$artifact" -x "$artifact.minisig"

python3 - "$version" "$notes" "${base_url%/}/$(basename "$artifact")" "$artifact.minisig" "$arch" \
  > build/release/latest.json <<'PY'
import base64, datetime, json, sys
version, notes, url, signature_file, arch = sys.argv[1:]
with open(signature_file, "rb") as f:
    signature = base64.b64encode(f.read()).decode()
release = {
    "version": version,
    "notes": notes,
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {f"linux-{arch}-bin": {"url": url, "signature": signature}},
}
print(json.dumps(release, ensure_ascii=False, indent=2))
PY
echo "Release $version: build/release/latest.json, $(basename "$artifact") and its .minisig"
