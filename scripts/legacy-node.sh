#!/usr/bin/env bash
# Prints the path of the Node 8.17.0 binary (native-module interface 57), fetched once into a
# cache folder (scripts/runtime.sh). It is never a dependency: its node binary would shadow
# the machine's.
exec bash "$(dirname "$0")/node-release.sh" 8.17.0
