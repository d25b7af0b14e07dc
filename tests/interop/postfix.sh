#!/usr/bin/env bash
# Interop: vlmail against a real Postfix smtpd on loopback.
#
# A private Postfix instance is started from a throw-away directory
# (postfix -c DIR: its own main.cf, master.cf, queue and data directories;
# the system's Postfix configuration and queue are only read from, never
# written). It listens on 127.0.0.1 only, on free ports: one plain port, as a
# domain's MX would be, and - with a test CA and certificate made here by the
# openssl command - one STARTTLS submission port and one TLS-from-the-first-
# byte port, both requiring AUTH through sasl_auth.py. Postfix is strict
# (bare LF refused, strict_rfc821_envelopes, no headers added for
# the client), does no DNS lookups and delivers example.com to maildirs in the
# throw-away directory.
#
# For each port a voice call is written with vlreg into a throw-away registry
# store and vlmail sends it (its delays scaled by VLMAIL_TIME_SCALE, so a run
# takes seconds). The delivered files are parsed with Python's email package
# (check_delivery.py) and the MP3 attachment is decoded with mpg123.
#
# With --windows WINDOWS_DIR (a tree scripts/build-windows.sh made) the
# same three calls go through vlmail.exe under Wine instead: each in a copy
# of that tree's Wine prefix, the call written into its registry with Wine's
# reg.exe, the password scrambled with the computer's name as Wine reports
# it. That needs a display (run it under xvfb-run).
#
# Usage (as root, after scripts/install-deps.sh and a build):
#   tests/interop/postfix.sh [BUILD_DIR]      (default: build)
#   tests/interop/postfix.sh --windows WINDOWS_DIR
# Prints one line per check and 'N passed, N failed'; exit 1 on any failure.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/tests/interop
windows=
if [[ ${1:-} = --windows ]]; then
  windows=${2:?"usage: $0 --windows WINDOWS_DIR"}
  [[ $windows = /* ]] || windows=$root/$windows
fi
build=${1:-build}
[[ $build = /* ]] || build=$root/$build
vlmail=$build/bin/vlmail
vlreg=$build/bin/vlreg

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok   $*"; }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }
summary() { echo "$passed passed, $failed failed"; }

tools=(/usr/sbin/postfix /usr/bin/python3 /usr/bin/mpg123 /usr/bin/openssl)
if [[ -n $windows ]]; then
  tools+=("$windows/bin/vlmail.exe" /usr/bin/wine /usr/bin/wineserver)
else
  tools+=("$vlmail" "$vlreg")
fi
for tool in "${tools[@]}"; do
  if [[ ! -x $tool ]]; then
    bad "setup: $tool is missing (build first; scripts/install-deps.sh installs the rest)"
    summary
    exit 1
  fi
done
if [[ $(id -u) -ne 0 ]]; then
  bad "setup: Postfix's master must be started as root"
  summary
  exit 1
fi

work=$(mktemp -d /tmp/vlmail-interop.XXXXXX)
# Postfix's daemons run as the postfix user, the delivery as nobody: both
# walk through here.
chmod 755 "$work"
conf=$work/config
started=
sasl_pid=
prefix=
cleanup() {
  if [[ -n $started ]]; then
    /usr/sbin/postfix -c "$conf" stop >/dev/null 2>&1
    local pid
    pid=$(cat "$work/queue/pid/master.pid" 2>/dev/null | tr -d ' ')
    if [[ -n $pid ]]; then
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && /usr/sbin/postfix -c "$conf" abort >/dev/null 2>&1
    fi
  fi
  if [[ -n $sasl_pid ]]; then
    kill "$sasl_pid" 2>/dev/null
    wait "$sasl_pid" 2>/dev/null
  fi
  rm -rf "$work"
  [[ -z $prefix ]] || rm -rf "$prefix"
}
trap cleanup EXIT

free_ports() {
  /usr/bin/python3 - "$1" <<'EOF'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
EOF
}

setup_failed() {
  bad "setup: $*"
  [[ -f $work/maillog ]] && sed 's/^/    maillog: /' "$work/maillog" | tail -n 30
  summary
  exit 1
}

# --- the test CA and the server's certificate
"$here/test-ca.sh" "$work/tls" || setup_failed "making the test certificates"

# --- the authentication service smtpd asks (one user)
user=frontdesk
password=demo-secret
coproc SASL { exec /usr/bin/python3 "$here/sasl_auth.py" "$work/auth" "$user" "$password" "$work/auth.log"; }
sasl_pid=$SASL_PID
read -r -t 30 line <&"${SASL[0]}" && [[ $line = ready ]] || setup_failed "the authentication service did not start"

# --- the Postfix instance
read -r plain_port starttls_port tls_port < <(free_ports 3)
mkdir -p "$conf" "$work/mail" "$work/queue"
chown nobody:nogroup "$work/mail"
printf '%s\n' "owner@example.com owner/" "deputy@example.com deputy/" "probe@example.com probe/" >"$conf/vmailbox"
cat >"$conf/main.cf" <<EOF
compatibility_level = 3.6
queue_directory = $work/queue
data_directory = $work/data
mail_owner = postfix
setgid_group = postdrop
maillog_file = $work/maillog
maillog_file_prefixes = $work
syslog_name = vlmail-interop

myhostname = mx.interop.test
mydomain = interop.test
myorigin = \$myhostname
inet_interfaces = loopback-only
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtp_dns_support_level = disabled
smtpd_peername_lookup = no

# Nothing is delivered on this machine except example.com into maildirs,
# nothing leaves it.
mydestination =
local_recipient_maps =
alias_maps =
alias_database =
relayhost =
default_transport = error:this test instance sends nothing out
virtual_mailbox_domains = example.com
virtual_mailbox_base = $work/mail
virtual_mailbox_maps = texthash:$conf/vmailbox
virtual_uid_maps = static:65534
virtual_gid_maps = static:65534

# Strict, as a receiving server on the internet is: no header is repaired or
# added for this client (a Message-ID or Date missing stays missing), and a
# bare LF is refused. In this Postfix "yes" only means "normalize" (a bare LF
# taken as CR LF); "reject" refuses it. The exclusions default to
# \$mynetworks, which would exempt this loopback client.
smtpd_forbid_bare_newline = reject
smtpd_forbid_bare_newline_exclusions =
strict_rfc821_envelopes = yes
local_header_rewrite_clients =
always_add_missing_headers = no

smtpd_tls_security_level = none
smtpd_tls_cert_file = $work/tls/server.pem
smtpd_tls_key_file = $work/tls/server.key
smtpd_tls_protocols = >=TLSv1.2
smtpd_tls_mandatory_protocols = >=TLSv1.2
smtpd_tls_received_header = yes
smtpd_tls_auth_only = yes
smtpd_tls_loglevel = 1
smtpd_sasl_type = dovecot
smtpd_sasl_path = $work/auth
smtpd_sasl_auth_enable = no
smtpd_sasl_authenticated_header = yes
EOF
secured=(-o smtpd_sasl_auth_enable=yes -o "smtpd_client_restrictions=permit_sasl_authenticated,reject")
cat >"$conf/master.cf" <<EOF
127.0.0.1:$plain_port    inet n - n - - smtpd
127.0.0.1:$starttls_port inet n - n - - smtpd -o smtpd_tls_security_level=encrypt ${secured[*]}
127.0.0.1:$tls_port      inet n - n - - smtpd -o smtpd_tls_wrappermode=yes ${secured[*]}
cleanup   unix n - n - 0 cleanup
qmgr      unix n - n 300 1 qmgr
tlsmgr    unix - - n 1000? 1 tlsmgr
rewrite   unix - - n - - trivial-rewrite
bounce    unix - - n - 0 bounce
defer     unix - - n - 0 bounce
trace     unix - - n - 0 bounce
verify    unix - - n - 1 verify
flush     unix n - n 1000? 0 flush
proxymap  unix - - n - - proxymap
error     unix - - n - - error
retry     unix - - n - - error
discard   unix - - n - - discard
virtual   unix - n n - - virtual
anvil     unix - - n - 1 anvil
scache    unix - - n - 1 scache
postlog   unix-dgram n - n - 1 postlogd
EOF

if ! /usr/sbin/postfix -c "$conf" start >"$work/start.log" 2>&1; then
  sed 's/^/    /' "$work/start.log"
  setup_failed "postfix -c $conf start"
fi
started=1
for port in "$plain_port" "$starttls_port" "$tls_port"; do
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
    sleep 0.1
  done
  (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null || setup_failed "Postfix does not listen on 127.0.0.1:$port"
done
echo "Postfix $(postconf -c "$conf" -h mail_version) on 127.0.0.1: plain $plain_port, STARTTLS $starttls_port, TLS $tls_port"

# Waits (up to 60 s) for one new file in a maildir; prints its path.
delivered() {
  local box=$work/mail/$1/new f
  for _ in $(seq 600); do
    for f in "$box"/*; do
      [[ -f $f ]] && { echo "$f"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# --- the instance is as strict as it says (else a pass below proves little)
if /usr/bin/python3 "$here/probe_strict.py" 127.0.0.1 "$plain_port"; then
  ok "Postfix refuses an unbracketed MAIL FROM and a bare LF in DATA"
else
  bad "Postfix took what a strict server refuses (see above)"
fi

# The Windows name of a Linux path: Wine's drive Z: is the root.
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# --- one voice call per port
# run_call NAME PORT SECURITY [CALLER [SYSTEM]]: writes the call into a fresh
# store (SYSTEM windows: into a fresh Wine prefix's registry), runs vlmail
# (vlmail.exe), checks its journal and both delivered copies. CALLER (UTF-8)
# goes into the Subject and the Body.
run_call() {
  local name=$1 port=$2 security=$3 caller=${4:-555-0100} system=${5:-linux}
  local dir=$work/$name
  mkdir -p "$dir"
  local key='HKCU\Software\Brenvik\Vantline\VLMAIL'
  local subject="New voice message ($name) from $caller"
  local body="You have a new voice message from $caller."
  # vlmail adds a sentence saying what became of the recording.
  local sent_body="$body A message was taken and is attached to this email."
  cp "$root/demo/voice-message.wav" "$dir/msg0001.wav"
  local recording=$dir/msg0001.wav ca=$work/tls/ca.pem
  # The password scrambled with this computer's name, as the product stores
  # it: on Windows as the name GetComputerNameA gives, written as text.
  local computer reg scrambled
  if [[ $system = windows ]]; then
    mkdir -p "$windows/prefixes"
    prefix=$(mktemp -d "$windows/prefixes/wine-XXXXXX")
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    "$root/tests/support/clone_wine_prefix.sh" "$windows/wine" "$WINEPREFIX"
    computer=$(wine cmd /c 'echo %COMPUTERNAME%' | tr -d '\r\n')
    reg() { wine reg "$@"; }
    recording=$(windows_path "$recording")
    ca=$(windows_path "$ca")
    scrambled=$(/usr/bin/python3 -c 'import sys; k = sys.argv[2][:31].encode(); p = sys.argv[1].encode(); print("\x01" + bytes(b ^ k[i % len(k)] for i, b in enumerate(p)).decode("ascii"))' "$password" "$computer")
  else
    export VANTLINE_REGISTRY=$dir/registry.reg
    reg() { "$vlreg" "$@"; }
    scrambled=$(/usr/bin/python3 -c 'import socket, sys; k = socket.gethostname()[:31].encode(); p = sys.argv[1].encode(); print("01" + bytes(b ^ k[i % len(k)] for i, b in enumerate(p)).hex())' "$password")
  fi
  # vlreg takes any bytes as hex; reg.exe takes text (the scrambled bytes of
  # an ASCII password and name are ASCII).
  local password_data=(/d "$scrambled")
  [[ $system = windows ]] || password_data=(/dx "$scrambled")
  {
    reg add "$key" /v Server           /d 127.0.0.1 /f &&
    reg add "$key" /v Port             /d "$port" /f &&
    reg add "$key" /v "User Name"      /d "$user" /f &&
    reg add "$key" /v Password         "${password_data[@]}" /f &&
    reg add "$key" /v "E-Mail Address" /d vantline@example.com /f &&
    reg add "$key" /v "To Address"     /d $'owner@example.com\r\ndeputy@example.com' /f &&
    reg add "$key" /v Subject          /d "$subject" /f &&
    reg add "$key" /v Body             /d "$body" /f &&
    reg add "$key" /v "Call Type"      /d Voice /f &&
    reg add "$key" /v AttachFile       /d "$recording" /f &&
    reg add 'HKCU\Software\Brenvik\Vantline\Settings' /v "Attach MP3" /d 1 /f &&
    if [[ -n $security ]]; then
      reg add "$key" /v Security /d "$security" /f &&
      reg add "$key" /v "CA File" /d "$ca" /f
    fi
  } >/dev/null || { bad "$name: writing the call with $( [[ $system = windows ]] && echo reg.exe || echo vlreg)"; return; }

  : >"$work/auth.log"
  if [[ $system = windows ]]; then
    (cd "$dir" && VLMAIL_TIME_SCALE=10 timeout 300 wine "$windows/bin/vlmail.exe") 2>"$dir/journal"
  else
    (cd "$dir" && VLMAIL_TIME_SCALE=10 QT_QPA_PLATFORM=offscreen timeout 300 "$vlmail") 2>"$dir/journal"
  fi
  local rc=$?
  if [[ $system = windows ]]; then
    wineserver -k 2>/dev/null
    rm -rf "$WINEPREFIX"
    prefix=
    unset WINEPREFIX
  fi
  if [[ $rc -eq 0 ]] && grep -q 'vlmail: status: .*Mail Sent' "$dir/journal" && ! grep -q 'vlmail: error:' "$dir/journal"; then
    ok "$name: vlmail sent on its first attempt"
  else
    bad "$name: vlmail (exit $rc) did not send on its first attempt"
    sed 's/^/    journal: /' "$dir/journal"
  fi
  if grep -qF "$password" "$dir/journal"; then
    bad "$name: the password is in the journal"
  fi

  local copy
  for rcpt in owner deputy; do
    if ! copy=$(delivered "$rcpt"); then
      bad "$name: nothing delivered to $rcpt@example.com"
      grep -v 'statistics:' "$work/maillog" | tail -n 15 | sed 's/^/    maillog: /'
      continue
    fi
    mv "$copy" "$dir/$rcpt.eml"
    local out
    if out=$(/usr/bin/python3 "$here/check_delivery.py" "$dir/$rcpt.eml" "$rcpt@example.com" "$subject" "$sent_body" \
        "$root/demo/voice-message.wav" "$security" "$user" 2>&1); then
      ok "$name: the copy delivered to $rcpt@example.com parses and its MP3 decodes"
    else
      bad "$name: the copy delivered to $rcpt@example.com"
      echo "$out" | sed 's/^/    /'
    fi
  done

  if [[ -n $security ]]; then
    if [[ $(cat "$work/auth.log") = "OK mech="*" user=$user secured=1 password=right" ]]; then
      ok "$name: authenticated once inside TLS ($(cut -d' ' -f2 "$work/auth.log"))"
    else
      bad "$name: the authentication service saw: $(tr '\n' ';' <"$work/auth.log")"
    fi
  fi
}

system=linux
[[ -n $windows ]] && system=windows
run_call plain "$plain_port" "" 555-0100 $system
run_call starttls "$starttls_port" STARTTLS "Jürgen Müller" $system
run_call tls "$tls_port" TLS "Zoë Ørsted" $system

shopt -s nullglob
stray=("$work"/mail/*/new/*)
if ((${#stray[@]})); then
  bad "more was delivered than the calls sent: ${stray[*]#$work/mail/}"
fi

summary
((failed == 0))
