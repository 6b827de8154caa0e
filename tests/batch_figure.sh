#!/usr/bin/env bash
# kovira-batch's figure command writes SVG and PDF with their text, and PNG;
# a name without a known extension fails, an unknown option is a usage error.
set -euo pipefail
batch=$(realpath "$1")
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/fig.kb" <<KB
read $src/examples/data/curie_weiss_s1.dat
curvefit
model $src/examples/models/cu-dimer.fit
fit
figure f.svg view=chi residuals
figure f.pdf view=invchi logt width=60 height=50
figure f.png view=chit inset dpi=96
KB
"$batch" "$work/fig.kb"
[ "$(head -c 5 "$work/f.svg")" = "<?xml" ]
grep -q '>T / K</text>' "$work/f.svg"
[ "$(head -c 5 "$work/f.pdf")" = "%PDF-" ]
[ "$(head -c 8 "$work/f.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
# 85 mm at 96 dpi is 321 pixels across.
[ "$(od -An -tu1 -j16 -N4 "$work/f.png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')" = 321 ]
cd "$work"
set +e
printf 'figure f.gif\n' | "$batch" - 2>"$work/err"
[ $? -eq 3 ] && grep -q 'svg, .pdf or .png' "$work/err" || exit 1
grep -q "figure: cannot write f.gif: unknown figure format" "$work/err" || exit 1
# A cancelled dialog's pattern writes nothing and succeeds.
printf 'figure *.svg\n' | "$batch" - || exit 1
[ ! -e '*.svg' ] || exit 1
printf 'figure f.svg huge\n' | "$batch" - 2>"$work/err"
[ $? -eq 2 ] && grep -q "unknown option 'huge'" "$work/err" || exit 1
[ ! -e f.gif ] || exit 1
echo "batch figures ok"
