#!/usr/bin/env bash
# Builds the Debian package with CPack from a built tree, checks what it declares and ships,
# unpacks it with dpkg -x into a throwaway root, and runs the installed programs from there:
# --version of all four, --help of the tools, and one unattended lookup by the installed
# lookuprunner against an SQLite ODBC data source and an AX stand-in made by the installed
# axsim, once as the user running the test and, when that is root, once as an ordinary user:
# each time the trace lands in the state folder of whoever runs it, and nothing is written
# under the unpacked package. Then, as root, a workstation set up the way the README says: the
# settings location preset with aihtool in the package's machine layer, and lookuprunner run
# by two ordinary users, neither asked for the settings file, each filling the index; one
# user's Load Settings in lookupconfig changes that user's layer alone.
# CTest passes the folders and versions in the environment.
set -euo pipefail
: "${TQ_SOURCE_DIR:?}" "${TQ_BINARY_DIR:?}" "${TQ_SQLITE_ODBC_DRIVER:?}" "${TQ_PACKAGE_FILE:?}"
: "${TQ_SUITE_VERSION:?}" "${TQ_LOOKUPCONFIG_VERSION:?}" "${TQ_LOOKUPRUNNER_VERSION:?}"

work=$(mktemp -d /tmp/tq-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
programs=(lookupconfig lookuprunner aihtool axsim)
private=usr/lib/trelawneyquill

echo "== cpack -G DEB"
if ! (cd "$work" && cpack --config "$TQ_BINARY_DIR/CPackConfig.cmake" -G DEB -B "$work/cpack") \
    >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$work/cpack/${TQ_PACKAGE_FILE}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls -l "$work/cpack"; echo "FAIL: no $deb" >&2; exit 1; }

echo "== control"
dpkg-deb -f "$deb" Package Version Depends Recommends
[ "$(dpkg-deb -f "$deb" Version)" = "$TQ_SUITE_VERSION" ] || fail "package version"
# The package names of a relation field, one a line, without versions.
relation_names() { dpkg-deb -f "$deb" "$1" | tr ',|' '\n\n' | awk 'NF { print $1 }'; }
for need in libqt6widgets6 libodbc2 qt6-qpa-plugins fonts-liberation2; do
  relation_names Depends | grep -x "$need" >/dev/null || fail "Depends lacks $need"
done
for want in libsqliteodbc odbc-postgresql; do
  relation_names Recommends | grep -x "$want" >/dev/null || fail "Recommends lacks $want"
done

echo "== files"
dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | tee "$work/files.txt"
# Besides /usr only the machine layer and its registry, a configuration file.
if grep -v -e '^\./$' -e '^\./usr/' -e '^\./etc/$' -e '^\./etc/trelawneyquill/' -e '^\./var/$' \
    -e '^\./var/lib/$' -e '^\./var/lib/trelawneyquill/' "$work/files.txt"; then
  fail "files outside /usr, /etc/trelawneyquill and /var/lib/trelawneyquill"
fi
machine_hive=etc/trelawneyquill/HKEY_LOCAL_MACHINE.reg
[ "$(dpkg-deb -I "$deb" conffiles)" = "/$machine_hive" ] || fail "/$machine_hive is not the one conffile"

root=$work/root
dpkg -x "$deb" "$root"
sleep 1
touch "$work/unpacked"   # anything under $root newer than this the programs wrote
for p in "${programs[@]}"; do
  [ -f "$root/$private/$p" ] && [ -x "$root/$private/$p" ] || fail "no program $private/$p"
  [ "$(readlink "$root/usr/bin/$p")" = "../lib/trelawneyquill/$p" ] || fail "usr/bin/$p is not a link to the program folder"
  [ -s "$root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
  if readelf -d "$root/$private/$p" | grep -E 'RPATH|RUNPATH'; then fail "$p carries a library path"; fi
done
if grep -rlF "$TQ_BINARY_DIR" "$root"; then fail "installed files name the build tree"; fi
for p in lookupconfig lookuprunner; do
  [ -s "$root/usr/share/applications/$p.desktop" ] || fail "no desktop entry for $p"
  [ -s "$root/usr/share/icons/hicolor/scalable/apps/$p.svg" ] || fail "no scalable icon for $p"
  for size in 16 32 48 256; do
    [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/$p.png" ] || fail "no ${size}px icon for $p"
  done
done
[ -s "$root/usr/share/doc/trelawneyquill/copyright" ] || fail "no copyright file"
[ "$(readlink "$root/var/lib/trelawneyquill/registry/HKEY_LOCAL_MACHINE.reg")" = "/$machine_hive" ] ||
  fail "the machine layer's hive is not a link to /$machine_hive"
[ "$(stat -c %a "$root/$machine_hive")" = 644 ] || fail "/$machine_hive is not 0644"
[ "$(stat -c %a "$root/var/lib/trelawneyquill")" = 755 ] || fail "the machine layer is not 0755"

echo "== the settings file's MIME type"
mime=$root/usr/share/mime/packages/trelawneyquill.xml
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/"
mime_out=$(update-mime-database "$work/mime" 2>&1 | grep -v -e "not in the search path" \
  -e "XDG_DATA_HOME and XDG_DATA_DIRS" -e "environment variables" -e "be able to find it" \
  -e "directories currently searched" -e '^- /' -e '^$' || true)
[ -z "$mime_out" ] || fail "update-mime-database: $mime_out"
grep -qx 'application/x-trelawneyquill-settings:\*\.aih' "$work/mime/globs" ||
  fail "*.aih is not application/x-trelawneyquill-settings"
grep -qx 'MimeType=application/x-trelawneyquill-settings;' "$root/usr/share/applications/lookupconfig.desktop" ||
  fail "lookupconfig.desktop does not list the settings file's type"

echo "== desktop-file-validate"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"

echo "== man --warnings"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done

echo "== lintian"
# No error, no warning, and the binaries built with Debian's hardening flags (both tags are
# only informational, so they are shown and looked for).
lintian --display-info --fail-on error,warning --tag-display-limit 0 "$deb" \
  2> >(grep -v "root privileges" >&2) | tee "$work/lintian.txt" || fail "lintian reports errors or warnings"
if grep -E 'hardening-no-(bindnow|fortify-functions)' "$work/lintian.txt"; then
  fail "lintian: built without Debian's hardening flags"
fi

echo "== --version, --help"
# No display and no platform plugin named: a window program that made its QApplication before
# reading --version would abort here.
expect_version() {
  local program=$1 version=$2 out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" --version) ||
    fail "$program --version exits non-zero"
  [ "$out" = "$program $version" ] || fail "$program --version printed \"$out\""
}
expect_version lookupconfig "$TQ_LOOKUPCONFIG_VERSION"
expect_version lookuprunner "$TQ_LOOKUPRUNNER_VERSION"
expect_version aihtool "$TQ_SUITE_VERSION"
expect_version axsim "$TQ_SUITE_VERSION"
for tool in aihtool axsim lookupconfig lookuprunner; do
  out=$("$root/usr/bin/$tool" --help) || fail "$tool --help exits non-zero"
  [[ "$out" == *"Usage: $tool"* ]] || fail "$tool --help printed no usage"
done

echo "== a lookup by the installed lookuprunner"
export TQ_MACHINE_DIR=$work/machine ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
# The state folder follows HOME here, as it does for a clerk.
unset XDG_STATE_HOME
mkdir -p "$ODBCSYSINI" "$TQ_MACHINE_DIR/c" "$work/share" "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[SQLite3]\nDriver=%s\n' "$TQ_SQLITE_ODBC_DRIVER" >"$ODBCSYSINI/odbcinst.ini"
printf '[Customers]\nDriver=SQLite3\nDatabase=%s\n' "$work/customers.db" >"$ODBCINI"
sqlite3 "$work/customers.db" <"$TQ_SOURCE_DIR/samples/customers.sql"

axsim() { "$root/usr/bin/axsim" "$@"; }
axsim init >/dev/null
axsim user add clerk secret
axsim app add Invoices --id 1 'CustNo!' Name City Contact Status Balance Since LastOrder >/dev/null
doc=$(axsim doc add Invoices CustNo=4711)
axsim start
axsim login clerk
axsim open "$doc"
"$root/usr/bin/aihtool" write "$TQ_SOURCE_DIR/samples/lookup.json" "$work/share/lookup.aih"
echo x >"$TQ_MACHINE_DIR/c/tql-debug.txt"   # the step trace on

# First start on this workstation: the runner asks for the settings file.
printf 'OK\nfile %s\n' "$work/share/lookup.aih" >"$work/answers.txt"
QT_QPA_PLATFORM=offscreen TQ_DIALOG_SCRIPT=$work/answers.txt TQ_DIALOG_LOG=$work/dialogs.jsonl \
  timeout 120 "$root/usr/bin/lookuprunner" || fail "lookuprunner exits with $?"
cat "$work/dialogs.jsonl"
axsim show "$doc" | python3 -c '
import json, sys
got = {f["name"]: f["value"] for f in json.load(sys.stdin)["fields"]}
want = {"CustNo": "4711", "Name": "Dr SMITH", "Contact": "JOHN", "Balance": "$1,234.50/USD"}
bad = {k: got.get(k) for k in want if got.get(k) != want[k]}
print("index after the lookup:", got)
sys.exit("fields not as looked up: %r" % bad if bad else 0)' || fail "the lookup did not fill the index"

# Installed, the programs never write beside themselves, not even when root runs them: the
# trace lands in the state folder of whoever runs them, and the package's folders stay as the
# package made them (so its removal leaves none behind).
ls "$HOME/.local/state/trelawneyquill"/_DebugTrace-*.htm >/dev/null 2>&1 ||
  fail "no step trace in the state folder of $(id -un)"
[ "$(stat -c %a "$HOME/.local/state/trelawneyquill")" = 700 ] || fail "the state folder is not 0700"
if ls "$root/$private"/_DebugTrace-*.htm 2>/dev/null; then fail "step trace written in $private"; fi
if ls "$root"/usr/bin/_DebugTrace-*.htm 2>/dev/null; then fail "step trace written in usr/bin"; fi
written=$(find "$root" -newer "$work/unpacked" -not -type d)
[ -z "$written" ] || fail "the installed programs wrote under the package's folders: $written"

echo "== the installed lookuprunner run by a user who cannot write the program folder"
# Installed, the program folder belongs to root: an ordinary user's step trace goes to that
# user's state folder, and the run shows no error for it.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to run a program as another user"
else
  user=nobody
  home=$work/user-home
  mkdir -p "$home/odbc" "$home/machine/c" "$home/run"
  chmod 755 "$work"
  chmod 700 "$home/run"
  cp "$work/customers.db" "$work/share/lookup.aih" "$home/"
  printf '[SQLite3]\nDriver=%s\n' "$TQ_SQLITE_ODBC_DRIVER" >"$home/odbc/odbcinst.ini"
  printf '[Customers]\nDriver=SQLite3\nDatabase=%s\n' "$home/customers.db" >"$home/odbc/odbc.ini"
  printf 'OK\nfile %s\n' "$home/lookup.aih" >"$home/answers.txt"
  echo x >"$home/machine/c/tql-debug.txt"   # the step trace on
  chown -R "$user:" "$home"
  # As that user, with nothing of this test's environment but what is named here.
  as_user() {
    runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" TQ_MACHINE_DIR="$home/machine" \
      ODBCSYSINI="$home/odbc" ODBCINI="$home/odbc/odbc.ini" XDG_RUNTIME_DIR="$home/run" \
      QT_QPA_PLATFORM=offscreen "$@"
  }
  user_axsim() { as_user "$root/usr/bin/axsim" "$@"; }
  user_axsim init >/dev/null
  user_axsim user add clerk secret
  user_axsim app add Invoices --id 1 'CustNo!' Name City Contact Status Balance Since LastOrder >/dev/null
  doc=$(user_axsim doc add Invoices CustNo=4711)
  user_axsim start
  user_axsim login clerk
  user_axsim open "$doc"
  as_user TQ_DIALOG_SCRIPT="$home/answers.txt" TQ_DIALOG_LOG="$home/dialogs.jsonl" \
    timeout 120 "$root/usr/bin/lookuprunner" || fail "lookuprunner run by $user exits with $?"
  cat "$home/dialogs.jsonl"
  python3 -c '
import json, sys
errors = [d for d in map(json.loads, open(sys.argv[1], encoding="utf-8")) if d["title"] == "System Error"]
sys.exit("%d System Error message(s)" % len(errors) if errors else 0)' "$home/dialogs.jsonl" ||
    fail "the run by $user showed System Error messages"
  user_axsim show "$doc" | python3 -c '
import json, sys
got = {f["name"]: f["value"] for f in json.load(sys.stdin)["fields"]}
sys.exit(0 if got.get("Name") == "Dr SMITH" and got.get("Balance") == "$1,234.50/USD" else "index after the lookup: %r" % got)' ||
    fail "the lookup run by $user did not fill the index"
  state=$home/.local/state/trelawneyquill
  ls -l "$state"/_DebugTrace-*.htm || fail "no step trace in the state folder of $user"
  grep -q -- '->' "$state"/_DebugTrace-*.htm 2>/dev/null || fail "the step trace of $user holds no entry"
  if ls "$root/$private"/_DebugTrace-*.htm 2>/dev/null; then
    fail "the run by $user wrote into the program folder"
  fi
fi

echo "== a workstation preset by root, used by two ordinary users"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to preset the machine layer and run programs as other users"
else
  # The machine layer of the unpacked package stands in for /var/lib/trelawneyquill; its hive
  # link names the installed /etc, which here is the unpacked one.
  layer=$root/var/lib/trelawneyquill
  ln -sfn "$root/$machine_hive" "$layer/registry/HKEY_LOCAL_MACHINE.reg"
  chmod 755 "$work" "$work/share"
  shared=$work/share/lookup.aih
  chmod 644 "$shared"
  # The preset, as the README gives it, by root (whose own layer is elsewhere).
  env -u TQ_MACHINE_DIR TQ_MACHINE_LAYER="$layer" HOME="$work/root-home" \
    "$root/usr/bin/aihtool" preset "$shared" || fail "aihtool preset exits with $?"
  grep -q "^\"Location\"=\"$shared\"" "$root/$machine_hive" || fail "the preset is not in /$machine_hive"
  grep -q '^; HKEY_LOCAL_MACHINE of this workstation' "$root/$machine_hive" ||
    fail "the preset dropped the comments of /$machine_hive"
  [ "$(stat -c %a "$root/$machine_hive")" = 644 ] || fail "/$machine_hive is no longer 0644"
  cp "$root/$machine_hive" "$work/preset.reg"

  # Two ordinary users, made for the test where they do not exist, and removed again.
  made_users=()
  for clerk in tqclerk1 tqclerk2; do
    if ! getent passwd "$clerk" >/dev/null; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$clerk"
      made_users+=("$clerk")
    fi
  done
  trap 'for u in "${made_users[@]}"; do userdel "$u" 2>/dev/null; done; rm -rf "$work"' EXIT
  # As that user, with nothing of this test's environment but what is named here: no
  # TQ_MACHINE_DIR, so the user's own layer lies over the package's machine layer.
  as_clerk() {
    local clerk=$1 home=$work/home-$1
    shift
    setpriv --reuid="$clerk" --regid="$clerk" --init-groups -- env -i PATH=/usr/bin:/bin \
      HOME="$home" TQ_MACHINE_LAYER="$layer" ODBCSYSINI="$home/odbc" ODBCINI="$home/odbc/odbc.ini" \
      XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen "$@"
  }
  for clerk in tqclerk1 tqclerk2; do
    home=$work/home-$clerk
    mkdir -p "$home/odbc" "$home/run"
    chmod 700 "$home/run"
    cp "$work/customers.db" "$home/"
    printf '[SQLite3]\nDriver=%s\n' "$TQ_SQLITE_ODBC_DRIVER" >"$home/odbc/odbcinst.ini"
    printf '[Customers]\nDriver=SQLite3\nDatabase=%s\n' "$home/customers.db" >"$home/odbc/odbc.ini"
    : >"$home/answers.txt"   # no dialog is expected: any would take its default answer
    chown -R "$clerk:" "$home"
    clerk_axsim() { as_clerk "$clerk" "$root/usr/bin/axsim" "$@"; }
    clerk_axsim init >/dev/null
    clerk_axsim user add clerk secret
    clerk_axsim user add ihgrz qzx   # lookupconfig's default AX login
    clerk_axsim app add Invoices --id 1 'CustNo!' Name City Contact Status Balance Since LastOrder >/dev/null
    doc=$(clerk_axsim doc add Invoices CustNo=4711)
    clerk_axsim start
    clerk_axsim login clerk
    clerk_axsim open "$doc"
    as_clerk "$clerk" TQ_DIALOG_SCRIPT="$home/answers.txt" TQ_DIALOG_LOG="$home/dialogs.jsonl" \
      timeout 120 "$root/usr/bin/lookuprunner" || fail "lookuprunner run by $clerk exits with $?"
    if [ -s "$home/dialogs.jsonl" ]; then
      cat "$home/dialogs.jsonl"
      fail "$clerk was shown dialogs (asked for the settings file?)"
    fi
    clerk_axsim show "$doc" | python3 -c '
import json, sys
got = {f["name"]: f["value"] for f in json.load(sys.stdin)["fields"]}
sys.exit(0 if got.get("Name") == "Dr SMITH" and got.get("Balance") == "$1,234.50/USD" else "index after the lookup: %r" % got)' ||
      fail "the lookup run by $clerk did not fill the index"
  done

  # The first clerk loads another settings file in lookupconfig: that clerk's layer takes the
  # location; the machine layer and the other clerk keep the preset.
  home=$work/home-tqclerk1
  cp "$shared" "$home/mine.aih"
  chown tqclerk1: "$home/mine.aih"
  printf 'file %s\nOK\nNo\n' "$home/mine.aih" >"$home/answers.txt"
  rm -f "$home/dialogs.jsonl"
  as_clerk tqclerk1 TQ_DIALOG_SCRIPT="$home/answers.txt" TQ_DIALOG_LOG="$home/dialogs.jsonl" \
    TQ_CONFIG_COMMANDS=mnuLoadSettings timeout 120 "$root/usr/bin/lookupconfig" ||
    fail "lookupconfig run by tqclerk1 exits with $?"
  cat "$home/dialogs.jsonl"
  grep -q '"Settings loaded sucessfully."' "$home/dialogs.jsonl" || fail "Load Settings did not load"
  user_hive=$home/.local/share/trelawneyquill/registry/HKEY_LOCAL_MACHINE.reg
  grep -q "^\"Location\"=\"$home/mine.aih\"" "$user_hive" 2>/dev/null ||
    fail "Load Settings did not store the location in tqclerk1's layer"
  cmp -s "$work/preset.reg" "$root/$machine_hive" || fail "a clerk's Load Settings changed the machine layer"
  if grep -qs Location "$work/home-tqclerk2/.local/share/trelawneyquill/registry/HKEY_LOCAL_MACHINE.reg"; then
    fail "tqclerk2's layer holds a location"
  fi
  [ "$(stat -c %a "$user_hive")" = 600 ] || fail "tqclerk1's hive is not 0600"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "The package builds, installs and runs."
