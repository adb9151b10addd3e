#!/usr/bin/env bash
# One whole task in lookupconfig by keyboard alone, driven through the accessibility bus
# (keyboard_task.py): New Link, application, key, a new connection to an SQLite data source,
# table, columns, Update, Save Settings.
#   lookupconfig_keyboard_test.sh LOOKUPCONFIG AXSIM SQLITE_ODBC_DRIVER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lookupconfig=$1
axsim=$2
driver=$3
work=$(mktemp -d /tmp/tq-keys.XXXXXX)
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

# What the dialogs answer: the start-up's word on missing settings, the new connection's
# name and its dialog (data source, user, password), the save dialog's file. A line the run
# does not reach is harmless; a dialog past the last line gets OK / No / Cancel.
cat >"$work/answers.txt" <<EOF
OK
text Sales
text Sales
OK
OK
file $work/kbdtest
EOF
export TQ_DIALOG_SCRIPT=$work/answers.txt TQ_DIALOG_LOG=$work/dialogs.jsonl
unset TQ_CONFIG_COMMANDS
# Controls are told by their control names.
export TQ_ACCESSIBLE_IDS=1

timeout 250 "$here/run_with_bus.sh" "$lookupconfig" -- \
  /usr/bin/python3 "$here/keyboard_task.py" lookupconfig 200 "$work/kbdtest.aih"
status=$?
if [ $status -ne 0 ]; then
  echo "--- the dialogs:"
  cat "$work/dialogs.jsonl" 2>/dev/null
fi
exit $status
