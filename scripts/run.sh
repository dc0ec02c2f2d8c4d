#!/usr/bin/env bash
# Installs what is needed, builds everything in release form, registers the import
# component and imports the JT sample conrod.jt through the host program (progress,
# then a summary line: the output, bytes, parts, shells, triangles, warnings and
# seconds), then says where the DWF file is and what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BUILD_TESTS=OFF \
      -DKESTRIN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "Built the libraries, the component, the host program and the benchmarks in $build."

bin="$PWD/$build/bin"
# The real JT sample conrod.jt (fetched from Debian, never committed); the text-form
# sample under examples/ stands in when it cannot be fetched.
if model="$(bash scripts/fetch-sample.sh)"; then
  output="$PWD/$build/conrod.dwf"
else
  echo "conrod.jt could not be fetched: importing the text-form sample instead." >&2
  model="$PWD/examples/bicycle.jt"
  output="$PWD/$build/bicycle.dwf"
fi
# The registry stand-in is a file; this one belongs to the example.
export KESTRIN_REGISTRY="$PWD/$build/registry.ini"
rm -f "$output"
"$bin/kestrin-host" register "$bin/libkestrin.so"
echo "Importing $model:"
"$bin/kestrin-host" --progid Kestrin.KestrinImplementor "$model" "$output"

echo
echo "The DWF file: $output ($(stat -c %s "$output") bytes)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$output" "$work" <<'PY'
import sys, zipfile, xml.etree.ElementTree as ET
path, work = sys.argv[1], sys.argv[2]
print('header:', open(path, 'rb').read(12).decode('ascii'))
z = zipfile.ZipFile(path)
manifest = ET.fromstring(z.read('manifest.xml'))
print('sections:')
for element in manifest.iter():
    if element.tag.split('}')[-1] == 'Section':
        print('  %s  %s  "%s"' % (element.get('type'), element.get('name'), element.get('title') or ''))
print('members:')
for info in z.infolist():
    print('  %8d  %s' % (info.file_size, info.filename))
    if info.filename.endswith('.w3d'):
        open(work + '/model.w3d', 'wb').write(z.read(info.filename))
PY
echo "the W3D stream:"
"$bin/kestrin-w3dinfo" "$work/model.w3d" | sed 's/^/  /'
