#!/usr/bin/env bash
# Remakes the fuzzers' seed corpus, fuzz/corpus/TARGET, from our own files only:
# the demo song and its bank, the test fixtures, and the small songs in fuzz/seeds
# (edge cases written for the purpose) compiled by mml2mdx. Run it after changing
# any of them or a target's input form, and commit the result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" native:mml2mdx fuzz:make_fuzz_seeds
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in "$root"/fuzz/seeds/*.mml; do
  "$root/build/native/tools/mml2mdx/mml2mdx" "$source" "$work/$(basename "${source%.mml}").mdx" >/dev/null
done
rm -rf "$root/fuzz/corpus"
"$root/build/fuzz/fuzz/make_fuzz_seeds" "$root/fuzz/corpus" "$root/demo/drums.pdx" "$root/demo/demo.mdx" \
  "$root/tools/quellon-render/tests/data/sixteen.mdx" "$work"/*.mdx
echo "fuzz-seeds: $(find "$root/fuzz/corpus" -type f | wc -l) seeds in fuzz/corpus" >&2
