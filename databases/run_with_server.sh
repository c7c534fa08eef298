#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command against a throw-away PostgreSQL 15 cluster of its own, with
# the hash2 extension staged (not installed) where the server loads it from:
#   databases/run_with_server.sh STAGE COMMAND...
# STAGE is a `make install DESTDIR=STAGE` of databases/postgresql. Debian's
# pg_virtualenv creates the cluster in a temporary directory (-t, as root
# too), owned by and running as `postgres` when run as root (else as the
# caller), listening on localhost and on a socket in a directory of its own
# only, and stops and drops it when the command ends; its extension_destdir
# (a Debian patch) points the server at the staged files, copied where that
# user can read them. The cluster is UTF-8 (C.UTF-8, which every Debian
# system has) whatever the caller's locale: under the C locale initdb would
# make SQL_ASCII databases, which hold no text to convert to UTF-8.
set -eu
stage=$1
shift
copy=$(mktemp -d -t hash2-extension.XXXXXX)
sockets=$(mktemp -d -t hash2-sockets.XXXXXX)
trap 'rm -rf "$copy" "$sockets"' EXIT
cp -R "$stage/." "$copy/"
chmod -R a+rX "$copy"
[ "$(id -u)" -ne 0 ] || chown postgres:postgres "$sockets"
lib=$copy/usr/lib/postgresql/15/lib
pg_virtualenv -t -v 15 -c --locale=C.UTF-8 -o listen_addresses=localhost -o "unix_socket_directories=$sockets" \
    -o "extension_destdir=$copy" -o "dynamic_library_path=$lib:/usr/lib/postgresql/15/lib" "$@"
