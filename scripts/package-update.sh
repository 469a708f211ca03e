#!/usr/bin/env bash
# Signs an installation folder as an update: the archive of its contents, its
# minisign signature and the manifest latest.json, all in <out>.
#
#   scripts/package-update.sh <installation folder> <version> <out>
#
# Needs KESTROVA_UPDATE_SECRET_KEY (path of the minisign secret key) and
# KESTROVA_UPDATE_MANIFEST_URL; KESTROVA_UPDATE_PACKAGE_URL (default: beside
# latest.json) and KESTROVA_RELEASE_NOTES are optional.
set -euo pipefail
lib=$1
version=$2
out=$3
secret_key=${KESTROVA_UPDATE_SECRET_KEY:?the minisign secret key that signs the update}
manifest_url=${KESTROVA_UPDATE_MANIFEST_URL:?where latest.json will be published}

# The update archive holds the installation folder's contents; its signature's
# trusted comment names the version, which the app compares with the manifest's.
archive_name="kestrova-${version}-linux-x86_64.tar.gz"
archive="$out/$archive_name"
mkdir -p "$out"
tar --owner=0 --group=0 --numeric-owner -czf "$archive" -C "$lib" .
minisign -S -s "$secret_key" -m "$archive" \
  -t "timestamp:$(date +%s) file:$archive_name version:$version" >/dev/null
package_url=${KESTROVA_UPDATE_PACKAGE_URL:-${manifest_url%/*}/$archive_name}
VERSION="$version" URL="$package_url" NOTES="${KESTROVA_RELEASE_NOTES:-}" SIG="$archive.minisig" \
  node -e '
    const { readFileSync } = require("node:fs");
    const manifest = {
      version: process.env.VERSION,
      notes: process.env.NOTES,
      pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
      platforms: {
        "linux-x86_64": {
          url: process.env.URL,
          signature: readFileSync(process.env.SIG).toString("base64"),
        },
      },
    };
    process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");
  ' > "$out/latest.json"
echo "package: $archive, $archive.minisig, $out/latest.json"
