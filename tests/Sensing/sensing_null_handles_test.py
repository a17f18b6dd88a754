#!/usr/bin/env python3
"""A caller in Python that knows the library only from SensingC.h: it reads
every entry that takes a handle from the header, types it for ctypes from its
C declaration, and calls it with NULL for the handle. Each must come back
(none may crash the caller) with 0, 0.0, NULL or "", a buffer emptied, and
callbacks called only where the header says: a NULL device is answered as the
facade answers for a device it does not know, with code 7.

Usage: sensing_null_handles_test.py --library libSensing.so --header SensingC.h
"""

import argparse
import ctypes
import faulthandler
import json
import re
import sys
import unittest

CALLBACKS = {
    "SensingCodeTextAction": ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64,
                                              ctypes.c_char_p),
    "SensingCodeAction": ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64),
    "SensingStatusAction": ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64),
    "SensingBoolAction": ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int),
}
NUMBERS = {
    "size_t": ctypes.c_size_t, "int64_t": ctypes.c_int64, "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32, "int": ctypes.c_int, "double": ctypes.c_double,
    "float": ctypes.c_float, "char": ctypes.c_char,
}
HANDLE = re.compile(r"Sensing(Device|DeviceMap|DTMFDecoder|DeviceController)\s*\*")

# What the header says a NULL device answers through the entry's callback.
DEVICE_ANSWERS = {
    "Device_initializeWithAction_options": [(7, "")],
    "Device_startWithAction": [(7, "noDeviceTypeAndName")],
    "Device_stopWithAction": [(7, None)],
    "Device_disposeWithAction": [(7, None)],
}


def declarations(header):
    """(result type, name, [(type, name)]) of every exported function."""
    text = re.sub(r"/\*.*?\*/", "", header, flags=re.S)
    for result, name, parameters in re.findall(
            r"SENSING_EXPORT\s+([^;{(]*?)\s*\b(\w+)\s*\(([^)]*)\)\s*;", text):
        split = []
        for parameter in parameters.split(","):
            parameter = " ".join(parameter.split())
            if parameter in ("", "void"):
                continue
            match = re.match(r"(.*?)\s*(\w+)$", parameter)
            split.append((match.group(1).replace(" *", "*"), match.group(2)))
        yield " ".join(result.split()).replace(" *", "*"), name, split


def ctype_of(c_type):
    bare = c_type.replace("const ", "")
    if bare in CALLBACKS:
        return CALLBACKS[bare]
    if bare in NUMBERS:
        return NUMBERS[bare]
    if bare == "void":
        return None
    if bare == "char*":
        return ctypes.c_char_p
    if bare == "char* const*":
        return ctypes.POINTER(ctypes.c_char_p)
    if bare == "int64_t*":
        return ctypes.POINTER(ctypes.c_int64)
    if bare.endswith("*"):
        return ctypes.c_void_p
    raise ValueError("no ctypes type for " + c_type)


class NullHandleTest(unittest.TestCase):
    library = None
    header = None

    def test_every_entry_with_a_handle_takes_null(self):
        lib = ctypes.CDLL(self.library)
        with open(self.header) as file:
            entries = [entry for entry in declarations(file.read())
                       if any(HANDLE.search(c_type) for c_type, _ in entry[2])
                       or entry[1] == "DTMFDecoder_AudioInputCallback"]
        self.assertGreater(len(entries), 50, "the header was not read")
        for result, name, parameters in entries:
            with self.subTest(entry=name):
                self.call_with_null(lib, result, name, parameters)

    def call_with_null(self, lib, result, name, parameters):
        function = getattr(lib, name)
        function.restype = ctype_of(result)
        function.argtypes = [ctype_of(c_type) for c_type, _ in parameters]
        heard, kept, buffers, arguments = [], [], [], []
        for c_type, parameter in parameters:
            bare = c_type.replace("const ", "")
            if HANDLE.search(c_type) or parameter in ("userData", "queue", "context"):
                arguments.append(None)
            elif bare in CALLBACKS:
                def called(_context, code, text=None):
                    heard.append((code, text.decode() if text is not None else None))
                kept.append(CALLBACKS[bare](called))
                arguments.append(kept[-1])
            elif bare == "char*" and parameter == "buffer":
                buffers.append(ctypes.create_string_buffer(b"untouched", 32))
                arguments.append(buffers[-1])
            elif parameter == "size":
                arguments.append(32 if buffers else 0)
            elif bare == "int64_t*":
                kept.append(ctypes.c_int64(1))
                arguments.append(ctypes.pointer(kept[-1]))
            elif bare == "char*":
                arguments.append(b"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")
            elif bare in NUMBERS:
                arguments.append(1)
            elif c_type == "SensingAudioQueueBuffer*":
                samples = (ctypes.c_int16 * 180)()
                kept.append(samples)
                arguments.append(ctypes.cast(samples, ctypes.c_void_p))
            else:
                arguments.append(None)

        # Names the entry, should the call take the process down.
        print("calling", name, file=sys.stderr, flush=True)
        answer = function(*arguments)

        self.assertIn(answer, (None, 0, 0.0, b"", b"\0"))
        for buffer in buffers:
            # Out of range, the scan results leave the buffer as it was.
            expected = b"untouched" if name == "BLEDeviceBase_peripheralsAtIndex" else b""
            self.assertEqual(buffer.value, expected)
        for value in kept:
            if isinstance(value, ctypes.c_int64):
                self.assertEqual(value.value, 1, "nothing stored")
        expected = DEVICE_ANSWERS.get(name, [])
        self.assertEqual([code for code, _ in heard], [code for code, _ in expected])
        for (_, text), (_, label) in zip(heard, expected):
            if label:
                self.assertEqual(json.loads(text)["label"], label)
            else:
                self.assertEqual(text, label)


def main():
    faulthandler.enable()
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--header", required=True)
    arguments, rest = parser.parse_known_args()
    NullHandleTest.library = arguments.library
    NullHandleTest.header = arguments.header
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
