#!/usr/bin/python3
"""Writes a recording of layout 1 (32-bit block numbers, no config_known):
write_layout1.py PATH BLOCKS [overview]. With "overview", the file carries
its own overview rows (overview/level_k), as the recorder writes them. One stream of 16 bipolar channels at 10,000
ticks a second in blocks of 5,120 words, in HDF5's default (oldest) format."""
import sys

import h5py
import numpy as np

path, blocks = sys.argv[1], int(sys.argv[2])
words_per_block = 5120
words = np.arange(blocks * words_per_block, dtype=np.uint64)
samples = ((words * 2654435761) >> np.uint64(16)).astype(np.uint16)
block_type = np.dtype([("number", "<u4"), ("first_sample", "<u8"), ("samples", "<u4"), ("lost_before", "<u4"),
                       ("monotonic_ns", "<i8"), ("utc_ns", "<i8")])
stream_type = np.dtype([("first_block", "<u8"), ("rate_hz", "<f8"), ("config", "u1", (21,)), ("ranges", "u1", (16,))])
rows = np.zeros(blocks, dtype=block_type)
rows["number"] = np.arange(1, blocks + 1)
rows["first_sample"] = np.arange(blocks) * words_per_block
rows["samples"] = words_per_block
rows["monotonic_ns"] = 1_000_000_000 + np.arange(1, blocks + 1) * 39_062_500
stream = np.zeros(1, dtype=stream_type)
stream["rate_hz"] = 8192
stream["config"][0] = [1] * 16 + [0, 0x15, 0xF0, 0, 0]
stream["ranges"][0] = [1] * 16
with h5py.File(path, "w") as f:
    f.create_dataset("samples", data=samples, chunks=(65536,), maxshape=(None,))
    f.create_dataset("blocks", data=rows, chunks=(1024,), maxshape=(None,))
    f.create_dataset("streams", data=stream, chunks=(64,), maxshape=(None,))
    f.attrs["channel_count"] = np.uint32(16)
    f.attrs["layout_version"] = np.uint32(1)
    f.attrs["calibration"] = ""
    f.attrs["closed_cleanly"] = np.uint32(1)
    if len(sys.argv) > 3 and sys.argv[3] == "overview":
        for level in range(9):
            row_words = 1024 << (2 * level)
            rows = len(samples) // row_words
            if rows == 0:
                break
            scans = samples[: rows * row_words].reshape(rows, row_words // 16, 16)
            f.create_dataset("overview/level_%d" % level, data=np.stack([scans.min(axis=1), scans.max(axis=1)], axis=1),
                             maxshape=(None, 2, 16))
