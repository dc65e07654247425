#!/usr/bin/env bash
# quobin-cli.exe under Wine with its records on Debian's PostgreSQL 15, which
# this script starts itself on 127.0.0.1 (as an unprivileged user, its data
# in the test's folder), with TLS (a CA of the test's own, made with openssl)
# and SCRAM passwords. The password comes from %APPDATA%\postgresql\pgpass.conf,
# from a passfile= and through a service of %APPDATA%\postgresql\.pg_service.conf;
# a station of 2 slots records into the server and the Linux quobin-cli reads
# the records back; a Linux and a Windows station share one serial-number
# series at once; verify-full with the CA named by a Windows path (drive Z:,
# backslashes, a space, a letter beyond ASCII) connects, and so does a client
# certificate and key named so; another CA is refused with libpq's reason as
# on Linux; the server stopped mid-run: the records wait in the spool and
# arrive once each when it is back.
#   postgres_under_wine.sh EXE_DIR VANTOR_SIM LINUX_QUOBIN_CLI
set -uo pipefail
QUOBIN_EXE_DIR=$1
QUOBIN_SIM=$2
LINUX_CLI=$3
source "$(dirname "$0")/wine_lib.sh"
started_at=$SECONDS

pg_bin=/usr/lib/postgresql/15/bin
[ -x "$pg_bin/initdb" ] && [ -x "$pg_bin/pg_ctl" ] && [ -x "$pg_bin/psql" ] \
    || fail "PostgreSQL 15's server is missing: apt-get install -y postgresql-15"
command -v openssl >/dev/null || fail "openssl is missing: apt-get install -y openssl"
[ -x "$QUOBIN_SIM" ] || fail "no Linux vantor-sim at $QUOBIN_SIM (cmake --build build --target vantor-sim)"
[ -x "$LINUX_CLI" ] || fail "no Linux quobin-cli at $LINUX_CLI (cmake --build build --target quobin-cli)"
# Only what each case names reaches libpq, on either side (Wine hands the
# environment on to the Windows programs).
unset PGPASSWORD PGPASSFILE PGSERVICE PGSERVICEFILE PGSYSCONFDIR PGSSLMODE PGSSLROOTCERT PGSSLCERT PGSSLKEY \
    PGHOST PGHOSTADDR PGPORT PGUSER PGDATABASE PGOPTIONS PGAPPNAME PGCONNECT_TIMEOUT
wine_setup
trap 'pg_finish; wine_finish' EXIT

firmware="$work/firmware.hex"
"$QUOBIN_SIM" --write-sample "$firmware" --records 200 >/dev/null || fail "no sample firmware"
fw=$(win_path "$firmware")

# --- the server -------------------------------------------------------------
# It refuses to run as root: then it runs as nobody, in a folder of nobody's.
pg="$work/server"
password="line-Pa55"
as_server() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd "$pg" && setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@")
    else
        (cd "$pg" && "$@")
    fi
}
pg_ctl() {
    as_server "$pg_bin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -t 60 "$@" >>"$work/pg_ctl.log" 2>&1
}
pg_finish() {
    [ -f "$pg/data/postmaster.pid" ] && pg_ctl -m immediate stop
}
# sql DATABASE STATEMENT: psql's unaligned output, through the Unix socket
# (a view of the server that goes through no code of ours).
sql() {
    "$pg_bin/psql" -X -A -t -v ON_ERROR_STOP=1 -h "$pg/socket" -p "$port" -U quobin -d "$1" -c "$2"
}
chmod 711 "$work"
mkdir -p "$pg/socket"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$pg"
as_server "$pg_bin/initdb" -D "$pg/data" -U quobin --auth=trust --no-locale -E UTF8 --no-sync >"$work/initdb.log" 2>&1 \
    || fail "initdb failed: $(cat "$work/initdb.log")"

# A CA of the test's own and the server's certificate for 127.0.0.1, in a
# folder whose name has a space and a letter beyond ASCII; a second CA that
# signed nothing of the server's.
certs="$work/certs ü"
mkdir -p "$certs"
(
    cd "$certs" || exit 1
    for ca in ca other-ca; do
        openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quobin test $ca" -keyout "$ca.key" -out "$ca.crt" \
            || exit 1
    done
    openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr || exit 1
    echo 'subjectAltName=IP:127.0.0.1,DNS:localhost' >san.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext -out server.crt \
        || exit 1
    # The client's certificate, for the user quobin.
    mkdir -p "client keys" || exit 1
    openssl req -newkey rsa:2048 -nodes -subj /CN=quobin -keyout "client keys/quobin.key" -out client.csr || exit 1
    openssl x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out "client keys/quobin.crt"
) >"$work/openssl.log" 2>&1 || fail "openssl could not make the certificates: $(cat "$work/openssl.log")"
install -m 600 "$certs/server.key" "$certs/server.crt" "$certs/ca.crt" "$pg/"
[ "$(id -u)" -ne 0 ] || chown 65534:65534 "$pg/server.key" "$pg/server.crt" "$pg/ca.crt"

# A free port of 127.0.0.1: nothing answers there, and the server starts on it.
port=0
for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 30000))
    (: </dev/tcp/127.0.0.1/$candidate) 2>/dev/null && continue
    cat >>"$pg/data/postgresql.conf" <<EOF
port = $candidate
listen_addresses = '127.0.0.1'
unix_socket_directories = '$pg/socket'
ssl = on
ssl_cert_file = '$pg/server.crt'
ssl_key_file = '$pg/server.key'
ssl_ca_file = '$pg/ca.crt'
fsync = off
EOF
    if pg_ctl start; then
        port=$candidate
        break
    fi
done
[ "$port" -ne 0 ] || fail "the server did not start: $(tail -n 20 "$pg/server.log" "$work/pg_ctl.log")"
echo "PostgreSQL on 127.0.0.1:$port with TLS, server folder $pg"
sql postgres "CREATE DATABASE line" >/dev/null && sql postgres "CREATE DATABASE certs" >/dev/null \
    || fail "CREATE DATABASE failed"
sql postgres "ALTER ROLE quobin PASSWORD '$password'" >/dev/null || fail "ALTER ROLE failed"
# Over TCP a password (SCRAM), for the database certs a client certificate
# instead; the socket stays open to sql() above.
printf 'local all all trust\nhostssl certs all 127.0.0.1/32 cert\nhost all all 127.0.0.1/32 scram-sha-256\n' \
    >"$pg/data/pg_hba.conf"
sql postgres "SELECT pg_reload_conf()" >/dev/null || fail "the server did not reload its pg_hba.conf"

url="postgresql://quobin@127.0.0.1:$port/line"

# linux_cli ARGS...: the Linux quobin-cli, with a home and a spool of its own
# and the password in its ~/.pgpass; output in $work/out and $work/err.
linux_home="$work/linux-home"
mkdir -p "$linux_home"
printf '127.0.0.1:%s:line:quobin:%s\n' "$port" "$password" >"$linux_home/.pgpass"
chmod 600 "$linux_home/.pgpass"
linux_cli() {
    status=0
    HOME="$linux_home" XDG_DATA_HOME="$linux_home/data" timeout 120 "$LINUX_CLI" "$@" \
        >"$work/out" 2>"$work/err" </dev/null || status=$?
}

# --- the password where libpq on Windows looks for it -----------------------
echo "== no password anywhere: refused, with libpq's reason"
cli records --records "$url"
expect_status 2 "records without a password"
grep -q "password" "$work/err" || fail "no reason about the password: $(cat "$work/err")"

echo "== the password in %APPDATA%\\postgresql\\pgpass.conf"
mkdir -p "$appdata/postgresql"
# Written as a Windows editor writes it, lines ended by CR LF.
printf '127.0.0.1:%s:line:quobin:%s\r\n' "$port" "$password" >"$appdata/postgresql/pgpass.conf"
cli records --records "$url"
expect_status 0 "records with %APPDATA%\\postgresql\\pgpass.conf"
tr -d '\r' <"$work/out" | grep -qx "No records." || fail "records: $(cat "$work/out")"

echo "== a password in the URL works and draws advice that names Windows' files"
cli records --records "postgresql://quobin:$password@127.0.0.1:$port/line"
expect_status 0 "records with the password in the URL"
grep -qF 'keep it in %APPDATA%\postgresql\pgpass.conf (or a passfile=, PGPASSWORD or a service= in %APPDATA%\postgresql\.pg_service.conf)' \
    "$work/err" || fail "no advice naming %APPDATA%\\postgresql: $(cat "$work/err")"

echo "== a service of %APPDATA%\\postgresql\\.pg_service.conf"
printf '[line]\r\nhost=127.0.0.1\r\nport=%s\r\ndbname=line\r\nuser=quobin\r\n' "$port" \
    >"$appdata/postgresql/.pg_service.conf"
cli records --records "postgresql:///?service=line"
expect_status 0 "records through ?service=line"

echo "== passfile= a Windows path with backslashes, a space and a letter beyond ASCII"
secrets="$work/secrets ü"
mkdir -p "$secrets"
mv "$appdata/postgresql/pgpass.conf" "$secrets/line pass.conf"
cli records --records "$url"
expect_status 2 "records once pgpass.conf is gone"
cli records --records "$url?passfile=$(win_path "$secrets/line pass.conf")"
expect_status 0 "records with passfile=$(win_path "$secrets/line pass.conf")"
cp "$secrets/line pass.conf" "$appdata/postgresql/pgpass.conf"

# --- TLS -----------------------------------------------------------------------
ca_win=$(win_path "$certs/ca.crt")
echo "== sslmode=verify-full, sslrootcert=$ca_win"
cli records --records "$url?sslmode=verify-full&sslrootcert=$ca_win"
expect_status 0 "verify-full with the test's CA"

echo "== a client certificate and key named by Windows paths"
keys="$certs/client keys"
by_certificate="postgresql://quobin@127.0.0.1:$port/certs?sslmode=verify-full&sslrootcert=$ca_win"
cli records --records "$by_certificate"
expect_status 2 "records without a client certificate"
grep -q "certificate" "$work/err" || fail "no reason about the certificate: $(cat "$work/err")"
cli records --records "$by_certificate&sslcert=$(win_path "$keys/quobin.crt")&sslkey=$(win_path "$keys/quobin.key")"
expect_status 0 "records with sslcert=$(win_path "$keys/quobin.crt")"

echo "== another CA: refused with libpq's reason, as on Linux, nothing flashed"
wrong="$url?sslmode=verify-full&sslrootcert=$(win_path "$certs/other-ca.crt")"
cli records --records "$wrong"
expect_status 2 "records with another CA"
grep -q "certificate verify failed" "$work/err" || fail "no reason for the refused certificate: $(cat "$work/err")"
linux_cli records --records "$url?sslmode=verify-full&sslrootcert=$certs/other-ca.crt"
[ "$status" -eq 2 ] || fail "on Linux records with another CA exits $status"
# A station with serial numbers needs the server before its first board.
linux_vs_windows=()
start_sim 3 --version 1.28 --record-dir "$work/wrong-ca"
cli station --slot 3 --count 1 --records "$wrong" --serial tls@0x0E:4:le "$fw"
linux_vs_windows+=("$status")
windows_err=$(cat "$work/err")
"$QUOBIN_SIM" --verbose --link "$work/linux-wrong-ca" --version 1.28 --record-dir "$work/linux-wrong-ca-rec" \
    >/dev/null 2>"$work/linux-wrong-ca.log" &
sims+=("$!")
wait_for 10 test -L "$work/linux-wrong-ca" || fail "vantor-sim did not start on Linux"
linux_cli station --slot "$work/linux-wrong-ca" --count 1 --records "$url?sslmode=verify-full&sslrootcert=$certs/other-ca.crt" \
    --serial tls@0x0E:4:le "$firmware"
linux_vs_windows+=("$status")
[ "${linux_vs_windows[0]}" -eq "${linux_vs_windows[1]}" ] && [ "${linux_vs_windows[0]}" -ne 0 ] \
    || fail "a station with another CA: Windows exits ${linux_vs_windows[0]}, Linux ${linux_vs_windows[1]}: $windows_err"
grep -q "certificate verify failed" <<<"$windows_err" || fail "the station gave no reason: $windows_err"
sleep 0.5
[ ! -s "$work/wrong-ca/board-1.hex" ] || fail "a board was flashed with the server refused"
! grep -qF '<- :' "$work/sim3.log" || fail "COM3 got firmware lines with the server refused"
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null
echo "Windows and Linux both exit ${linux_vs_windows[0]}: $(head -c 300 <<<"$windows_err")"

# --- a station of 2 slots records into the server ----------------------------
echo "== a Windows station of 2 slots x 3 boards records into PostgreSQL; Linux reads them back"
for n in 4 5; do
    start_sim "$n" --version 1.28 --fixture 300 --boards 3
done
cli station --slot 4 --slot 5 --count 6 --records "$url?sslmode=verify-full&sslrootcert=$ca_win" --station wine-1 "$fw"
expect_status 0 "station of 2 slots into PostgreSQL"
[ "$(sql line "SELECT count(*) FROM board_records WHERE station = 'wine-1' AND result = 'success'")" = 6 ] \
    || fail "the server holds not 6 passed boards of wine-1: $(sql line "SELECT station, slot, result FROM board_records")"
linux_cli records --records "$url" --json
[ "$status" -eq 0 ] || fail "Linux records: status $status: $(cat "$work/err")"
passed=$(grep -o '"result":"success"' "$work/out" | wc -l)
[ "$passed" -eq 6 ] || fail "Linux records shows $passed passed boards, not 6: $(head -c 600 "$work/out")"
per_slot=$(sql line "SELECT string_agg(n::text, ',') FROM
                     (SELECT count(*) AS n FROM board_records WHERE station = 'wine-1' GROUP BY slot) AS slots")
[ "$per_slot" = "3,3" ] || fail "not 3 boards on each slot: $(sql line "SELECT slot, count(*) FROM board_records GROUP BY slot")"

# --- one serial series, a Linux and a Windows station at once ----------------
echo "== one serial series shared by a Linux and a Windows station at the same time"
# Both fixtures at the wire's pace (about 2 s a board); the Linux station
# starts once the Windows one is flashing its first board.
start_sim 6 --version 1.28 --fixture 100 --boards 10 --pace
"$QUOBIN_SIM" --verbose --link "$work/linux-slot" --version 1.28 --fixture 100 --boards 10 --pace \
    >/dev/null 2>"$work/linux-slot.log" &
sims+=("$!")
wait_for 10 test -L "$work/linux-slot" || fail "vantor-sim did not start on Linux"
timeout 300 wine "$QUOBIN_EXE_DIR/quobin-cli.exe" station --slot 6 --count 10 --records "$url" --station wine-2 \
    --serial pump@0x0E:4:le:100 "$fw" >"$work/wine-station.out" 2>"$work/wine-station.err" </dev/null &
windows_station=$!
wait_for 60 grep -qF '<- :' "$work/sim6.log" || fail "the Windows station never started flashing: $(cat "$work/wine-station.err")"
linux_cli station --slot "$work/linux-slot" --count 10 --records "$url" --station linux-2 \
    --serial pump@0x0E:4:le:100 "$firmware"
linux_status=$status
status=0
wait "$windows_station" || status=$?
[ "$linux_status" -eq 0 ] || fail "the Linux station exited $linux_status: $(tail -n 5 "$work/err")"
[ "$status" -eq 0 ] || fail "the Windows station exited $status: $(tail -n 5 "$work/wine-station.err")"
counted=$(sql line "SELECT count(*), count(DISTINCT serial), count(DISTINCT station) FROM board_records
                    WHERE series = 'pump' AND result = 'success'")
[ "$counted" = "20|20|2" ] || fail "passed boards, their distinct serials, stations: $counted, expected 20|20|2"
overlap=$(sql line "SELECT (SELECT min(started) FROM board_records WHERE station = 'wine-2')
                           < (SELECT max(ended) FROM board_records WHERE station = 'linux-2')
                       AND (SELECT min(started) FROM board_records WHERE station = 'linux-2')
                           < (SELECT max(ended) FROM board_records WHERE station = 'wine-2')")
[ "$overlap" = t ] || fail "the two stations did not flash at the same time"
for station in wine-2 linux-2; do
    [ "$(sql line "SELECT count(*) FROM board_records WHERE series = 'pump' AND station = '$station'")" = 10 ] \
        || fail "$station did not record 10 boards"
done
# Every number is either on a passed board or given back for the next one.
linux_cli records --records "$url"
[ "$status" -eq 0 ] || fail "Linux records: status $status: $(cat "$work/err")"
grep -E '^series pump: 20 passed, .*no gaps' "$work/out" \
    || fail "the series has gaps or is miscounted: $(grep -i series "$work/out")"

# --- the server stopped mid-run ---------------------------------------------
echo "== the server stopped while the Windows station flashes: the spool holds the records"
start_sim 7 --version 1.28 --fixture 300 --boards 8
timeout 300 wine "$QUOBIN_EXE_DIR/quobin-cli.exe" station --slot 7 --count 8 --records "$url" --station wine-away "$fw" \
    >"$work/away.out" 2>"$work/away.err" </dev/null &
away_station=$!
passed_at_least() {
    [ "$(grep -c 'PASS success' "$work/away.out")" -ge "$1" ]
}
wait_for 120 passed_at_least 2 || fail "the station passed no 2 boards: $(tail -n 5 "$work/away.out" "$work/away.err")"
pg_ctl -m fast stop || fail "pg_ctl stop failed: $(tail -n 5 "$work/pg_ctl.log")"
wait_for 120 grep -qE '[1-9][0-9]* records waiting for the server' "$work/away.out" \
    || fail "the station never said that records wait: $(tail -n 5 "$work/away.out" "$work/away.err")"
pg_ctl start || fail "the server did not start again: $(tail -n 20 "$pg/server.log")"
status=0
wait "$away_station" || status=$?
[ "$status" -eq 0 ] || fail "the station exited $status: $(tail -n 5 "$work/away.out" "$work/away.err")"
grep -aE '[1-9][0-9]* records waiting for the server' "$work/away.out" | tr -d '\r' | head -n 1
grep -q "every record has reached the server" "$work/away.out" \
    || fail "the station never said that every record arrived: $(tail -n 5 "$work/away.out")"
linux_cli records --records "$url" --json
[ "$status" -eq 0 ] || fail "Linux records: status $status: $(cat "$work/err")"
boards=$(grep '"station":"wine-away"' "$work/out" | grep -c '"result":')
[ "$boards" -eq 8 ] || fail "Linux records shows $boards boards of wine-away, not 8"
[ "$(sql line "SELECT count(*), count(DISTINCT id) FROM board_records WHERE station = 'wine-away'")" = "8|8" ] \
    || fail "not every board once: $(sql line "SELECT id, slot, result FROM board_records WHERE station = 'wine-away'")"

echo "PASS in $((SECONDS - started_at)) s"
