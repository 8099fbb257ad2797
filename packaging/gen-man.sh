#!/usr/bin/env bash
# Writes the lumetra(1) man page. What describes the commands comes from
# elsewhere so that the page cannot drift from it:
#   NAME, DESCRIPTION, OPTIONS, COMMANDS  from the command line's --help texts,
#   EXAMPLES                              from the README's command blocks;
# EXIT STATUS, FILES and SEE ALSO are written below.
# Usage: gen-man.sh LUMETRA README OUT VERSION
#
# Help texts are turned into roff rather than pasted as preformatted text:
# option lists become tagged paragraphs that groff fills to the reader's
# width, so long help lines do not run past 80 columns. Example commands stay
# preformatted (they are meant to be copied) and are wrapped here, at option
# boundaries with a trailing backslash, to fit 80 columns.
set -euo pipefail
exe="$1"; readme="$2"; out="$3"; version="$4"

# Preformatted lines sit at the section indent (7 columns) of an 80-column page.
code_width=73

# help2roff: one --help text on standard input as roff. The text's first line
# (the command's summary) becomes a paragraph, "Usage:" lines are dropped (the
# section heading names the command), each "Name:" block of two-column entries
# becomes tagged paragraphs, and other lines become filled prose.
#   ONLY=prose / ONLY=lists  print only the prose, or only the summary and lists
#   SKIP_SUBCOMMANDS=1       leave out the "Subcommands:" block (each
#                            subcommand has its own section)
#   SKIP_HELP=1              leave out -h,--help (said once, under OPTIONS)
help2roff() {
  awk -v only="${ONLY:-}" -v skip_subcommands="${SKIP_SUBCOMMANDS:-0}" \
      -v skip_help="${SKIP_HELP:-0}" '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.'"'"']/) s = "\\&" s
      return s
    }
    function out(s) { printf "%s\n", s }
    # An option column: option names bold, the rest (value names, defaults,
    # REQUIRED, Excludes:) roman.
    function tag(s,    n, w, i, r) {
      n = split(s, w, / +/)
      r = ""
      for (i = 1; i <= n; i++) {
        if (w[i] ~ /^-/) r = r (i > 1 ? " " : "") "\\fB" esc(w[i]) "\\fR"
        else r = r (i > 1 ? " " : "") esc(w[i])
      }
      return r
    }
    function flush_entry() {
      if (entry_tag != "" && only != "prose") {
        out(".TP")
        out(tag(entry_tag))
        out(entry_desc == "" ? "\\&" : esc(entry_desc))
      }
      entry_tag = ""; entry_desc = ""
    }
    function is_entry(s) { return s ~ /^  [^ ]/ }
    function is_continuation(s) { return s ~ /^   +[^ ]/ }
    { sub(/[ \t\r]+$/, ""); line[++n] = $0 }
    END {
      # The column descriptions start in: where the entries with a short name
      # put theirs (two spaces or more after the name). A name that reaches
      # the column is followed by a single space only.
      column = 0
      for (i = 1; i <= n; i++) {
        if (is_entry(line[i]) && match(substr(line[i], 3), /  +[^ ]/)) {
          c = 2 + RSTART + RLENGTH - 1
          if (c > column) column = c
        }
      }
      section = ""; skipping = 0; prose = 0
      for (i = 1; i <= n; i++) {
        s = line[i]
        if (i == 1 && s !~ /^Usage:/) {
          if (only != "prose") { out(".PP"); out(esc(s)) }
          continue
        }
        if (s ~ /^Usage:/) continue
        if (s == "") {
          flush_entry()
          if ((section != "" && only != "prose" && !skipping) || (prose && only != "lists")) out(".PP")
          section = ""; skipping = 0; prose = 0
          continue
        }
        if (s ~ /^[A-Z][A-Za-z ]*:$/) {
          flush_entry()
          section = s
          skipping = (section == "Subcommands:" && skip_subcommands == 1)
          # Options are what every command lists; other lists are labelled.
          if (!skipping && only != "prose") {
            out(".PP")
            if (section != "Options:") out(esc(section))
          }
          continue
        }
        if (section != "") {
          if (skipping) continue
          if (is_entry(s)) {
            flush_entry()
            body = substr(s, 3)
            if (match(body, /  +[^ ]/)) {
              entry_tag = substr(body, 1, RSTART - 1)
              entry_desc = substr(body, RSTART + RLENGTH - 1)
            } else if (column > 0 && length(s) >= column && substr(s, column - 1, 1) == " " &&
                       substr(s, column, 1) != " " && !(i < n && is_continuation(line[i + 1]))) {
              entry_tag = substr(s, 3, column - 4)
              entry_desc = substr(s, column)
            } else {
              entry_tag = body
            }
            if (skip_help == 1 && entry_tag == "-h,--help") { entry_tag = ""; entry_desc = "" }
            continue
          }
          # The current entry'"'"'s description, continued.
          t = s
          sub(/^ +/, "", t)
          entry_desc = (entry_desc == "" ? t : entry_desc " " t)
          continue
        }
        prose = 1
        if (only != "lists") out(esc(s))
      }
      flush_entry()
    }
  '
}

# The README's command blocks: every indented block that runs lumetra, under
# the heading it appears below (without its step number and without the
# window page names after the dash). A block whose lines all fit is copied
# as it is; in one that does not, lines continued with a backslash are
# joined, every command is broken before an option ("--name" or "-name" and its values)
# with a trailing backslash, and trailing comments are aligned or moved above
# their commands (see flush_block).
readme_examples() {
  awk -v width="$code_width" '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      if (s ~ /^[.'"'"']/) s = "\\&" s
      return s
    }
    # Display width: UTF-8 continuation bytes take no column.
    function cols(s) { gsub(/[\200-\277]/, "", s); return length(s) }
    function emit(s) { text[++ntext] = s }
    # A command broken before its options, with trailing backslashes.
    function wrap(cmd,    n, w, i, cur, piece) {
      if (cols(cmd) <= width) { emit(cmd); return }
      n = split(cmd, w, / +/)
      cur = w[1]
      for (i = 2; i <= n; i++) {
        piece = w[i]
        if (w[i] ~ /^--?[a-z]/) {
          # An option with its values stays on one line (the --name options
          # of lumetra, the -name options of openssl).
          while (i < n && w[i + 1] !~ /^--?[a-z]/) { i++; piece = piece " " w[i] }
          if (cols(cur " " piece " \\") > width) {
            emit(cur " \\")
            cur = "    " piece
            continue
          }
        }
        cur = cur " " piece
      }
      emit(cur)
    }
    function pad(s, n) { while (cols(s) < n) s = s " "; return s }
    # A block as it is when every line fits; otherwise its commands are
    # wrapped and the trailing comments either aligned after the longest
    # command, when they all fit there, or each put on its own line above
    # its command.
    function flush_block(    i, m, s, runs, logical, fits, c, maxcmd, aligned) {
      while (nblock > 0 && block[nblock] == "") nblock--
      runs = 0
      for (i = 1; i <= nblock; i++) if (block[i] ~ /^lumetra( |$)/) runs = 1
      if (!runs) { nblock = 0; return }
      if (heading != shown) { print ".SS " heading; shown = heading }
      m = 0; logical = ""; fits = 1
      for (i = 1; i <= nblock; i++) {
        s = block[i]
        if (cols(s) > width) fits = 0
        if (logical != "") { sub(/^ +/, "", s); s = logical " " s }
        if (s ~ / \\$/) { sub(/ +\\$/, "", s); logical = s; continue }
        logical = ""
        cmd[++m] = s; comment[m] = ""
        c = index(s, "  #")
        if (s !~ /^#/ && c > 0) {
          cmd[m] = substr(s, 1, c - 1); sub(/ +$/, "", cmd[m])
          comment[m] = substr(s, c + 2); sub(/^ +/, "", comment[m])
        }
      }
      if (logical != "") { cmd[++m] = logical; comment[m] = "" }
      ntext = 0
      if (fits) {
        for (i = 1; i <= nblock; i++) emit(block[i])
      } else {
        maxcmd = 0
        for (i = 1; i <= m; i++) if (comment[i] != "" && cols(cmd[i]) > maxcmd) maxcmd = cols(cmd[i])
        aligned = 1
        for (i = 1; i <= m; i++) if (comment[i] != "" && maxcmd + 2 + cols(comment[i]) > width) aligned = 0
        for (i = 1; i <= m; i++) {
          if (comment[i] == "") wrap(cmd[i])
          else if (aligned) emit(pad(cmd[i], maxcmd + 2) comment[i])
          else { emit(comment[i]); wrap(cmd[i]) }
        }
      }
      print ".PP"
      print ".nf"
      for (i = 1; i <= ntext; i++) print esc(text[i])
      print ".fi"
      nblock = 0
    }
    /^#+ / {
      flush_block()
      heading = $0
      sub(/^#+ +/, "", heading)
      sub(/^[0-9]+\. +/, "", heading)
      sub(/ +(—|--) .*$/, "", heading)
      next
    }
    /^    / { s = substr($0, 5); sub(/[ \t\r]+$/, "", s); block[++nblock] = s; next }
    /^[ \t]*$/ { if (nblock > 0) block[++nblock] = ""; next }
    { flush_block() }
    END { flush_block() }
  ' "$readme"
}

# The sub-commands listed under "Subcommands:" in a help text.
subcommands() { awk '/^Subcommands:/{f=1;next} f&&/^  [a-z]/{print $1} f&&/^$/{f=0}'; }

main_help="$("$exe" --help)"
# "lumetra: summary" on the first line of the main help is the page's NAME.
summary="$(head -n1 <<<"$main_help" | sed -e 's/^lumetra: *//' -e 's/-/\\-/g')"
commands="$(subcommands <<<"$main_help")"
[ -n "$commands" ] || { echo "gen-man.sh: no commands found in '$exe --help'" >&2; exit 1; }
date="$(date -u +%Y-%m-%d -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}")"

{
  echo "'\\\" -*- coding: UTF-8 -*-"
  echo ".TH LUMETRA 1 \"$date\" \"lumetra $version\" \"User Commands\""
  # No hyphenation and a ragged right edge: option names and hex stay whole.
  echo ".nh"
  echo ".ad l"
  echo ".SH NAME"
  echo "lumetra \\- $summary"
  cat <<'EOF'
.SH SYNOPSIS
\fBlumetra\fR \fICOMMAND\fR [\fISUBCOMMAND\fR] [\fIOPTIONS\fR]
.br
\fBlumetra\fR [\fICOMMAND\fR [\fISUBCOMMAND\fR]] \fB\-\-help\fR
.br
\fBlumetra \-\-version\fR
.SH DESCRIPTION
EOF
  ONLY=prose help2roff <<<"$main_help"
  echo ".SH OPTIONS"
  # The summary is already the NAME line.
  tail -n +2 <<<"$main_help" | ONLY=lists SKIP_SUBCOMMANDS=1 help2roff
  echo ".SH COMMANDS"
  for cmd in $commands; do
    help="$("$exe" "$cmd" --help)"
    subs="$(subcommands <<<"$help")"
    if [ -n "$subs" ]; then
      for sub in $subs; do
        echo ".SS lumetra $cmd $sub"
        "$exe" "$cmd" "$sub" --help | SKIP_SUBCOMMANDS=1 SKIP_HELP=1 help2roff
      done
    else
      echo ".SS lumetra $cmd"
      SKIP_SUBCOMMANDS=1 SKIP_HELP=1 help2roff <<<"$help"
    fi
  done
  echo ".SH EXAMPLES"
  echo "Capital letters stand for values from earlier steps: D a private key, Q a"
  echo "public key, SIG a signature, all as hex."
  readme_examples
  cat <<'EOF'
.SH EXIT STATUS
.TP
.B 0
Success, or a positive answer (a valid signature or certificate, a point on the
curve).
.TP
.B 1
The operation failed, or the answer is negative (an invalid signature or
certificate, a point off the curve, a ciphertext that does not decrypt).
.TP
.B 2
Bad usage or bad input: an unknown command or option, a missing option, input
that is not what the option takes.
.PP
An error is one line on standard error starting with \(lqlumetra: \(rq.
.SH FILES
.TP
.BI \-\-out " PATH"
A result written to a regular file replaces it only when complete: it is
written to a temporary file beside it (\fI.NAME.\fRrandom\fI.tmp\fR, owner-only)
and renamed over it, so a failed or interrupted run leaves the old file as it
was. An existing file keeps its mode; a new one gets 0666 less the umask.
Symbolic links are followed; devices and FIFOs are written directly; a
read-only file is refused.
.TP
.B "export \-\-type private"
Private key files are created owner-only (mode 0600), in DER and in PEM,
encrypted or not.
.TP
.BI \-\-password\-file " PATH"
The pass phrase is the first line of the file, without its line end. Pass
phrases are never taken from the command line itself.
.TP
.BI @ PATH
Byte parameters given as \fB@\fIPATH\fR are the raw bytes of the file; a PEM
request or certificate file gives its DER.
.SH SEE ALSO
.BR pavrel (1),
.BR openssl (1)
EOF
} > "$out"
