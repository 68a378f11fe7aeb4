#!/bin/sh
# WebKitWebDriver starts this in place of the shell, so that the harness can
# read the shell's exit status: run-shell.sh STATUS_FILE SHELL [ARGS...]
# The driver kills this script once the window is gone, while the shell lives
# on; so the status is recorded by an inner shell that outlives the script.
sh -c 'status_file=$1; shift; "$@"; echo $? >"$status_file"' run-shell "$@" &
wait
