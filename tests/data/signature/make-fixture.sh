#!/usr/bin/env bash
# Makes xmlsec1-signed.xml: an enveloping XML signature made by xmlsec1 over a throw-away
# RSA key and certificate made by openssl. xmlsec1 does not fill X509IssuerSerial and
# X509SubjectName, so they are added from the certificate afterwards (KeyInfo lies outside
# the signed data). Run once; the result is committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -subj /CN=test -days 1 2>/dev/null
cat > template.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Signature xmlns="http://www.w3.org/2000/09/xmldsig#" Id="sig-1">
  <SignedInfo>
    <CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>
    <SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>
    <Reference URI="#obj">
      <DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/>
      <DigestValue></DigestValue>
    </Reference>
  </SignedInfo>
  <SignatureValue/>
  <KeyInfo>
    <KeyName>test key</KeyName>
    <X509Data>
      <X509Certificate/>
    </X509Data>
  </KeyInfo>
  <Object Id="obj">signed content</Object>
</Signature>
XML
xmlsec1 --sign --output signed.xml --privkey-pem key.pem,cert.pem template.xml
serial_hex=$(openssl x509 -in cert.pem -noout -serial | sed 's/^serial=//')
serial=$(python3 -c "print(int('$serial_hex', 16))")
issuer=$(openssl x509 -in cert.pem -noout -issuer -nameopt RFC2253 | sed 's/^issuer=//')
subject=$(openssl x509 -in cert.pem -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
python3 - "$serial" "$issuer" "$subject" <<'PY'
import sys
serial, issuer, subject = sys.argv[1:]
s = open('signed.xml').read()
items = ('<X509IssuerSerial><X509IssuerName>%s</X509IssuerName>'
         '<X509SerialNumber>%s</X509SerialNumber></X509IssuerSerial>\n      '
         '<X509SubjectName>%s</X509SubjectName>\n      <X509Certificate>' % (issuer, serial, subject))
assert s.count('<X509Certificate>') == 1
s = s.replace('<X509Certificate>', items, 1)
open('signed.xml', 'w').write(s)
PY
cp signed.xml "$here/xmlsec1-signed.xml"
