#!/usr/bin/env python3
"""The chat history's line format, written independently with python3-cryptography.

  chat-lines.py open KEY_BASE64 AD_HEX < lines      one plaintext per line, "-" when it does not open
  chat-lines.py seal KEY_BASE64 AD_HEX < plaintexts one sealed base64 line per plaintext line
"""
import base64
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305


def main():
    command, key_text, ad_hex = sys.argv[1:4]
    cipher = ChaCha20Poly1305(base64.b64decode(key_text))
    ad = bytes.fromhex(ad_hex)
    for line in sys.stdin.buffer.read().split(b"\n"):
        if not line:
            continue
        if command == "open":
            raw = base64.b64decode(line)
            try:
                print(cipher.decrypt(raw[:12], raw[12:], ad).decode("utf-8"))
            except Exception:
                print("-")
        else:
            nonce = os.urandom(12)
            print(base64.b64encode(nonce + cipher.encrypt(nonce, line, ad)).decode("ascii"))


if __name__ == "__main__":
    main()
