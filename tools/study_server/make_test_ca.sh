#!/bin/sh
# Makes a throw-away certificate authority and a server certificate for
# 127.0.0.1 and localhost, for ov_study_server in tests and demonstrations.
#
#   make_test_ca.sh DIR
#
# Writes into DIR: ca.crt (the authority to trust), server.crt and
# server.key (for --cert/--key, or --tls-dir DIR). The authority's own key is
# deleted once the server certificate is signed, so nothing else can ever be
# signed with it. Nothing written here belongs in the repository.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
work=$(mktemp -d "$dir/.ca.XXXXXX")
trap 'rm -rf "$work"' EXIT
umask 077

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 \
  -subj "/O=ov-dashboard tests/CN=ov-dashboard throw-away test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -sha256 \
  -subj "/O=ov-dashboard tests/CN=127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null

cat > "$work/server.ext" <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EOF

openssl x509 -req -sha256 -days 30 -in "$work/server.csr" \
  -CA "$work/ca.crt" -CAkey "$work/ca.key" -CAcreateserial \
  -extfile "$work/server.ext" -out "$work/server.crt" 2>/dev/null

chmod 644 "$work/ca.crt" "$work/server.crt"
mv -f "$work/ca.crt" "$dir/ca.crt"
mv -f "$work/server.crt" "$dir/server.crt"
mv -f "$work/server.key" "$dir/server.key"
echo "$dir/ca.crt $dir/server.crt $dir/server.key"
