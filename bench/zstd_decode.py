# libzstd (python's zstandard module) decoding the frame zstd_decode.zun
# decodes.
import data
import zstandard

data.main()
frame = open(data.ZSTD_FILE, "rb").read()
plain = zstandard.ZstdDecompressor().decompress(frame)
print(len(plain))
