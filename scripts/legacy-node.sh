#!/usr/bin/env bash
# Prints the path of the Node 8.17.0 binary (native-module interface 57), the oldest Node the
# package runs on, fetched once into the cache folder. It is never a dependency: its node
# binary would shadow the machine's.
exec bash "$(dirname "$0")/runtime.sh" node 8.17.0
