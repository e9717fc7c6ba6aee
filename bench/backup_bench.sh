#!/usr/bin/env bash
# Backup benchmark: a library of 10,000 questions with four options each and
# the files of SHAPE is exported and restored through tarnelo-call:
#   pictures (the default)  2,000 pictures of 50 to 200 KB, random bytes (so as
#                           incompressible as real JPEG and PNG files), each
#                           also in assets/thumbs, as an import leaves it
#   photos                  150 pictures of 3 MB
#   boards                  20,000 board files of 30 bytes to 1.5 KB
# The export runs on all the cores this script may use, on eight
# (taskset -c 0-7), four and one. In the same run `zip -r -6` and `unzip` of
# the same database and folders give the floor. Prints the median of ROUNDS
# runs (wall seconds), the peak resident size, and the machine's load before
# and after.
#
#   bench/backup_bench.sh [BUILD_DIR] [ROUNDS] [SHAPE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
shape=${3:-pictures}
call="$PWD/$build/tarnelo-call"
[ -x "$call" ] || { echo "no $call; build the tarnelo-call target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
"$call" init_data_library_dir "{\"path\":\"$work/lib\"}" >/dev/null
lib="$work/lib/TarneloData"

python3 - "$lib" "$shape" <<'PY'
import os, random, sys
lib, shape = sys.argv[1], sys.argv[2]
rng = random.Random(7)
def picture(i, size, folders):
    name = "20240101%06d-%012x.%s" % (i, rng.getrandbits(48), "jpg" if i % 2 else "png")
    data = os.urandom(size)
    for folder in folders:
        with open(os.path.join(lib, "assets", folder, name), "wb") as f:
            f.write(data)
if shape == "pictures":
    for i in range(2000):
        picture(i, rng.randint(50 * 1024, 200 * 1024), ("images", "thumbs"))
elif shape == "photos":
    for i in range(150):
        picture(i, 3 * 1024 * 1024, ("images",))
elif shape == "boards":
    for i in range(20000):
        with open(os.path.join(lib, "assets", "boards", "board-%05d.json" % i), "w") as f:
            f.write('{"s":[%s]}' % ",".join(str(rng.randint(0, 999)) for _ in range(rng.randint(5, 370))))
else:
    sys.exit("unknown shape " + shape + ": pictures, photos or boards")
PY
sqlite3 "$lib/tarnelo.sqlite" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO questions (title, stem, image_text, year, question_no, question_type, difficulty, answer, analysis, created_by, created_at, updated_at)
SELECT '第' || i || '题', printf('%.*c', 300, '题') || i, '', '2024', i, 'single', i % 6, 'A', printf('%.*c', 200, '析'), 'bench', '2024-01-01 00:00:00', '2024-01-01 00:00:00' FROM n;
INSERT INTO question_options (question_id, option_key, content, image_text, sort_order)
SELECT q.id, k.key, '选项 ' || k.key || ' ' || q.id, '', k.ord FROM questions q, (SELECT 'A' key, 1 ord UNION ALL SELECT 'B', 2 UNION ALL SELECT 'C', 3 UNION ALL SELECT 'D', 4) k;
SQL

measure() {  # prints "seconds peak_kb"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

all_cores=$(nproc)
du -sh "$lib/assets/images" "$lib/assets/boards" "$lib/assets/thumbs" "$lib/tarnelo.sqlite"
echo "cores: $all_cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for r in $(seq "$rounds"); do
    rm -f "$work/floor.zip"
    (cd "$lib" && measure zip -q -r -6 "$work/floor.zip" tarnelo.sqlite assets/images assets/boards assets/thumbs) >> "$work/zip.txt"
    rm -rf "$work/unzipped"
    measure unzip -q "$work/floor.zip" -d "$work/unzipped" >> "$work/unzip.txt"
    for cores in 1 4 8 all; do
        case $cores in
            all) measure "$call" export_data_backup >> "$work/export-all.txt" ;;
            *) measure taskset -c "0-$((cores - 1))" "$call" export_data_backup >> "$work/export-$cores.txt" ;;
        esac
        archive=$(ls -t "$lib"/backups/*.zip | head -1)
        [ "$cores" = all ] || rm -f "$archive"
    done
    measure "$call" restore_data_backup "{\"sourcePath\":\"$archive\"}" >> "$work/restore.txt"
    rm -f "$archive"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
ls -l "$work/floor.zip" | awk '{print "floor archive bytes:", $5}'
for step in zip export-1 export-4 export-8 export-all unzip restore; do
    printf '%-10s median %6ss   peak RSS %s KB\n' "$step" "$(cut -d' ' -f1 "$work/$step.txt" | median)" \
        "$(cut -d' ' -f2 "$work/$step.txt" | sort -n | tail -1)"
done
python3 - "$work" "$all_cores" <<'PY'
import statistics, sys
def med(name):
    return statistics.median(float(l.split()[0]) for l in open(f"{sys.argv[1]}/{name}.txt"))
for cores, label in (("1", "1 core"), ("4", "4 cores"), ("8", "8 cores"), ("all", "all %s cores" % sys.argv[2])):
    print("export on %s / zip -r -6: %.2fx" % (label, med("export-" + cores) / med("zip")))
print("restore / unzip: %.2fx" % (med("restore") / med("unzip")))
PY
