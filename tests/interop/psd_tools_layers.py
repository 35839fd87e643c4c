#!/usr/bin/python3
"""Prints what psd-tools reads from a layered PSD file, one fact a line.

Run with Debian's own interpreter (/usr/bin/python3). Every layer's channels
are decoded one by one (raw, no compositing), since psd-tools opens files
lazily and a short channel only shows when its pixels are read.

    size W H | layers N | resources ID ID ...
    merged C HEX              (raw plane C of the merged image)
    layer I NAME              (the name psd-tools reports, from "luni")
    record-name I NAME        (the Pascal name of the record)
    blend I MODE              (NORMAL, HARD_LIGHT, ...)
    layer-id I ID
    box I LEFT TOP RIGHT BOTTOM
    blocks I KEY KEY ...      (the tagged blocks psd-tools parsed, in order)
    channel I C HEX           (C = 0, 1, 2, -1 where the layer has it)
    mask I LEFT TOP RIGHT BOTTOM HEX   (the layer mask, where there is one)
"""
import sys

from psd_tools import PSDImage


def main(path):
    psd = PSDImage.open(path)
    print('size', psd.width, psd.height)
    print('layers', len(psd))
    print('resources', *[int(key) for key in psd.image_resources.keys()])
    for c in range(psd.channels):
        print('merged', c, psd.topil(channel=c).tobytes().hex())
    for i, layer in enumerate(psd):
        print('layer', i, layer.name)
        print('record-name', i, layer._record.name)
        print('blend', i, layer.blend_mode.name)
        print('layer-id', i, layer.layer_id)
        print('box', i, *layer.bbox)
        print('blocks', i, *[key.value.decode('ascii') for key in layer.tagged_blocks.keys()])
        ids = [info.id for info in layer._record.channel_info]
        for c in (0, 1, 2, -1):
            if c in ids:
                print('channel', i, c, layer.topil(channel=c).tobytes().hex())
        if layer.has_mask():
            mask = layer.mask
            print('mask', i, *mask.bbox, mask.topil().tobytes().hex())


if __name__ == '__main__':
    main(sys.argv[1])
