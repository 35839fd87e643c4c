# What OpenImageIO reads from a PSD file: one line a subimage (0 the merged
# image, then the layers in file order), "subimage I W H CHANNELS NAME HEX",
# the pixels interleaved row by row. Alpha is asked for as stored
# (unassociated), so transparent pixels keep their colour.
import sys

import OpenImageIO as oiio

config = oiio.ImageSpec()
config.attribute("oiio:UnassociatedAlpha", 1)
image = oiio.ImageInput.open(sys.argv[1], config)
if image is None:
    print("error", oiio.geterror())
    sys.exit(1)
i = 0
while image.seek_subimage(i, 0):
    spec = image.spec()
    pixels = image.read_image(i, 0, 0, spec.nchannels, "uint8")
    if pixels is None:
        print("error", image.geterror())
        sys.exit(1)
    name = spec.get_string_attribute("oiio:subimagename") or "-"
    print("subimage", i, spec.width, spec.height, spec.nchannels, name.replace(" ", "_"), pixels.tobytes().hex())
    i += 1
image.close()
