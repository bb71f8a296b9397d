#!/usr/bin/env python3
# Writes an ImageDisk (.IMD) file of a raw FAT diskette image, as the format's published
# description lays it out: an ASCII header line, a comment ended by 1Ah, then per track a
# mode byte, the cylinder, the head, the sector count, the sector size code and the
# sector numbering map, followed by one data record per sector (01h and the sector's
# bytes, or 02h and one byte for a sector that holds that byte throughout).
# The geometry is taken from the boot sector. Usage: tools/raw_to_imd.py RAW IMD
import struct, sys, time

raw = open(sys.argv[1], 'rb').read()
bytes_per_sector, = struct.unpack_from('<H', raw, 11)
sectors_per_track, heads = struct.unpack_from('<HH', raw, 24)
total, = struct.unpack_from('<H', raw, 19)
if total == 0:
    total, = struct.unpack_from('<I', raw, 32)
size_code = {128: 0, 256: 1, 512: 2, 1024: 3, 2048: 4, 4096: 5, 8192: 6}[bytes_per_sector]
cylinders = total // (sectors_per_track * heads)
# 250 kbit/s MFM for double density, 500 kbit/s MFM for high density.
mode = 3 if sectors_per_track >= 15 else 5

out = bytearray(time.strftime('IMD 1.18: %d/%m/%Y %H:%M:%S\r\n').encode('ascii'))
out += b'made by raw_to_imd.py\r\n\x1a'
for cylinder in range(cylinders):
    for head in range(heads):
        out += bytes([mode, cylinder, head, sectors_per_track, size_code])
        out += bytes(range(1, sectors_per_track + 1))
        for sector in range(sectors_per_track):
            at = ((cylinder * heads + head) * sectors_per_track + sector) * bytes_per_sector
            data = raw[at:at + bytes_per_sector]
            if data == bytes([data[0]]) * bytes_per_sector:
                out += bytes([2, data[0]])
            else:
                out += b'\x01' + data
open(sys.argv[2], 'wb').write(out)
