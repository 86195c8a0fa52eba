# libzstd (python's zstandard module) decoding the frame zstd_decode.zun
# decodes, named the same way.
import sys

import data
import zstandard

data.main()
frame = open(data.zstd_frame(sys.argv[1] if len(sys.argv) > 1 else "text-50"), "rb").read()
plain = zstandard.ZstdDecompressor().decompress(frame)
print(len(plain))
