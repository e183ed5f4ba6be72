#!/bin/sh
# Seeds for the comment editor: the zip writer's seeds (plain, commented,
# ZIP64, "PL" headers) and the unzip seed with data descriptors.
set -e
here=$(cd "$(dirname "$0")" && pwd)
for f in plain.zip commented.zip zip64.zip header_encrypted.zip; do cp "$here/../zip_writer/$f" "$here/$f"; done
cp "$here/../unzip/descriptors.zip" "$here/descriptors.zip"
