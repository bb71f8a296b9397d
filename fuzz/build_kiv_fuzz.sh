#!/usr/bin/env bash
# Builds the emulation's libFuzzer target with clang: build_kiv_fuzz.sh OUTPUT
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" \
  "$src"/pc/{video,machine,headless_host,clock,keyboard,cp437}.cpp \
  "$src"/kiv/core/{video,charsets,emu_screen,escape,emulator,utf8_text}.cpp \
  "$src"/fuzz/kiv_term_fuzz.cpp -o "$out"
