# The steps of ./dev test, sourced by ./dev: each runs under a banner, and
# the run ends with a table of steps, results and times; a failed step ends
# it at once, with the table and a line that names the step.

# The steps so far: names, results, seconds.
step_names=()
step_results=()
step_seconds=()

# step NAME COMMAND...: runs one step of ./dev test under a banner and
# records how it went; a failed step ends the run with the table.
step() {
  local name=$1 started=$SECONDS status
  shift
  echo
  echo "==> dev test: ${name}"
  set +e
  (set -e; "$@")
  status=$?
  set -e
  step_names+=("$name")
  step_seconds+=($((SECONDS - started)))
  if [ "$status" -eq 0 ]; then
    step_results+=(passed)
  else
    step_results+=(FAILED)
    step_table
    echo "dev test: FAILED at step \"$name\" (exit status $status)" >&2
    exit "$status"
  fi
}

# skipped_step NAME WHY: a step that does not run here, in the table too.
skipped_step() {
  echo
  echo "==> dev test: $1: skipped ($2)"
  step_names+=("$1")
  step_results+=(skipped)
  step_seconds+=(0)
}

step_table() {
  echo
  echo "dev test: steps"
  local index width=0
  # As wide as the longest name, so that the results stand in one column.
  for index in "${!step_names[@]}"; do
    if ((${#step_names[$index]} > width)); then width=${#step_names[$index]}; fi
  done
  for index in "${!step_names[@]}"; do
    printf '  %-*s  %-8s %5ss\n' "$width" "${step_names[$index]}" "${step_results[$index]}" \
      "${step_seconds[$index]}"
  done
}

