#!/usr/bin/env bash
# One whole task in lookupconfig by keyboard alone, driven through the accessibility bus
# (keyboard_task.py), every window real: New Link, application, key, a new connection to an
# SQLite database file (driver and Database box), table, columns, AX field, a prefix column,
# Update, Save Settings; the command keys it took are counted.
#   lookupconfig_keyboard_test.sh LOOKUPCONFIG AXSIM SQLITE_ODBC_DRIVER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lookupconfig=$1
axsim=$2
driver=$3
# Paths are typed into the windows: a folder name of lower-case letters and digits alone.
work=/tmp/tq-keys-$$-$RANDOM
mkdir -m 700 "$work" || exit 1
trap 'rm -rf "$work"' EXIT

export TQ_MACHINE_DIR=$work/machine
"$axsim" init >/dev/null && "$axsim" user add ihgrz qzx >/dev/null &&
  "$axsim" app add Invoices CustNo Name >/dev/null || { echo "axsim failed"; exit 1; }

# The data source "Sales": one table of customers.
mkdir -p "$work/odbc"
printf '[SQLite3]\nDriver=%s\n' "$driver" >"$work/odbc/odbcinst.ini"
printf '[Sales]\nDriver=SQLite3\nDatabase=%s\n' "$work/sales.db" >"$work/odbc/odbc.ini"
/usr/bin/python3 - "$work/sales.db" <<'EOF' || { echo "database failed"; exit 1; }
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE CUSTOMERS (CUST_NO TEXT, NAME TEXT)")
db.execute("INSERT INTO CUSTOMERS VALUES ('C1', 'Ann')")
db.commit()
EOF
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini

# Every window is real, as a person meets it: no dialog script. The log still tells what they
# said, for a failure's report.
unset TQ_DIALOG_SCRIPT
export TQ_DIALOG_LOG=$work/dialogs.jsonl
unset TQ_CONFIG_COMMANDS
# Controls are told by their control names.
export TQ_ACCESSIBLE_IDS=1

# The file dialog opens in the program's folder of work: the settings file is named there.
cd "$work" || exit 1
timeout 280 "$here/run_with_bus.sh" "$lookupconfig" -- \
  /usr/bin/python3 "$here/keyboard_task.py" lookupconfig 240 "$work" kbdtest "$work/sales.db"
status=$?
if [ $status -ne 0 ]; then
  echo "--- the dialogs:"
  cat "$work/dialogs.jsonl" 2>/dev/null
fi
exit $status
