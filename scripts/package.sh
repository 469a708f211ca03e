#!/usr/bin/env bash
# Builds the release: a Debian package of the app, and, when a signing key is
# given, the signed update archive with its manifest.
#
#   KESTROVA_UPDATE_MANIFEST_URL  where latest.json will be published (built into the app)
#   KESTROVA_UPDATE_PUBLIC_KEY    the minisign public key updates are signed with (built in);
#                                 derived from the secret key when only that is given
#   KESTROVA_UPDATE_SECRET_KEY    path of the minisign secret key that signs the update archive
#   KESTROVA_UPDATE_PACKAGE_URL   where the archive will be published (default: beside latest.json)
#   KESTROVA_RELEASE_NOTES        the manifest's notes
#
# The key stays wherever the release manager keeps it: nothing here copies it.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build/package}
out=${PACKAGE_OUT_DIR:-build/dist}
version=$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
app_id=${KESTROVA_APP_ID:-dev.kestrova}
manifest_url=${KESTROVA_UPDATE_MANIFEST_URL:-}
public_key=${KESTROVA_UPDATE_PUBLIC_KEY:-}
secret_key=${KESTROVA_UPDATE_SECRET_KEY:-}

if [ -n "$secret_key" ] && [ -z "$public_key" ]; then
  derived=$(mktemp -d)
  trap 'rm -rf "$derived"' EXIT
  minisign -R -s "$secret_key" -p "$derived/key.pub" >/dev/null
  public_key=$(tail -n 1 "$derived/key.pub")
fi
if [ -n "$secret_key" ] && [ -z "$manifest_url" ]; then
  echo "package: KESTROVA_UPDATE_MANIFEST_URL is needed to publish a signed update" >&2
  exit 1
fi

# The update settings are passed every time, so a build folder never keeps
# those of an earlier release.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_BUILD_HOST=ON \
  -DKESTROVA_APP_ID="$app_id" \
  -DKESTROVA_UPDATE_MANIFEST_URL="$manifest_url" \
  -DKESTROVA_UPDATE_PUBLIC_KEY="$public_key" >/dev/null
cmake --build "$build_dir" --target kestrova kestrova-backend -j2


mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage" ${derived:-}' EXIT
root=$stage/root
lib=$root/usr/lib/kestrova

# The installation folder: the app, its backend and their resources, which is
# also what an update replaces.
install -d "$lib" "$root/usr/bin"
install -m 0755 -s "$build_dir/bin/kestrova" "$build_dir/bin/kestrova-backend" "$lib/"
if [ -d "$build_dir/bin/resources" ]; then cp -a "$build_dir/bin/resources" "$lib/"; fi
ln -s ../lib/kestrova/kestrova "$root/usr/bin/kestrova"

install -d "$root/usr/share/applications"
sed "s/@APP_ID@/$app_id/" packaging/kestrova.desktop.in > "$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
for icon in 32:assets/icons/kestrova-32.png 128:assets/icons/kestrova-128.png 256:assets/kestrova-icon.png; do
  size=${icon%%:*}
  install -D -m 0644 "${icon#*:}" "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
install -d "$root/usr/share/man/man1"
sed "s/@VERSION@/$version/" packaging/kestrova.1 | gzip -9n > "$root/usr/share/man/man1/kestrova.1.gz"
install -d "$root/usr/share/doc/kestrova"
printf 'Kestrova %s\nCopyright the Kestrova authors.\n' "$version" > "$root/usr/share/doc/kestrova/copyright"

# Library dependencies as the binaries need them.
mkdir -p "$stage/src/debian"
printf 'Source: kestrova\n\nPackage: kestrova\nArchitecture: any\n' > "$stage/src/debian/control"
depends=$(cd "$stage/src" && dpkg-shlibdeps -O -e"$lib/kestrova" -e"$lib/kestrova-backend" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
install -d "$root/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" \
  -e "s/@SIZE@/$(du -sk --exclude=DEBIAN "$root" | cut -f1)/" packaging/control.in > "$root/DEBIAN/control"
deb="$out/kestrova_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package: $deb"

if [ -z "$secret_key" ]; then
  echo "package: no KESTROVA_UPDATE_SECRET_KEY, so no signed update"
  exit 0
fi

scripts/package-update.sh "$lib" "$version" "$out"
