#!/usr/bin/env bash
# kovira-batch as whole processes, start-up included: wall and processor
# time of scripts that draw nothing, that refine a cluster ".fit", that draw
# (loading the window library), and one chi(T) of the ring of eight S = 1 at
# 200 temperatures, paired run by run (A B A B ...) with the NumPy peer
# spin_numpy_peer.py doing the same evaluation once, Python's start-up and
# imports included. Prints medians in ms and the medians of the per-pair
# ratios; also the shared objects an empty script loads.
#   bench/batch_bench.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
pairs=${2:-21}
batch=$build/kovira-batch
[ -x "$batch" ] || { echo "no $batch: build kovira-batch first" >&2; exit 1; }
py=""
for p in python3 /usr/bin/python3; do
  if command -v "$p" >/dev/null && "$p" -c "import numpy, scipy" 2>/dev/null; then
    py=$p
    break
  fi
done
[ -n "$py" ] || { echo "needs a python3 with numpy and scipy" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

data=$src/examples/data/cu_dimer_j-100.dat
models=$src/examples/models
printf '# nothing\n' >empty.kb
printf 'read %s\ncurvefit\nmodel %s/cu-dimer.fit\nset J1value -40\ntick J1check\ntick gcheck\nrefine\n' \
  "$data" "$models" >refine.kb
printf 'read %s\nview chit\ncurvefit\nmodel %s/cu-dimer.fit\nfit\nsavescreen graph.png\n' \
  "$data" "$models" >savescreen.kb
printf 'read %s\ncurvefit\nmodel %s/cu-dimer.fit\nfit\nfigure fig.png\n' \
  "$data" "$models" >figure.kb
# The peer's ring: H = 20 K Sum S_i.S_(i+1), i.e. J1 = -10 K in -2J, chi at
# T = 1.5, 3, ... 300 K (the data file only sets the window's range).
MODELS=$models "$py" - <<'PY'
import os
with open("ring200.dat", "w") as f:
    f.write("Curie law of eight S = 1, g = 2\nT (K), chi (emu/mol)\n")
    for i in range(1, 201):
        f.write("%g,%.6e\n" % (1.5 * i, 8.0 / (1.5 * i)))
with open("ring.kb", "w") as f:
    f.write("read ring200.dat\ncurvefit\n")
    f.write("model %s/ni-ring8.spin\n" % os.environ["MODELS"])
    f.write("set J1value -10\nfit\n")
    for i in range(1, 201):
        f.write("chi %g\n" % (1.5 * i))
PY

"$py" - "$batch" "$pairs" "$py" "$here/spin_numpy_peer.py" <<'PY'
import os, statistics, subprocess, sys, time
batch, pairs, py, peer = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def run(cmd, env=None):
    """Wall and processor ms (user + system) of one whole process."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=env)
    _, status, ru = os.wait4(p.pid, 0)
    t = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s exited %d" % (" ".join(cmd), p.returncode))
    return t * 1e3, (ru.ru_utime + ru.ru_stime) * 1e3

def alone(cmd):
    run(cmd)
    runs = [run(cmd) for _ in range(pairs)]
    return (statistics.median(r[0] for r in runs),
            statistics.median(r[1] for r in runs))

env = dict(os.environ)
libs = subprocess.run([batch, "empty.kb"], env=dict(env, LD_DEBUG="files"),
                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                      text=True).stderr.count("calling init:")
print("kovira-batch, whole processes: median of %d runs, ms" % pairs)
print("  shared objects initialised by an empty script: %d" % libs)
print("  %-36s %8s %8s" % ("", "wall", "cpu"))
for name, script in [("empty script", "empty.kb"),
                     ("read, cluster .fit, refine", "refine.kb"),
                     ("read, .fit, fit, savescreen png", "savescreen.kb"),
                     ("read, .fit, fit, figure png", "figure.kb")]:
    print("  %-36s %8.1f %8.1f" % ((name,) + alone([batch, script])))
# The peer with OpenBLAS's own choice of kernel and cache size.
peer_env = {k: v for k, v in env.items()
            if k not in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE")}
a_cmd = [batch, "ring.kb"]
b_cmd = [py, peer, "ring8x1", "1"]
run(a_cmd), run(b_cmd, peer_env)
a, b = [], []
for _ in range(pairs):
    a.append(run(a_cmd))
    b.append(run(b_cmd, peer_env))
print("ring of 8 x S = 1, one chi(T) at 200 temperatures, %d pairs:" % pairs)
print("  %-36s %8.1f %8.1f" % ("kovira-batch script",
                                 statistics.median(x[0] for x in a),
                                 statistics.median(x[1] for x in a)))
print("  %-36s %8.1f %8.1f" % ("NumPy peer script",
                                 statistics.median(y[0] for y in b),
                                 statistics.median(y[1] for y in b)))
print("  %-36s %7.1fx %7.1fx" % (
    "peer / ours (median of the pairs)",
    statistics.median(y[0] / x[0] for x, y in zip(a, b)),
    statistics.median(y[1] / x[1] for x, y in zip(a, b))))
print("(a busy machine slows the peer's threaded BLAS far more than its")
print(" processor time: compare the cpu column there)")
PY
