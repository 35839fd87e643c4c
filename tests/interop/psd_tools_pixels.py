#!/usr/bin/python3
"""Prints the pixels psd-tools decodes from a PSD file, one fact a line.

    size W H | channels N
    merged C HEX             plane C of the merged image, rows top to bottom
    layer LEFT TOP RIGHT BOTTOM   the first layer record's rectangle
    layer-channel ID HEX     its channel ID (0 red, 1 green, 2 blue, -1
                             transparency) as psd-tools decodes it

Run with Debian's own interpreter (/usr/bin/python3).
"""
import sys

from psd_tools import PSDImage


def main(path):
    psd = PSDImage.open(path)
    print('size', psd.width, psd.height)
    print('channels', psd.channels)
    for c in range(psd.channels):
        print('merged', c, psd.topil(channel=c).tobytes().hex())
    layers = list(psd.descendants())
    if not layers:
        return
    first = layers[0]
    record = first._record
    print('layer', record.left, record.top, record.right, record.bottom)
    for info in record.channel_info:
        channel = int(info.id)
        if channel not in (0, 1, 2, -1):
            continue
        image = first.topil(channel=channel)
        if image is not None:
            print('layer-channel', channel, image.tobytes().hex())


if __name__ == '__main__':
    main(sys.argv[1])
