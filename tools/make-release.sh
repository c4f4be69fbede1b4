#!/usr/bin/env bash
# Makes a signed release of the desktop program from a built installation folder:
#   tools/make-release.sh <built-folder> <version> <minisign-secret-key> <out-folder> <package-url> [arch]
# Writes <out-folder>/vask-desktop-<version>-linux-<arch>.tar.gz (the folder's contents with a file
# list at the top, no wrapping folder) and <out-folder>/release.json, the release endpoint's answer
# for that package. The secret key stays with whoever releases; the repository keeps only the public
# half (manifest/update-public-key.txt, base64 of the public-key file).
set -euo pipefail
[ $# -ge 5 ] || { sed -n 2,8p "$0" >&2; exit 2; }
src=$1 version=$2 key=$3 out=$4 url=$5 arch=${6:-$(uname -m)}
target="linux-$arch"
list=vask-package-files

[ -x "$src/vask-desktop" ] || { echo "no executable vask-desktop in $src" >&2; exit 1; }
command -v minisign >/dev/null || { echo "minisign is not installed" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
work=$tmp/package

# A copy, so the file list joins the package without touching the built folder.
mkdir "$work"
cp -a "$src/." "$work/"
rm -f "$work/$list"
(cd "$work" && { find . -mindepth 1 -printf '%P\n'; echo "$list"; } | LC_ALL=C sort > "$tmp/list")
mv "$tmp/list" "$work/$list"

package="$out/vask-desktop-$version-$target.tar.gz"
(cd "$work" && find . -mindepth 1 -maxdepth 1 -printf '%P\0' | LC_ALL=C sort -z |
  tar --null -T - --owner=0 --group=0 --numeric-owner -czf "$package")

minisign -S -s "$key" -m "$package" -x "$tmp/package.minisig" -t "vask-desktop $version $target" >/dev/null
signature=$(base64 -w0 < "$tmp/package.minisig")

node -e '
const [version, target, url, signature] = process.argv.slice(1);
const doc = { version, date: new Date().toISOString(), targets: { [target]: { url, signature } } };
process.stdout.write(JSON.stringify(doc, null, 2) + "\n");
' "$version" "$target" "$url" "$signature" > "$out/release.json"
echo "$package"
