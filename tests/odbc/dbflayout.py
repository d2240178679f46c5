"""Reading a table's records and an index's entries straight from the
bytes of the files, for the tests that check what the driver wrote."""
import struct


def live_records(path):
    """(record number, raw record bytes) of the live records, read from the
    file itself: the index entries name records by number."""
    data = open(path, "rb").read()
    count, header, length = struct.unpack_from("<IHH", data, 4)
    records = []
    for number in range(1, count + 1):
        record = data[header + (number - 1) * length:header + number * length]
        if record[:1] != b"*":
            records.append((number, record))
    return records


def ndx_entries(path):
    """The (key, record number) entries of an .ndx file, leaf by leaf from
    the root: character keys as bytes, numeric keys as numbers. A node
    outside the file, or a tree deeper than any the driver builds, raises
    ValueError."""
    data = open(path, "rb").read()
    root = struct.unpack_from("<I", data, 0)[0]
    key_length, _, numeric, entry_length = struct.unpack_from("<HHHH", data, 12)
    entries = []

    def walk(block, depth):
        if depth > 32 or (block + 1) * 512 > len(data):
            raise ValueError("%s: node %d lies outside the file or too deep" % (path, block))
        base = block * 512
        count = struct.unpack_from("<I", data, base)[0] & 0xFFFF
        leaf = struct.unpack_from("<I", data, base + 4)[0] == 0
        for i in range(count if leaf else count + 1):
            child, number = struct.unpack_from("<II", data, base + 4 + i * entry_length)
            if not leaf:
                walk(child, depth + 1)
                continue
            key = data[base + 12 + i * entry_length:base + 12 + i * entry_length + key_length]
            entries.append((struct.unpack("<d", key)[0] if numeric else key, number))

    walk(root, 0)
    return entries
