#!/usr/bin/env bash
# Starts the real window on a virtual X display, waits for it, takes a
# screenshot and checks that something was drawn.
#   smoke_xvfb.sh KOVIRA_BINARY WORKDIR
# Exit 0 when the window appeared and the screenshot is not blank.
set -u

app=${1:?usage: smoke_xvfb.sh KOVIRA_BINARY WORKDIR}
work=${2:?usage: smoke_xvfb.sh KOVIRA_BINARY WORKDIR}
mkdir -p "$work"
shot="$work/shot.png"
rm -f "$shot"

for tool in xvfb-run xwininfo import identify; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "smoke_xvfb: $tool is not installed" >&2
    exit 1
  fi
done

# The part that runs inside the virtual display.
inner=$(cat <<'INNER'
app=$1; shot=$2; work=$3
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$app" >"$work/kovira.log" 2>&1 &
pid=$!
found=0
for _ in $(seq 1 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"KOVIRA v4.1"'; then
    found=1
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "smoke_xvfb: kovira exited before its window appeared" >&2
    cat "$work/kovira.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ "$found" != 1 ]; then
  echo "smoke_xvfb: no window named KOVIRA v4.1 within 10 s" >&2
  kill "$pid" 2>/dev/null
  exit 1
fi
xwininfo -name "KOVIRA v4.1" >"$work/window.txt" 2>&1
sleep 1 # let the first paint and the start-up view land
import -window root "$shot"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
INNER
)

xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash -c "$inner" smoke "$app" "$shot" "$work"
status=$?
if [ $status -ne 0 ]; then
  echo "smoke_xvfb: failed ($status)" >&2
  exit 1
fi
if [ ! -s "$shot" ]; then
  echo "smoke_xvfb: no screenshot was written" >&2
  exit 1
fi
# A blank screen has a single colour: standard deviation 0.
sd=$(identify -format '%[fx:standard_deviation]' "$shot" 2>/dev/null)
if ! awk -v s="${sd:-0}" 'BEGIN { exit !(s > 0.01) }'; then
  echo "smoke_xvfb: the screenshot is blank (standard deviation ${sd:-?})" >&2
  exit 1
fi
echo "smoke_xvfb: window shown, screenshot $shot (standard deviation $sd)"
exit 0
