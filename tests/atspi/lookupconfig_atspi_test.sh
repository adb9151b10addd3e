#!/usr/bin/env bash
# lookupconfig seen from outside the process, as assistive technology sees it: every control
# of the main window is found on the accessibility bus by its control name.
#   lookupconfig_atspi_test.sh LOOKUPCONFIG AXSIM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lookupconfig=$1
axsim=$2
work=$(mktemp -d /tmp/tq-atspi.XXXXXX)
trap 'rm -rf "$work"' EXIT

export TQ_MACHINE_DIR=$work/machine
"$axsim" init >/dev/null && "$axsim" user add ihgrz qzx >/dev/null &&
  "$axsim" app add Invoices CustNo Name >/dev/null || { echo "axsim failed"; exit 1; }
# A stored settings location keeps the start-up free of message boxes; the window stays up.
: >"$work/answers.txt"
export TQ_DIALOG_SCRIPT=$work/answers.txt TQ_DIALOG_LOG=$work/dialogs.jsonl
unset TQ_CONFIG_COMMANDS
# Controls are found by their control names, which the descriptions carry only when asked.
export TQ_ACCESSIBLE_IDS=1

controls=(frmMain Frame5 optListType.1 optListType.0 TreeView1 lnkDelete lnkAddNew lnkEdit
  frmProperties lstApps lstReferenceField lstConnections lnkNewConnection lnkEditConnection
  optUseTable.0 optUseTable.1 lnkCheckSql lstODBCTables txtSQLStatement lstSearchField
  lstODBCFields optDataFormat.0 optDataFormat.1 optDataFormat.2 txtDataFormat lstAXField
  optPrefixType.0 optPrefixType.1 frmPrefix_FieldSelection lstAXField_Prefix
  frame_PrefixField_Text txtAxField_Prefix optSuffixType.0 optSuffixType.1
  frmSuffix_FieldSelection lstAxField_Suffix frame_SuffixField_Text txtAXField_Suffix
  optApplyFormatting txtFieldFormat lnkCancel lnkUpdate HelpLabel)

timeout 250 "$here/run_with_bus.sh" "$lookupconfig" -- \
  /usr/bin/python3 "$here/find_controls.py" lookupconfig 90 "${controls[@]}" 2>/dev/null
