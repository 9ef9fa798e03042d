#!/usr/bin/python3
"""Turns recordings of layout 3 into layout 2, as an older Korvane wrote them:
drop_stream_numbers.py FILE...: /streams loses its member "stream" and
layout_version becomes 2. The files stay where they are."""
import sys

import h5py
import numpy as np

for path in sys.argv[1:]:
    with h5py.File(path, "r+") as f:
        rows = f["streams"][:]
        kept = [name for name in rows.dtype.names if name != "stream"]
        older = np.zeros(len(rows), dtype=np.dtype([(name, rows.dtype[name]) for name in kept]))
        for name in kept:
            older[name] = rows[name]
        del f["streams"]
        f.create_dataset("streams", data=older, chunks=(64,), maxshape=(None,))
        f.attrs["layout_version"] = np.uint32(2)
