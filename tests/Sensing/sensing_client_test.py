#!/usr/bin/env python3
"""A caller in Python, as ctypes reaches the library: it loads libSensing.so,
chooses a recording made by sensing-tones as the audio input, switches the run
loop to the virtual clock and drives a measurement and the refusals through
the C entries alone.

Usage: sensing_client_test.py --library libSensing.so --tones sensing-tones
"""

import argparse
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

TYPE = b"VessorQB2000"

CodeTextAction = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64, ctypes.c_char_p)
CodeAction = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int64)
StatusAction = CodeAction


class Sensing:
    """The C entries with their types, and callbacks in Python."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        text, void, size = ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t
        options = ctypes.POINTER(ctypes.c_char_p)
        entries = {
            "DeviceController_initializeDeviceWithDeviceType_deviceName_action_"
            "notifyStatusAction_options": (None, [text, text, CodeTextAction, void, StatusAction,
                                                  void, options]),
            "DeviceController_startSensingWithDeviceType_deviceName_action_options":
                (None, [text, text, CodeTextAction, void, options]),
            "DeviceController_stopSensingWithDeviceType_deviceName_action_options":
                (None, [text, text, CodeAction, void, options]),
            "DeviceController_disposeDeviceWithDeviceType_deviceName_action_options":
                (None, [text, text, CodeAction, void, options]),
            "DeviceController_getDeviceStatusWithDeviceType_deviceName":
                (ctypes.c_int64, [text, text]),
            "DeviceController_getDeviceWithDeviceType_deviceName": (void, [text, text]),
            "VessorQB2000_initWithType_name": (void, [text, text]),
            "SensingDevice_release": (None, [void]),
            "Device_status": (ctypes.c_int64, [void]),
            "Device_setStatus": (None, [void, ctypes.c_int64]),
            "Device_initializeWithAction_options": (None, [void, CodeTextAction, void, options]),
            "Device_startWithAction": (None, [void, CodeTextAction, void]),
            "Device_stopWithAction": (None, [void, CodeAction, void]),
            "Device_disposeWithAction": (None, [void, CodeAction, void]),
            "RunLoop_runForSeconds": (None, [ctypes.c_double]),
            "RunLoop_run": (None, []),
            "RunLoop_runOnce": (ctypes.c_int, []),
            "RunLoop_stop": (None, []),
            "RunLoop_useVirtualClock": (None, []),
            "RunLoop_useRealClock": (None, []),
            "AudioInput_useDefaultCaptureDevice": (None, []),
            "AudioInput_useCaptureDeviceWithName": (ctypes.c_int, [text]),
            "AudioInput_useRecordingWithPath": (ctypes.c_int, [text, ctypes.c_char_p, size]),
        }
        for name, (result, arguments) in entries.items():
            function = getattr(lib, name)
            function.restype = result
            function.argtypes = arguments
        self.lib = lib
        # The library calls these for as long as the device keeps them.
        self.kept = []

    def _keep(self, callback):
        self.kept.append(callback)
        return callback

    def code_text(self, calls, stop_at=None):
        """A callback that appends (code, text) and stops the run on stop_at."""

        def called(_context, code, text):
            calls.append((code, text.decode() if text is not None else None))
            if stop_at is not None and code == stop_at():
                self.lib.RunLoop_stop()

        return self._keep(CodeTextAction(called))

    def code(self, calls):
        return self._keep(CodeAction(lambda _context, code: calls.append(code)))

    def initialize(self, name, answers, statuses, device_type=TYPE):
        self.lib.DeviceController_initializeDeviceWithDeviceType_deviceName_action_notifyStatusAction_options(
            device_type, name, self.code_text(answers), None,
            self.code(statuses) if statuses is not None else StatusAction(), None, None)

    def start(self, name, calls, stop_at=None):
        self.lib.DeviceController_startSensingWithDeviceType_deviceName_action_options(
            TYPE, name, self.code_text(calls, stop_at), None, None)

    def stop(self, name, calls):
        self.lib.DeviceController_stopSensingWithDeviceType_deviceName_action_options(
            TYPE, name, self.code(calls), None, None)

    def dispose(self, name, calls):
        self.lib.DeviceController_disposeDeviceWithDeviceType_deviceName_action_options(
            TYPE, name, self.code(calls), None, None)

    def use_recording(self, path):
        """(1, "") when taken, or (0, the reason)."""
        reason = ctypes.create_string_buffer(256)
        taken = self.lib.AudioInput_useRecordingWithPath(path.encode(), reason, len(reason))
        return taken, reason.value.decode() if not taken else ""


def value_of(text):
    return json.loads(text)["value"]


def write_wav(path, rate, channels):
    """A tenth of a second of silence, as 16-bit PCM."""
    with wave.open(path, "wb") as sound:
        sound.setnchannels(channels)
        sound.setsampwidth(2)
        sound.setframerate(rate)
        sound.writeframes(b"\0\0" * channels * (rate // 10))
    return path


class SensingClientTest(unittest.TestCase):
    library = None
    tones = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="sensing-python-")
        # The tester's settings go to user defaults under the test's own folder.
        os.environ["XDG_DATA_HOME"] = cls.folder
        cls.sensing = Sensing(cls.library)
        cls.sensing.lib.RunLoop_useVirtualClock()
        # No test touches a real capture device.
        silence = write_wav(os.path.join(cls.folder, "silence.wav"), 8000, 1)
        assert cls.sensing.use_recording(silence) == (1, "")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def recording(self, name, keys):
        path = os.path.join(self.folder, name)
        subprocess.run([self.tones, keys, path], check=True)
        with wave.open(path) as sound:
            return path, sound.getnframes() / sound.getframerate()

    def test_a_recording_gives_the_events_of_its_measurement(self):
        sensing, lib = self.sensing, self.sensing.lib
        path, seconds = self.recording("measurement.wav", "ABCA0A1A5B")
        self.assertEqual(sensing.use_recording(path), (1, ""))

        answers, statuses, events = [], [], []
        sensing.initialize(b"python", answers, statuses)
        self.assertEqual(answers, [(0, '{ "type": "VessorQB2000", "name": "python" }')])
        stop_at = [22]
        sensing.start(b"python", events, stop_at=lambda: stop_at[0])
        self.assertEqual(events, [])
        self.assertEqual(lib.DeviceController_getDeviceStatusWithDeviceType_deviceName(TYPE, b"python"), 6)

        # A measurement under way refuses a new initialize of its tester.
        lib.RunLoop_runForSeconds(seconds + 3)
        # The other keys of that poll are handled too, but the reading is still to come.
        self.assertIn([code for code, _ in events], ([22], [22, 23], [22, 23, 24]))
        self.assertEqual(value_of(events[0][1]), "preparing before measurement start")
        device = lib.DeviceController_getDeviceWithDeviceType_deviceName(TYPE, b"python")
        refused = []
        lib.Device_initializeWithAction_options(device, sensing.code_text(refused), None, None)
        lib.SensingDevice_release(device)
        self.assertEqual([code for code, _ in refused], [17])
        self.assertEqual(value_of(refused[0][1]), "measurement is in progress")

        stop_at[0] = 4
        lib.RunLoop_runForSeconds(seconds + 3)
        self.assertEqual([code for code, _ in events], [22, 23, 24, 4])
        reading = json.loads(events[-1][1])
        self.assertEqual((reading["label"], reading["value"], reading["type"]),
                         ("BrAC", "0.15", "VessorQB2000"))

        stopped = []
        sensing.stop(b"python", stopped)
        sensing.dispose(b"python", stopped)
        self.assertEqual(stopped, [0, 0])
        self.assertEqual(statuses, [5, 6, 5, 1])

    def test_refusals_come_back_through_the_callbacks(self):
        sensing, lib = self.sensing, self.sensing.lib
        calls = []
        sensing.start(b"nobody", calls)
        self.assertEqual(calls[-1][0], 7)
        self.assertEqual(json.loads(json.loads(calls[-1][1])["body"]), {"value": "discoveryFailed"})
        codes = []
        sensing.stop(b"nobody", codes)
        sensing.dispose(b"nobody", codes)
        self.assertEqual(codes, [7, 7])
        answers = []
        sensing.initialize(b"", answers, None, device_type=b"Thermometer")
        self.assertEqual(answers, [(7, "")])
        sensing.start(TYPE, calls)
        self.assertEqual((calls[-1][0], value_of(calls[-1][1])), (9, "notReady"))

        answers, statuses = [], []
        sensing.initialize(b"ready", answers, statuses)
        sensing.stop(b"ready", codes)
        self.assertEqual(codes[-1], 14)
        sensing.start(b"ready", calls)
        sensing.start(b"ready", calls)
        self.assertEqual((calls[-1][0], value_of(calls[-1][1])), (12, "alreadyRunning"))
        sensing.dispose(b"ready", codes)
        sensing.dispose(b"ready", codes)
        self.assertEqual(codes[-2:], [0, 16])

        # Each status's refusals, on a tester reached directly.
        for status, start, start_value, stop, dispose in [
            (0, 10, "failedToStart", 13, 15),
            (1, 9, "notReady", 9, 16),
            (3, 9, "notReady", 9, 17),
        ]:
            with self.subTest(status=status):
                device = lib.VessorQB2000_initWithType_name(TYPE, b"direct")
                lib.Device_setStatus(device, status)
                calls, codes = [], []
                lib.Device_startWithAction(device, sensing.code_text(calls), None)
                lib.Device_stopWithAction(device, sensing.code(codes), None)
                lib.Device_disposeWithAction(device, sensing.code(codes), None)
                self.assertEqual((calls[0][0], value_of(calls[0][1])), (start, start_value))
                self.assertEqual(codes, [stop, dispose])
                self.assertEqual(lib.Device_status(device), status)
                lib.SensingDevice_release(device)

    def test_unfit_recordings_are_refused_with_the_reason(self):
        sensing = self.sensing
        text = os.path.join(self.folder, "notes.wav")
        with open(text, "w") as notes:
            notes.write("words, not sound\n")
        for path, reason in [
            (write_wav(os.path.join(self.folder, "cd.wav"), 44100, 1),
             "sample rate is 44100 Hz, expected 8000 Hz"),
            (write_wav(os.path.join(self.folder, "stereo.wav"), 8000, 2),
             "2 channels, expected mono"),
            (os.path.join(self.folder, "missing.wav"), "cannot open: No such file or directory"),
        ]:
            with self.subTest(path=path):
                self.assertEqual(sensing.use_recording(path), (0, reason))
        taken, reason = sensing.use_recording(text)
        self.assertEqual(taken, 0)
        self.assertTrue(reason.startswith("not an audio file"), reason)
        self.assertEqual(sensing.lib.AudioInput_useCaptureDeviceWithName(b""), 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--tones", required=True)
    arguments, rest = parser.parse_known_args()
    SensingClientTest.library = arguments.library
    SensingClientTest.tones = arguments.tones
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
