"""An AVI's first video stream as the camera lane checks it.

avi.py FILE [PRODUCED_DIR]: prints "WxH FOURCC RATE HEADER_FRAMES CHUNKS DISTINCT"; with a folder
of the frames a camera sent, also how many of the movie's frames are not among them.
"""
import hashlib
import os
import struct
import sys

data = open(sys.argv[1], 'rb').read()
strh = data.find(b'strh') + 8
scale, rate = struct.unpack('<II', data[strh + 20:strh + 28])
length = struct.unpack('<I', data[strh + 32:strh + 36])[0]
strf = data.find(b'strf') + 8
width, height = struct.unpack('<ii', data[strf + 4:strf + 12])
fourcc = data[strf + 16:strf + 20].decode(errors='replace')
frames = []
pos = data.find(b'movi') + 4
end = data.rfind(b'idx1')
while 0 < pos < end - 8:
    cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
    if cid[2:] in (b'db', b'dc'):
        frames.append(hashlib.md5(data[pos + 8:pos + 8 + size]).hexdigest())
    if cid == b'LIST':
        pos += 12  # into an OpenDML "movi" list
        continue
    pos += 8 + size + (size & 1)
fields = [f'{width}x{abs(height)}', fourcc, f'{rate / scale:g}', str(length), str(len(frames)),
          str(len(set(frames)))]
if len(sys.argv) > 2:
    # The producer writes each frame under a temporary name and renames it: only whole frames,
    # named NNNNNN.jpg, count, and one renamed while the folder is read is read under its name.
    produced = set()
    for n in os.listdir(sys.argv[2]):
        if not n.endswith('.jpg'):
            continue
        try:
            with open(os.path.join(sys.argv[2], n), 'rb') as frame:
                produced.add(hashlib.md5(frame.read()).hexdigest())
        except FileNotFoundError:
            pass
    fields.append(str(sum(1 for f in frames if f not in produced)))
print(' '.join(fields))
