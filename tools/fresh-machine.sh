#!/usr/bin/env bash
# A newcomer's first steps on a fresh Debian 12: a minimal system made with debootstrap and
# entered with chroot gets a clean clone of the repository's committed tree and runs the README's
# two commands, `./sonavilla.sh demo` and `./sonavilla.sh test`. It catches an install step that
# works only because this machine already has something installed.
#
#   sudo tools/fresh-machine.sh [REPO [OUTDIR]]
#
# REPO is the repository to clone (this one by default, a worktree too; its checked-out branch
# is what runs),
# OUTDIR where the chroot and the logs go (/tmp/fresh-run). Prints each command's exit status
# and time; the whole output of each is in OUTDIR/demo.log and OUTDIR/test.log. The minimal
# system is made once and kept as /var/tmp/fresh-machine/bookworm-minbase.tgz.
set -u

repo=${1:-$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel 2>/dev/null)}
out=${2:-/tmp/fresh-run}
say() { printf 'fresh machine: %s\n' "$*" >&2; }

if [ -z "$repo" ] || [ ! -e "$repo/.git" ]; then
  say "usage: $0 [REPO [OUTDIR]]   (REPO: a git repository)"
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  say "needs root: debootstrap, chroot and mount"
  exit 2
fi

base=/var/tmp/fresh-machine/bookworm-minbase.tgz
if [ ! -f "$base" ]; then
  if ! command -v debootstrap >/dev/null; then
    apt-get update -qq && apt-get install -y -qq debootstrap >/dev/null 2>&1 || { say "cannot install debootstrap"; exit 1; }
  fi
  made=$(mktemp -d)
  say "making a minimal Debian 12 (once)"
  debootstrap --variant=minbase bookworm "$made" http://deb.debian.org/debian >/dev/null 2>&1 ||
    { say "debootstrap failed"; rm -rf "$made"; exit 1; }
  mkdir -p "$(dirname "$base")"
  tar -C "$made" -czf "$base" . && rm -rf "$made"
fi

rm -rf "$out"
root=$out/root
mkdir -p "$root"
tar -C "$root" -xzf "$base"
git clone -q "$repo" "$root/root/sonavilla" || { say "the clone failed"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null

mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t sysfs sys "$root/sys"
mount -t tmpfs tmpfs "$root/tmp"
unmount() {
  umount -l "$root/tmp" "$root/sys" "$root/proc" 2>/dev/null
  umount -R -l "$root/dev" 2>/dev/null
}
trap unmount EXIT

status=0
for command in demo test; do
  start=$(date +%s)
  # A clean environment, as a new login on that machine would have.
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/sonavilla && ./sonavilla.sh $command" >"$out/$command.log" 2>&1
  rc=$?
  say "./sonavilla.sh $command: exit $rc in $(($(date +%s) - start)) s (log $out/$command.log)"
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E 'FAILED|rror' "$out/$command.log" | head -n 12 >&2
    break
  fi
done
exit $status
