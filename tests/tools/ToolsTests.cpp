// The two tools as a person runs them: render tones into a recording, decode
// it (or a capture device fed by it), and read what they print and answer.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/audio/AudioTestFolder.h"

namespace fs = std::filesystem;

namespace {

// What one run of a tool left behind: status is the tool's exit code, or -1 when the shell did not
// exit normally. out and err are read back from files after the run, so they hold whole lines
// without their line endings.
struct ToolRun {
    int status = -1;
    std::vector<std::string> out;  // lines of standard output
    std::vector<std::string> err;  // lines of standard error
};

// Wraps text in single quotes for the shell and turns each quote inside into '\'' (close, escaped
// quote, reopen). Paths and keys with spaces or quotes then reach the tool as one argument; for
// example it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Reads a file line by line; a file that cannot be opened yields no lines, the same as an empty
// one.
std::vector<std::string> linesOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets its own AudioTestFolder. run() points XDG_DATA_HOME at its data subfolder, so all
// runs within one test share that folder. They also overwrite each other's out.txt and err.txt.
class ToolsTest : public ::testing::Test {
protected:
    // Runs a tool with its settings under the test folder, bounded in time.
    ToolRun run(const std::string& tool, const std::vector<std::string>& arguments,
                const std::string& environment = "") {
        // The environment text goes into the command unquoted, so callers quote any value
        // themselves, as the capture tests do for ALSA_CONFIG_PATH. timeout ends a tool that hangs
        // after 120 s and then exits with 124, which fails the status checks instead of stalling
        // the test.
        std::string command = "env XDG_DATA_HOME=" + quoted((folder.path() / "data").string()) +
                              " " + environment + " timeout 120 " + quoted(tool);
        for (const auto& argument : arguments) command += " " + quoted(argument);
        fs::path out = folder.path() / "out.txt";
        fs::path err = folder.path() / "err.txt";
        // Output goes to files rather than pipes; each run truncates them, so the lines read back
        // belong to this run only.
        command += " >" + quoted(out.string()) + " 2>" + quoted(err.string());
        int status = std::system(command.c_str());
        ToolRun result;
        // std::system returns a wait status; a shell ended by a signal gives -1, which no test
        // expects.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = linesOf(out);
        result.err = linesOf(err);
        return result;
    }

    ToolRun tones(const std::vector<std::string>& arguments) {
        return run(SENSING_TONES, arguments);
    }
    ToolRun decode(const std::vector<std::string>& arguments, const std::string& environment = "") {
        return run(SENSING_DECODE, arguments, environment);
    }

    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    // Reads a whole recording as interleaved 16-bit samples, frames times channels of them, and
    // fills info with its rate, channels and format. An unreadable file gives no samples and a
    // zeroed info.
    static std::vector<int16_t> readSamples(const std::string& path, SF_INFO& info) {
        info = {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) return {};
        std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
        sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
        return samples;
    }

    // Writes 1600 samples, each 1000, in the given rate, channel count and format. As mono 16-bit
    // WAV that is 3200 bytes of data after the header, the size cutAt relies on; for stereo the
    // 1600 samples make 800 frames. A failed ASSERT here returns only from this helper.
    static void writeRecording(const std::string& path, int rate, int channels, int format) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<int16_t> samples(1600, 1000);
        sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    }

    // The codes of the "start" lines, in order.
    static std::vector<int> startCodes(const ToolRun& run) {
        std::vector<int> codes;
        for (const auto& line : run.out) {
            // stoi reads the leading number and stops at the space, so "start 4 { ... }" gives 4;
            // lines such as "status 5" are passed over.
            if (line.rfind("start ", 0) == 0) codes.push_back(std::stoi(line.substr(6)));
        }
        return codes;
    }

    AudioTestFolder folder;
};

// The data event of the reading 0.15, whatever its timestamp ("yyyy-MM-ddTHH:mm:ss.SSS" and a
// zone).
bool isReadingOf015(const std::string& line) {
    // The line must be exactly head, a timestamp, then tail. The 23 in the size check is the
    // length of shape below, so stamp is long enough for every index the loop reads.
    const std::string head = "start 4 { \"timeDate\" : \"";
    const std::string tail =
        "\", \"action\" : \"data\", \"label\" : \"BrAC\", \"value\" : \"0.15\", \"type\" : "
        "\"VessorQB2000\" }";
    if (line.size() < head.size() + 23 + tail.size() || line.rfind(head, 0) != 0 ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    // Everything between head and tail: the 23-character timestamp followed by its zone, whose
    // form is not checked beyond having no quote.
    const std::string stamp = line.substr(head.size(), line.size() - head.size() - tail.size());
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddd";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(stamp[i]))
                            : stamp[i] != shape[i])
            return false;
    }
    // A quote anywhere in the stamp would end the JSON string early, so the whole stamp must be
    // free of one.
    return stamp.find('"') == std::string::npos;
}

}  // namespace

TEST_F(ToolsTest, DecodedRecordingsGiveTheEventsOfTheirMeasurement) {
    struct Case {
        std::string keys;
        std::vector<int> codes;
        std::string last;  // in the text of the last event
        std::vector<std::string> toneOptions = {};
    };
    // Each case renders its keys into m.wav, replacing the previous case's file. codes are the
    // numbers of the start lines in order, and last is text the final start line must contain.
    const std::vector<Case> cases = {
        {"ABCA0A1A5B", {22, 23, 24, 4}, "\"value\" : \"0.15\""},
        {"A B C A 9 A 9 A 9 B", {22, 23, 24, 26}, "\"value\" : \"measurement failed(er02)\""},
        {"A B A 9 A 9 A 9 B", {22, 23, 27}, "\"value\" : \"measurement timeout(er01)\""},
        // A recording that ends right after its last gap still gives its reading.
        {"ABCA0A1A5B", {22, 23, 24, 4}, "\"value\" : \"0.15\"", {"--trail", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<std::string> toneArguments = c.toneOptions;
        // Options come first; the keys and the output path are always the last two arguments.
        toneArguments.insert(toneArguments.end(), {c.keys, path("m.wav")});
        ASSERT_EQ(tones(toneArguments).status, 0);
        ToolRun session = decode({path("m.wav")});
        ASSERT_EQ(session.status, 0);
        EXPECT_TRUE(session.err.empty());
        // A session prints three header lines, one start line per code, then four closing lines,
        // and this bound keeps the slices below inside out. For the first case it asks for at
        // least 3 + 4 + 4 = 11 lines.
        ASSERT_GE(session.out.size(), 3u + c.codes.size() + 4u);
        EXPECT_EQ(session.out[0], "status 5");
        EXPECT_EQ(session.out[1], "initialize 0 { \"type\": \"VessorQB2000\", \"name\": \"\" }");
        EXPECT_EQ(session.out[2], "status 6");
        EXPECT_EQ(startCodes(session), c.codes);
        // Takes the start lines to be exactly those right after the header, so events[0] and
        // events[1] are the preparing and waiting ones.
        const std::vector<std::string> events(session.out.begin() + 3,
                                              session.out.begin() + 3 + long(c.codes.size()));
        EXPECT_NE(events[0].find("\"value\" : \"preparing before measurement start\""),
                  std::string::npos);
        EXPECT_NE(events[1].find("\"value\" : \"waiting for measurement start\""),
                  std::string::npos);
        EXPECT_NE(events.back().find(c.last), std::string::npos) << events.back();
        // Code 4 is the event that carries the reading, so only then is its whole line checked,
        // timestamp shape included.
        if (c.codes.back() == 4) {
            EXPECT_TRUE(isReadingOf015(events.back())) << events.back();
        }
        const std::vector<std::string> ending(session.out.end() - 4, session.out.end());
        EXPECT_EQ(ending,
                  (std::vector<std::string>{"status 5", "stop 0", "status 1", "dispose 0"}));

        ToolRun keys = decode({"--keys", path("m.wav")});
        EXPECT_EQ(keys.status, 0);
        std::string expected = c.keys;
        // The tones tool takes spaces between keys, but --keys prints what it heard as one word,
        // so "A B A 9 A 9 A 9 B" must come back as "ABA9A9A9B".
        std::erase(expected, ' ');
        EXPECT_EQ(keys.out, std::vector<std::string>{expected});
    }
}

// The same recording as the first case, decoded with --realtime; only the start codes are
// compared, not the event texts.
TEST_F(ToolsTest, RealtimeDecodingGivesTheSameEvents) {
    ASSERT_EQ(tones({"ABCA0A1A5B", path("m.wav")}).status, 0);
    ToolRun session = decode({"--realtime", path("m.wav")});
    ASSERT_EQ(session.status, 0);
    EXPECT_EQ(startCodes(session), (std::vector<int>{22, 23, 24, 4}));
}

TEST_F(ToolsTest, ACaptureDeviceFedByTheRecordingGivesTheReading) {
    // ALSA takes the tool's whole configuration from a generated file whose
    // device "recording" plays the rendered tones (raw samples) into capture.
    ASSERT_EQ(tones({"ABCA0A1A5B", path("m.wav")}).status, 0);
    SF_INFO info;
    auto samples = readSamples(path("m.wav"), info);
    ASSERT_FALSE(samples.empty());
    // Writes the samples as raw bytes, two per sample in the machine's own byte order, since the
    // configuration below names the format raw.
    std::ofstream(path("m.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    // ALSA_CONFIG_PATH replaces ALSA's configuration, so "recording" is defined only here.
    // Capturing from it reads m.raw, and what its file plugin copies out goes to /dev/null.
    std::ofstream(path("asoundrc")) << "pcm.recording {\n  type file\n  slave.pcm { type null }\n"
                                       "  file \"/dev/null\"\n  infile \""
                                    << path("m.raw") << "\"\n  format \"raw\"\n}\n";
    const std::string environment = "ALSA_CONFIG_PATH=" + quoted(path("asoundrc"));

    // The run must end by itself within the timeout and close its session, so the last line is
    // dispose 0.
    ToolRun session = decode({"--device", "recording"}, environment);
    ASSERT_EQ(session.status, 0) << (session.err.empty() ? "" : session.err[0]);
    EXPECT_EQ(startCodes(session), (std::vector<int>{22, 23, 24, 4}));
    ASSERT_GE(session.out.size(), 2u);
    EXPECT_EQ(session.out[session.out.size() - 1], "dispose 0");

    // A device the configuration lacks is refused with status 2 and one error line that names it.
    // Standard output stays empty, so no session was opened.
    ToolRun missing = decode({"--device", "nosuch"}, environment);
    EXPECT_EQ(missing.status, 2);
    ASSERT_EQ(missing.err.size(), 1u);
    EXPECT_NE(missing.err[0].find("nosuch"), std::string::npos) << missing.err[0];
    EXPECT_TRUE(missing.out.empty());
}

TEST_F(ToolsTest, ACaptureThatEndsByItselfEndsTheToolWithTheReason) {
    // The device "failing" captures for a while and then fails for good: ALSA's
    // file plugin copies what it captures to /dev/full, where writes fail.
    std::vector<int16_t> quiet(8000, 0);
    // 8000 zero samples, 16000 bytes, give the failing device something to capture before its copy
    // to /dev/full fails.
    std::ofstream(path("quiet.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(quiet.data()), std::streamsize(quiet.size() * 2));
    std::ofstream(path("asoundrc")) << "pcm.failing {\n  type file\n  slave.pcm { type null }\n"
                                       "  file \"/dev/full\"\n  infile \""
                                    << path("quiet.raw") << "\"\n  format \"raw\"\n}\n";
    const std::string environment = "ALSA_CONFIG_PATH=" + quoted(path("asoundrc"));
    const std::string reason =
        "sensing-decode: the capture ended: capture device failing: capture failed: "
        "Input/output error";

    // Both the full session and --keys must stop with status 1 and the one reason line. Only the
    // session mode has a session to close, hence the dispose 0 check for it alone.
    for (bool keysOnly : {false, true}) {
        SCOPED_TRACE(keysOnly ? "--keys" : "session");
        ToolRun run = keysOnly ? decode({"--keys", "--device", "failing"}, environment)
                               : decode({"--device", "failing"}, environment);
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.err.size(), 1u);
        // rfind(text, 0) == 0 is a starts-with test, so the line may carry more after the reason.
        EXPECT_EQ(run.err[0].rfind(reason, 0), 0u) << run.err[0];
        ASSERT_FALSE(run.out.empty());
        // The session is closed as usual before the tool ends.
        if (!keysOnly) {
            EXPECT_EQ(run.out.back(), "dispose 0");
        }
    }
}

TEST_F(ToolsTest, UnfitRecordingsGetOneLineNamingTheFileAndTheProblem) {
    struct Case {
        std::string name;  // under the test folder, or an absolute path
        std::function<void(const std::string&)> make;
        std::string problem;
    };
    auto recording = [](int rate, int channels, int format) {
        return [=](const std::string& path) { writeRecording(path, rate, channels, format); };
    };
    // A fit recording (a 44-byte header, then 3200 bytes of samples) cut to the size given.
    auto cutAt = [](uintmax_t size) {
        return [=](const std::string& path) {
            writeRecording(path, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            fs::resize_file(path, size);
        };
    };
    const std::string insideHeader = "truncated: the file ends inside the WAV header";
    // cutAt(1001) leaves 1001 - 44 = 957 of the 3200 declared data bytes. Cuts at 41 to 43 end
    // within the last four header bytes, which in a 44-byte WAV header hold the data chunk's size.
    // A cut at 30 ends inside the format chunk.
    const std::vector<Case> cases = {
        {"cd.wav", recording(44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
         "sample rate is 44100 Hz, expected 8000 Hz"},
        {"stereo.wav", recording(8000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16),
         "2 channels, expected mono"},
        {"8bit.wav", recording(8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8),
         "samples are 8-bit PCM, expected 16-bit PCM"},
        {"float.wav", recording(8000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT),
         "samples are 32-bit float, expected 16-bit PCM"},
        // Other containers cannot be checked for a cut-off end: only WAV is taken.
        {"tones.aiff", recording(8000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16),
         "not a WAV recording (AIFF)"},
        {"cut.wav", cutAt(1001), "truncated: the data chunk declares 3200 bytes, 957 are present"},
        {"cut-in-data-size-41.wav", cutAt(41), insideHeader},
        {"cut-in-data-size-42.wav", cutAt(42), insideHeader},
        {"cut-in-data-size-43.wav", cutAt(43), insideHeader},
        {"cut-in-format.wav", cutAt(30), "truncated or damaged WAV header"},
        {"notes.wav", [](const std::string& path) { std::ofstream(path) << "words, not sound\n"; },
         "not an audio file"},
        {"empty.wav", [](const std::string& path) { std::ofstream{path}; }, "not an audio file"},
        {"missing.wav", [](const std::string&) {}, "cannot open: No such file or directory"},
        {"folder.wav", [](const std::string& path) { fs::create_directory(path); },
         "not a regular file"},
        {"fifo.wav", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"/dev/zero", [](const std::string&) {}, "not a regular file"},
    };
    for (const Case& c : cases) {
        // /dev/zero is used as it is, and every other name is placed in the test folder.
        // missing.wav's make creates nothing, so the decoder meets a path that does not exist.
        std::string file = c.name.front() == '/' ? c.name : path(c.name);
        c.make(file);
        // Both modes must refuse each file alike: status 2, no standard output, and one line
        // starting with the tool's name, the path and the problem.
        for (bool keysOnly : {false, true}) {
            SCOPED_TRACE(c.name + (keysOnly ? " --keys" : ""));
            ToolRun result = keysOnly ? decode({"--keys", file}) : decode({file});
            EXPECT_EQ(result.status, 2);
            EXPECT_TRUE(result.out.empty());
            ASSERT_EQ(result.err.size(), 1u);
            EXPECT_EQ(result.err[0].rfind("sensing-decode: " + file + ": " + c.problem, 0), 0u)
                << result.err[0];
        }
    }
}

TEST_F(ToolsTest, WrongUseOfEitherToolIsAOneLineErrorWithStatus2) {
    struct Case {
        bool decoder;
        std::vector<std::string> arguments;
        std::string problem;
    };
    // decoder false picks the tones tool. Refusals aimed at an unwritable output (a missing
    // folder, a folder itself, /dev/full) must be reported with the path.
    const std::vector<Case> cases = {
        {false, {"AXB", path("x.wav")}, "not a keypad key: 'X'"},
        {false, {"--tone", "0", "AB", path("x.wav")}, "invalid value for --tone: 0"},
        {false, {"--snr", "loud", "AB", path("x.wav")}, "invalid value for --snr: loud"},
        {false, {"AB"}, "KEYS and OUT.wav are needed"},
        {false, {"--tone"}, "--tone needs a value"},
        {false, {"AB", ""}, "OUT.wav is an empty name"},
        {false,
         {"AB", path("no/such/folder/x.wav")},
         path("no/such/folder/x.wav") + ": cannot write"},
        {false, {"AB", folder.path().string()}, folder.path().string() + ": cannot write"},
        {false, {"AB", "/dev/full"}, "/dev/full: cannot write"},
        {true, {"--bogus", path("x.wav")}, "unknown option --bogus"},
        {true, {path("x.wav"), path("y.wav")}, "one recording at a time"},
        {true, {"--device", "default", path("x.wav")}, "a recording or a capture device, not both"},
        {true, {"--realtime"}, "--realtime paces a recording"},
        {true, {"--device"}, "--device needs a device name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        ToolRun result = c.decoder ? decode(c.arguments) : tones(c.arguments);
        EXPECT_EQ(result.status, 2);
        ASSERT_EQ(result.err.size(), 1u);
        std::string prefix = c.decoder ? "sensing-decode: " : "sensing-tones: ";
        EXPECT_EQ(result.err[0].rfind(prefix + c.problem, 0), 0u) << result.err[0];
        // Checked after every case, so no refused run of either tool may leave x.wav behind, even
        // a partly written one.
        EXPECT_FALSE(fs::exists(path("x.wav")));
    }
}

TEST_F(ToolsTest, ToneOptionsOutsideTheirRangeAreRefusedNeverRendered) {
    struct Case {
        std::vector<std::string> options;
        std::string problem;
    };
    const std::vector<Case> cases = {
        // Lengths that would take more memory than there is, or lengths too short for a sample.
        {{"--tone", "1e308"}, "invalid value for --tone: 1e308 (milliseconds from 1 to 600000)"},
        {{"--tone", "1e12"}, "invalid value for --tone: 1e12 ("},
        {{"--tone", "0.01"}, "invalid value for --tone: 0.01 ("},
        {{"--gap", "1e300"}, "invalid value for --gap: 1e300 (milliseconds from 0 to 600000)"},
        {{"--lead", "1e15"}, "invalid value for --lead: 1e15 ("},
        {{"--trail", "1e10"}, "invalid value for --trail: 1e10 ("},
        {{"--trail", "-1"}, "invalid value for --trail: -1 ("},
        // Levels whose arithmetic overflows into infinities and NaN samples.
        {{"--level", "1e308"}, "invalid value for --level: 1e308 (dB from -120 to 20)"},
        {{"--level", "-1e308"}, "invalid value for --level: -1e308 ("},
        {{"--twist", "400"}, "invalid value for --twist: 400 (dB from -40 to 40)"},
        {{"--snr", "-1e308"}, "invalid value for --snr: -1e308 (dB from -60 to 120)"},
        {{"--offset", "1e308"}, "invalid value for --offset: 1e308 (percent from -50 to 50)"},
        // Texts that are not a plain decimal number.
        {{"--tone", "nan"}, "invalid value for --tone: nan ("},
        {{"--level", "inf"}, "invalid value for --level: inf ("},
        {{"--tone", "0x10"}, "invalid value for --tone: 0x10 ("},
        {{"--tone", " 5"}, "invalid value for --tone:  5 ("},
        {{"--tone", ""}, "invalid value for --tone:  ("},
        {{"--seed", "1e30"}, "invalid value for --seed: 1e30"},
        // Each length fits, the whole would not.
        {{"--tone", "600000", "--gap", "600000"},
         "the recording would last 4800.4 s, longer than 3600 s"},
    };
    // Each case's options come before the keys ABCD and x.wav. In the last case, 4 keys of 600 s
    // tone and 600 s gap alone make 4 × 1200 = 4800 s.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"ABCD", path("x.wav")});
        ToolRun result = tones(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.out.empty());
        ASSERT_EQ(result.err.size(), 1u);
        EXPECT_EQ(result.err[0].rfind("sensing-tones: " + c.problem, 0), 0u) << result.err[0];
        EXPECT_FALSE(fs::exists(path("x.wav")));
    }
    // The bounds themselves are taken.
    ASSERT_EQ(tones({"--tone", "1", "--gap", "0", "--lead", "0", "--trail", "0", "--level", "20",
                     "--twist", "-40", "--snr", "-60", "--offset", "-50", "1", path("x.wav")})
                  .status,
              0);
    SF_INFO info;
    // The bounds run renders one key of 1 ms at 8000 samples per second with no gap, lead or
    // trail, which is 8 samples.
    EXPECT_EQ(readSamples(path("x.wav"), info).size(), 8u);
}

TEST_F(ToolsTest, TonesFollowTheirOptions) {
    SF_INFO info;
    ASSERT_EQ(tones({"--tone", "50", "--gap", "70", "--lead", "10", "--trail", "30", "--level",
                     "-20", "1#", path("a.wav")})
                  .status,
              0);
    // info is shared by every read in this test and always describes the file read last.
    auto plain = readSamples(path("a.wav"), info);
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 10 ms lead, two keys of 50 + 70 ms, 30 ms trail.
    ASSERT_EQ(plain.size(), 80u + 2 * (400 + 560) + 240);
    // Largest absolute sample in [from, to). Samples 80 to 480 are the first key's 400 tone
    // samples, right after the 80-sample lead.
    auto peak = [](const std::vector<int16_t>& samples, size_t from, size_t to) {
        int value = 0;
        for (size_t i = from; i < to; ++i) value = std::max(value, std::abs(int(samples[i])));
        return value;
    };
    EXPECT_EQ(peak(plain, 0, 80), 0);  // no noise unless asked
    // Two tones at -20 dBFS each peak below twice a tenth of full scale.
    EXPECT_LE(peak(plain, 80, 480), 6554);
    // At -20 dBFS each tone peaks near a tenth of 32767, so the pair adds to at most about 6553. A
    // peak above 5000 means both tones are there, not just one.
    EXPECT_GT(peak(plain, 80, 480), 5000);

    // A twist of +6 dB doubles the column tone.
    ASSERT_EQ(tones({"--tone", "50", "--gap", "70", "--lead", "10", "--trail", "30", "--level",
                     "-20", "--twist", "6", "1#", path("b.wav")})
                  .status,
              0);
    auto twisted = readSamples(path("b.wav"), info);
    // Above 8500, which the plain pair's 6554 could not reach, so the twist has raised one tone.
    EXPECT_GT(peak(twisted, 80, 480), 8500);

    // Noise is there with an SNR, from its seed.
    for (auto [name, seed] :
         {std::pair{"n1.wav", "5"}, std::pair{"n2.wav", "5"}, std::pair{"n3.wav", "6"}}) {
        // n1 and n2 share seed 5 and n3 uses 6. Only a 10 ms lead is set, so the first 80 samples
        // hold noise alone.
        ASSERT_EQ(tones({"--snr", "20", "--seed", seed, "--lead", "10", "1", path(name)}).status,
                  0);
    }
    auto first = readSamples(path("n1.wav"), info);
    EXPECT_GT(peak(first, 0, 80), 0);
    // Equal seeds must give identical files, sample for sample, and a different seed a different
    // file.
    EXPECT_EQ(first, readSamples(path("n2.wav"), info));
    EXPECT_NE(first, readSamples(path("n3.wav"), info));

    // Detuned tones differ from the plain ones.
    ASSERT_EQ(tones({"--tone", "50", "--gap", "70", "--lead", "10", "--trail", "30", "--level",
                     "-20", "--offset", "2", "1#", path("c.wav")})
                  .status,
              0);
    auto detuned = readSamples(path("c.wav"), info);
    // Detuning changes the samples but not the length, since the same timing options give the same
    // number of samples.
    ASSERT_EQ(detuned.size(), plain.size());
    EXPECT_NE(detuned, plain);
}
