#!/usr/bin/python3
"""Prints, as one hex line, what psd-tools shows of a PSD file as RGBA: the
merged image ("merged") or the first layer ("layer"), each pixel red, green,
blue, alpha, rows top to bottom.

Run with Debian's own interpreter (/usr/bin/python3).
"""
import sys

from psd_tools import PSDImage


def main(path, part):
    psd = PSDImage.open(path)
    image = psd.topil() if part == 'merged' else psd[0].topil()
    print(image.convert('RGBA').tobytes().hex())


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
