#!/bin/sh
# Makes the throw-away PKI of the tests (support/TestCertificates.h) in DIR:
# test_certificates.sh DIR. A test CA (ca.pem), a second CA nobody trusts
# (rogue.pem), and server certificates with their keys (NAME.pem, NAME.key):
#   server     signed by the test CA for DNS localhost and IP 127.0.0.1
#   other      signed by the test CA for DNS other.example only
#   untrusted  for localhost and 127.0.0.1, signed by the rogue CA
#   cnonly     signed by the test CA, CN=localhost and no subjectAltName
#   rsa        as server, with an RSA key (for static-RSA suites)
#   expired    as server, its time over
# What openssl says goes to DIR/openssl.log.
set -e
cd "$1"
exec >openssl.log 2>&1

# A CA (self-signed, CA:true from the default v3_ca section).
ca() { # NAME SUBJECT
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$2" \
    -keyout "$1.key" -out "$1.pem"
}

# A server certificate signed by CA: NAME CA KEYSPEC DAYS ALTNAMES. With
# ALTNAMES empty it has none, and its subject is CN=localhost.
leaf() {
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$1.ext"
  [ -z "$5" ] || printf 'subjectAltName=%s\n' "$5" >>"$1.ext"
  subject=$1
  [ -n "$5" ] || subject=localhost
  openssl req -newkey "$3" -nodes -subj "/CN=$subject" -keyout "$1.key" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$4" \
    -extfile "$1.ext" -out "$1.pem"
}

ca ca "vlmail test CA"
ca rogue "untrusted CA"
openssl ecparam -name prime256v1 -out p256.pem
leaf server ca ec:p256.pem 2 "DNS:localhost,IP:127.0.0.1"
leaf other ca ec:p256.pem 2 "DNS:other.example"
leaf untrusted rogue ec:p256.pem 2 "DNS:localhost,IP:127.0.0.1"
leaf cnonly ca ec:p256.pem 2 ""
leaf rsa ca rsa:2048 2 "DNS:localhost,IP:127.0.0.1"
# -days -1: its time ended a day before it began, so it has expired from
# the moment it is made, with nothing to wait for.
leaf expired ca ec:p256.pem -1 "DNS:localhost,IP:127.0.0.1"
