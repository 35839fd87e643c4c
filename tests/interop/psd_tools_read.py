#!/usr/bin/python3
"""Prints what psd-tools reads from a PSD file, one fact a line.

Run with Debian's own interpreter (/usr/bin/python3): psd-tools is installed
for it only. Every plane is decoded, since psd-tools opens files lazily and a
short plane only shows when its pixels are read.

    size W H | channels N | depth D | mode M | plane I HEX (raw samples)
    resources ID ID ...   (in file order)
    resolution H V        (16.16 fixed, as stored)
    thumbnail W H MODE HEX
    slices VERSION COUNT TOP LEFT BOTTOM RIGHT
    version-info WRITER|READER
    alpha NAME            (one line a name)
"""
import sys

from psd_tools import PSDImage
from psd_tools.constants import Resource


def print_planes(psd):
    for c in range(psd.channels):
        if psd.depth == 16:
            # Samples as stored, most significant byte first.
            data = psd.numpy(channel=c)
            samples = (data * 65535.0).round().astype('>u2').tobytes()
        else:
            samples = psd.topil(channel=c).tobytes()
        print('plane', c, samples.hex())


def print_resources(resources):
    print('resources', *[int(key) for key in resources.keys()])
    if Resource.RESOLUTION_INFO in resources:
        info = resources.get_data(Resource.RESOLUTION_INFO)
        print('resolution', info.horizontal, info.vertical)
    if Resource.SLICES in resources:
        slices = resources.get_data(Resource.SLICES)
        print('slices', slices.version, len(slices.data.items), *slices.data.bbox)
    if Resource.VERSION_INFO in resources:
        info = resources.get_data(Resource.VERSION_INFO)
        print('version-info', info.writer + '|' + info.reader)
    if Resource.ALPHA_NAMES_PASCAL in resources:
        for name in resources.get_data(Resource.ALPHA_NAMES_PASCAL):
            print('alpha', name)


def main(path):
    psd = PSDImage.open(path)
    print('size', psd.width, psd.height)
    print('channels', psd.channels)
    print('depth', psd.depth)
    print('mode', int(psd.color_mode))
    print_planes(psd)
    print_resources(psd.image_resources)
    thumbnail = psd.thumbnail()
    if thumbnail is not None:
        print('thumbnail', thumbnail.width, thumbnail.height, thumbnail.mode,
              thumbnail.tobytes().hex())


if __name__ == '__main__':
    main(sys.argv[1])
