#!/usr/bin/env bash
# Writes the lumetra(1) man page from the command line's own --help texts, so
# the page and the help can never disagree. Usage: gen-man.sh LUMETRA OUT VERSION
set -euo pipefail
exe="$1"; out="$2"; version="$3"

# roff: escape backslashes and leading dots/quotes of help lines.
esc() { sed -e 's/\\/\\e/g' -e 's/^\([.'"'"']\)/\\\&\1/'; }

# The sub-commands listed under "Subcommands:" in a help text.
subcommands() { awk '/^Subcommands:/{f=1;next} f&&/^  [a-z]/{print $1} f&&/^$/{f=0}'; }

{
  echo ".TH LUMETRA 1 \"$(date -u +%Y-%m-%d -d @${SOURCE_DATE_EPOCH:-$(date +%s)})\" \"lumetra $version\" \"User Commands\""
  echo ".SH NAME"
  echo "lumetra \\- SM3, SM2 and ECC512 operations for scripts and batch work"
  echo ".SH SYNOPSIS"
  echo ".B lumetra"
  echo "\\fICOMMAND\\fR [\\fIOPTIONS\\fR]"
  echo ".SH DESCRIPTION"
  echo ".nf"
  "$exe" --help | esc
  echo ".fi"
  echo ".SH COMMANDS"
  for cmd in $("$exe" --help | subcommands); do
    subs=$("$exe" "$cmd" --help | subcommands)
    if [ -n "$subs" ]; then
      for sub in $subs; do
        echo ".SS lumetra $cmd $sub"
        echo ".nf"
        "$exe" "$cmd" "$sub" --help | esc
        echo ".fi"
      done
    else
      echo ".SS lumetra $cmd"
      echo ".nf"
      "$exe" "$cmd" --help | esc
      echo ".fi"
    fi
  done
  echo ".SH EXIT STATUS"
  echo "0 success or a positive answer; 1 the operation failed or the answer is negative;"
  echo "2 bad usage or bad input."
  echo ".SH SEE ALSO"
  echo ".BR pavrel (1),"
  echo ".BR openssl (1)"
} > "$out"
