/*
 * Builds small media sources for tool tests by running ffmpeg, spumux, dvdauthor and mkvmerge, and
 * reads results back through ffprobe, mplayer, gst-discoverer and raw byte scans. Each maker
 * writes its helper files (chapters, subtitles, pictures, XML) into the given folder beside the
 * source, then runs its commands through Make, which throws on a nonzero exit. Several makers pair
 * with a *Tracks function returning the SourceTrack list they used, so a test can hand that same
 * list to ExpectAudioTracks. ReadKept parses ffprobe's sectioned text into a KeptReadback, and
 * ToneOf tells apart audio tracks by the sine tone each carries.
 */
#include "tests/tools/SourceKeepingSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/tools/ColourSupport.h"
#include "tests/tools/ToolTestSupport.h"

namespace tooltest {

namespace fs = std::filesystem;

namespace {

// Runs one external command; on a nonzero exit it throws, naming the program (argv[0]) and
// carrying its captured output, so a broken tool shows up as a test error rather than a missing
// file later.
void Make(const std::vector<std::string>& argv) {
    const RunResult result = Run(argv);
    if (result.exitCode != 0) {
        throw std::runtime_error("cannot make a source with " + argv[0] + ":\n" + result.output);
    }
}

void Write(const std::string& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed before this returns and the
    // next command can read it.
    std::ofstream(path, std::ios::binary) << text;
}

// Three chapters in a millisecond timebase, so START=500 means 0.5 s: 0–0.5 s, 0.5–1.2 s and
// 1.2–2.0 s, covering the two-second sources.
const char* kChapters =
    ";FFMETADATA1\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Intro\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1200\ntitle=Middle\n"
    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1200\nEND=2000\ntitle=End\n";

const std::string kPicture = "testsrc2=size=160x120:rate=25:duration=2";
const std::string kSound = "sine=frequency=440:sample_rate=44100:duration=2";
// Prefix for most ffmpeg runs: no reading of stdin, only errors printed, and existing outputs
// overwritten.
const std::vector<std::string> kFfmpeg = {"ffmpeg",    "-nostdin", "-hide_banner",
                                          "-loglevel", "error",    "-y"};

std::string Lower(std::string text) {
    // Each char goes through unsigned char first, since std::tolower needs a value representable
    // as unsigned char for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// ffprobe's default output cut into its sections: [STREAM], [CHAPTER], [FORMAT].
std::vector<std::pair<std::string, std::map<std::string, std::string>>> Sections(
    const std::string& text) {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sections;
    std::istringstream lines(text);
    std::string line;
    bool open = false;
    while (std::getline(lines, line)) {
        // A header needs more than two characters, so "[]" is not one; "[/STREAM]" closes a
        // section and lines after it are ignored until the next opening header.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            open = line[1] != '/';
            if (open) {
                // The brackets are stripped: "[STREAM]" becomes "STREAM". sections.back() below is
                // valid because open only becomes true right after this push.
                sections.push_back({line.substr(1, line.size() - 2), {}});
            }
        } else if (open) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) {
                // emplace keeps the first value when a key repeats within one section; lines
                // without '=' are skipped. For "[STREAM]", "codec_type=audio", "[/STREAM]" the
                // result is {"STREAM", {codec_type: audio}}.
                sections.back().second.emplace(line.substr(0, eq), line.substr(eq + 1));
            }
        }
    }
    return sections;
}

}  // namespace

std::string MakePhoneMov(const std::string& folder, bool badDate, PhonePicture picture) {
    // The bad-date variant gets a name with a space, so callers can hold both sources in one
    // folder.
    const std::string path = folder + (badDate ? "/bad date.mov" : "/phone.mov");
    const std::string chapters = folder + "/phone-chapters.txt";
    Write(chapters, kChapters);
    std::vector<std::string> argv = kFfmpeg;
    // Inputs: 0 is a 30 fps picture, 1 the tone, 2 the chapter file; only picture and tone are
    // mapped as streams, and chapters come from input 2.
    argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=2", "-f",
                             "lavfi", "-i", kSound, "-f", "ffmetadata", "-i", chapters, "-map", "0",
                             "-map", "1", "-map_chapters", "2"});
    const std::vector<std::string> video =
        picture == PhonePicture::Hlg
            ? HlgVideoOptions()
            : std::vector<std::string>{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    argv.insert(argv.end(), video.begin(), video.end());
    argv.insert(argv.end(), {"-c:a", "aac", "-metadata:s:a:0", "language=fra", "-metadata:s:v:0",
                             "language=eng", "-metadata", "title=Summer film", "-metadata",
                             "com.apple.quicktime.location.ISO6709=+46.2044+006.1432+375.000/",
                             "-metadata", "location=+46.2044+006.1432+375.000/", "-metadata",
                             "com.apple.quicktime.make=Apple", "-metadata",
                             "com.apple.quicktime.model=iPhone 15"});
    // The bad variant carries only an unparseable QuickTime creation date and no creation_time;
    // the good one has both, the same instant in UTC and in a +02:00 offset.
    if (badDate) {
        argv.insert(argv.end(), {"-metadata", "com.apple.quicktime.creationdate=sometime in July"});
    } else {
        argv.insert(argv.end(), {"-metadata", "creation_time=2025-07-14T16:42:10Z", "-metadata",
                                 "com.apple.quicktime.creationdate=2025-07-14T18:42:10+0200"});
    }
    // use_metadata_tags makes the mov muxer write the arbitrary keys above as metadata tags, which
    // it would otherwise drop.
    argv.insert(argv.end(), {"-movflags", "use_metadata_tags", "-f", "mov", path});
    Make(argv);
    // Writing the file left its modification time at "now"; resetting it gives tests a known value
    // to compare with FileTime.
    SetFileTime(path, kSourceFileTime);
    return path;
}

std::string MakeSubtitledMkv(const std::string& folder, bool unreadable) {
    const std::string base = folder + "/subtitled";
    Write(base + "-chapters.txt", std::string(kChapters) + "");
    Write(base + ".srt",
          "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:01,800\nWorld\n");
    // The ASS track is the same two cues as the SRT, converted by ffmpeg from the file extension.
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", base + ".srt", base + ".ass"});
    // A VobSub picture: one white bar, put into a DVD stream by spumux.
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
          "color=c=white:s=64x16", "-frames:v", "1", "-pix_fmt", "rgba", base + "-bar.png"});
    Write(base + "-spu.xml",
          "<subpictures><stream><spu start=\"00:00:00.20\" end=\"00:00:01.00\" image=\"" + base +
              "-bar.png\" xoffset=\"10\" yoffset=\"10\"/></stream></subpictures>\n");
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
          "testsrc2=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=sample_rate=48000:duration=2", "-target", "pal-dvd", base + "-dvd.mpg"});
    // sh gets "spumux" as $0 and the three paths as $1–$3, so paths with spaces survive; spumux
    // muxes the bar as subpicture stream 0 into a copy of the DVD stream, and its stderr is thrown
    // away.
    Make({"sh", "-c", "spumux -s 0 \"$1\" < \"$2\" > \"$3\" 2>/dev/null", "spumux",
          base + "-spu.xml", base + "-dvd.mpg", base + "-vobsub.mpg"});
    const std::string path = unreadable ? base + " unreadable.mkv" : base + ".mkv";
    // The unreadable variant first writes a base file, because the USF track is added afterwards
    // by mkvmerge into the final path.
    const std::string made = unreadable ? base + "-usf-base.mkv" : path;
    std::vector<std::string> argv = kFfmpeg;
    // Inputs: 0 picture, 1 tone, 2 SRT, 3 ASS, 4 the DVD stream (only its subtitle stream is
    // mapped, via 4:s), 5 chapters. Output subtitle order is SRT (eng, default), ASS (fre, titled,
    // forced), VobSub (ger). passthrough keeps the Matroska default flags as the dispositions set
    // them.
    argv.insert(argv.end(), {"-f",
                             "lavfi",
                             "-i",
                             kPicture,
                             "-f",
                             "lavfi",
                             "-i",
                             kSound,
                             "-i",
                             base + ".srt",
                             "-i",
                             base + ".ass",
                             "-i",
                             base + "-vobsub.mpg",
                             "-f",
                             "ffmetadata",
                             "-i",
                             base + "-chapters.txt",
                             "-map",
                             "0",
                             "-map",
                             "1",
                             "-map",
                             "2",
                             "-map",
                             "3",
                             "-map",
                             "4:s",
                             "-map_chapters",
                             "5",
                             "-c:v",
                             "libx264",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "libvorbis",
                             "-c:s",
                             "copy",
                             "-metadata:s:a:0",
                             "language=fra",
                             "-metadata:s:s:0",
                             "language=eng",
                             "-metadata:s:s:1",
                             "language=fre",
                             "-metadata:s:s:1",
                             "title=Français",
                             "-disposition:s:0",
                             "default",
                             "-disposition:s:1",
                             "forced",
                             "-metadata:s:s:2",
                             "language=ger",
                             "-attach",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "-metadata:s:t",
                             "mimetype=font/ttf",
                             "-metadata",
                             "title=Summer film",
                             "-metadata",
                             "creation_time=2019-05-03T10:20:30Z",
                             "-default_mode",
                             "passthrough",
                             made});
    Make(argv);
    if (unreadable) {
        Write(base + ".usf",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<USFSubtitles version=\"1.0\">\n"
              "<metadata><title>x</title><language code=\"eng\">English</language></metadata>\n"
              "<subtitles><language code=\"eng\"/>\n"
              "<subtitle start=\"00:00:00.200\" stop=\"00:00:01.000\"><text>Hello</text>"
              "</subtitle>\n</subtitles>\n</USFSubtitles>\n");
        // mkvmerge copies every track of the base file and adds the USF file as a further subtitle
        // track.
        Make({"mkvmerge", "-q", "-o", path, made, base + ".usf"});
    }
    SetFileTime(path, kSourceFileTime);
    return path;
}

std::string MakeSrtMkv(const std::string& path, const std::string& srtText,
                       const std::string& chaptersText, double soundDelay, int seconds) {
    const std::string srt = path + ".srt";
    Write(srt, srtText);
    std::vector<std::string> argv = kFfmpeg;
    // Input 0 is the picture; -itsoffset applies to the next input only, the tone.
    argv.insert(argv.end(), {"-f", "lavfi", "-i",
                             "testsrc2=size=160x120:rate=25:duration=" + std::to_string(seconds)});
    if (soundDelay > 0) {
        argv.insert(argv.end(), {"-itsoffset", std::to_string(soundDelay)});
    }
    // The tone is shortened by the delay so it still ends with the picture: seconds 4 and delay
    // 1.5 give a 2.5 s tone starting at 1.5 s. With no delay the tone lasts the full length.
    argv.insert(
        argv.end(),
        {"-f", "lavfi", "-i",
         "sine=sample_rate=44100:duration=" + std::to_string(seconds - soundDelay), "-i", srt});
    // Chapters become input 3 only when text is given; with an empty text no chapter input or
    // chapter mapping is added. Unlike some makers, the file time is left as written.
    if (!chaptersText.empty()) {
        Write(path + "-chapters.txt", chaptersText);
        argv.insert(argv.end(),
                    {"-f", "ffmetadata", "-i", path + "-chapters.txt", "-map_chapters", "3"});
    }
    argv.insert(argv.end(), {"-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-pix_fmt",
                             "yuv420p", "-c:a", "libvorbis", "-c:s", "copy", path});
    Make(argv);
    return path;
}

std::string MakeChapterDvd(const std::string& folder) {
    const std::string mpg = folder + "/dvd-title.mpg";
    Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
          "testsrc2=size=720x576:rate=25:duration=3", "-f", "lavfi", "-i",
          "sine=sample_rate=48000:duration=3", "-target", "pal-dvd", "-aspect", "4:3", mpg});
    const std::string dvd = folder + "/CHAPTER DVD";
    // First pass adds one title with chapter marks at 0, 1 and 2 seconds; it must come before the
    // -T pass, which writes the table of contents over the titles already authored.
    Make({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd, "-t", "-c", "0,1,2", mpg});
    Make({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd, "-T"});
    // Only the first title VOB gets the known modification time.
    SetFileTime(dvd + "/VIDEO_TS/VTS_01_1.VOB", kSourceFileTime);
    return dvd;
}

namespace {

// "sine" with the tone, in the channel layout asked for (the tone in every front channel).
std::string Tone(int hz, const std::string& layout, double seconds, int rate = 44100) {
    std::string sine = "sine=frequency=" + std::to_string(hz) +
                       ":sample_rate=" + std::to_string(rate) +
                       ":duration=" + std::to_string(seconds);
    if (layout == "5.1") {
        // The tone goes to the three front channels while LFE and the back pair are silenced;
        // "stereo" copies it to both sides, and any other layout, such as "mono", leaves the
        // one-channel sine.
        return sine + ",pan=5.1|FL=c0|FR=c0|FC=c0|LFE=0*c0|BL=0*c0|BR=0*c0";
    }
    return layout == "stereo" ? sine + ",pan=stereo|FL=c0|FR=c0" : sine;
}

// The ffmpeg options giving audio stream i its language, title and flags.
std::vector<std::string> TrackOptions(const std::vector<SourceTrack>& tracks) {
    std::vector<std::string> options;
    for (size_t i = 0; i < tracks.size(); ++i) {
        // "s:a:i" counts audio streams only, so the video stream does not shift the index.
        const std::string stream = "s:a:" + std::to_string(i);
        options.insert(options.end(), {"-metadata:" + stream, "language=" + tracks[i].language});
        if (!tracks[i].title.empty()) {
            options.insert(options.end(), {"-metadata:" + stream, "title=" + tracks[i].title});
        }
        // "0" clears every disposition flag; a track both default and forced gets
        // "default+forced". For {2500, eng, Commentary, false, true} this yields language=eng,
        // title=Commentary and "forced" on audio stream 2.
        std::string disposition = tracks[i].isDefault ? "default" : "0";
        if (tracks[i].forced) {
            disposition = tracks[i].isDefault ? "default+forced" : "forced";
        }
        options.insert(options.end(), {"-disposition:a:" + std::to_string(i), disposition});
    }
    return options;
}

}  // namespace

std::vector<SourceTrack> ThreeTrackMkvTracks() {
    // Three tracks with distinct tones, 500, 1200 and 2500 Hz, so ToneOf can tell which source
    // track landed where.
    return {{500, "eng", "", false, false},
            {1200, "fre", "", true, false},
            {2500, "eng", "Commentary", false, true}};
}

std::string MakeThreeTrackMkv(const std::string& folder) {
    const std::string path = folder + "/three tracks.mkv";
    const std::vector<SourceTrack> tracks = ThreeTrackMkvTracks();
    std::vector<std::string> argv = kFfmpeg;
    // Audio stream 0 is a 5.1 AC-3 track, 1 stereo AAC, 2 mono AAC; each -c:a:N sets the codec of
    // one output audio stream.
    argv.insert(argv.end(), {"-f",       "lavfi",   "-i",     kPicture,
                             "-f",       "lavfi",   "-i",     Tone(tracks[0].tone, "5.1", 2),
                             "-f",       "lavfi",   "-i",     Tone(tracks[1].tone, "stereo", 2),
                             "-f",       "lavfi",   "-i",     Tone(tracks[2].tone, "mono", 2),
                             "-map",     "0",       "-map",   "1",
                             "-map",     "2",       "-map",   "3",
                             "-pix_fmt", "yuv420p", "-c:v",   "libx264",
                             "-c:a:0",   "ac3",     "-c:a:1", "aac",
                             "-c:a:2",   "aac"});
    const std::vector<std::string> options = TrackOptions(tracks);
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    Make(argv);
    return path;
}

std::vector<SourceTrack> TwoTrackMp4Tracks() {
    // Both tracks are stereo AAC; only the tones and languages tell them apart.
    return {{700, "eng", "", true, false}, {1700, "spa", "", false, false}};
}

std::string MakeTwoTrackMp4(const std::string& folder) {
    const std::string path = folder + "/two tracks.mp4";
    const std::vector<SourceTrack> tracks = TwoTrackMp4Tracks();
    std::vector<std::string> argv = kFfmpeg;
    argv.insert(argv.end(), {"-f",   "lavfi",   "-i",       kPicture,
                             "-f",   "lavfi",   "-i",       Tone(tracks[0].tone, "stereo", 2),
                             "-f",   "lavfi",   "-i",       Tone(tracks[1].tone, "stereo", 2),
                             "-map", "0",       "-map",     "1",
                             "-map", "2",       "-pix_fmt", "yuv420p",
                             "-c:v", "libx264", "-c:a",     "aac"});
    const std::vector<std::string> options = TrackOptions(tracks);
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    Make(argv);
    return path;
}

std::vector<SourceTrack> TwoLanguageDvdTracks() {
    return {{500, "eng", "", true, false}, {1200, "fre", "", false, false}};
}

std::string MakeTwoLanguageDvd(const std::string& folder) {
    const std::vector<SourceTrack> tracks = TwoLanguageDvdTracks();
    const std::string mpg = folder + "/languages.mpg";
    // DVD audio must be 48 kHz, hence the rate passed to Tone; both tones become AC-3 at 192 kb/s
    // in one program stream.
    Make({"ffmpeg",
          "-nostdin",
          "-loglevel",
          "error",
          "-y",
          "-f",
          "lavfi",
          "-i",
          "testsrc2=size=720x576:rate=25:duration=3",
          "-f",
          "lavfi",
          "-i",
          Tone(tracks[0].tone, "stereo", 3, 48000),
          "-f",
          "lavfi",
          "-i",
          Tone(tracks[1].tone, "stereo", 3, 48000),
          "-map",
          "0",
          "-map",
          "1",
          "-map",
          "2",
          "-target",
          "pal-dvd",
          "-aspect",
          "4:3",
          "-c:a",
          "ac3",
          "-b:a",
          "192k",
          mpg});
    // Two subpicture streams: a box each, shown from 0.5 s to 2.5 s.
    std::string with = mpg;
    // Each pass muxes one more subpicture stream into the output of the pass before, so after the
    // loop `with` names the file holding both. Stream 0's box sits at x=100, stream 1's at x=400.
    for (int stream = 0; stream < 2; ++stream) {
        const std::string png = folder + "/subpicture" + std::to_string(stream) + ".png";
        Make({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "color=c=black@0.0:s=720x576,format=rgba,drawbox=x=" +
                  std::to_string(100 + 300 * stream) + ":y=450:w=250:h=60:color=white:t=fill",
              "-frames", "1", png});
        const std::string xml = folder + "/subpicture" + std::to_string(stream) + ".xml";
        Write(xml, "<subpictures><stream><spu start=\"00:00:00.50\" end=\"00:00:02.50\" image=\"" +
                       png + "\"/></stream></subpictures>\n");
        const std::string out = folder + "/languages" + std::to_string(stream) + ".mpg";
        // Here the XML is $0, the input $1 and the output $2.
        Make({"sh", "-c", "spumux -s " + std::to_string(stream) + " \"$0\" < \"$1\" > \"$2\"", xml,
              with, out});
        with = out;
    }
    const std::string authoring = folder + "/languages.xml";
    // The authoring file declares the audio languages en and fr and the subpicture languages en
    // and de; dvdauthor takes stream languages from here.
    Write(authoring,
          "<dvdauthor><vmgm/><titleset><titles><audio lang=\"en\"/><audio lang=\"fr\"/>"
          "<subpicture lang=\"en\"/><subpicture lang=\"de\"/><pgc><vob file=\"" +
              with + "\"/></pgc></titles></titleset></dvdauthor>\n");
    const std::string dvd = folder + "/LANGUAGES DVD";
    Make({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dvd, "-x", authoring});
    return dvd;
}

std::string MakeUnreadableTrackMkv(const std::string& folder) {
    const std::string path = folder + "/unreadable track.mkv";
    const std::vector<SourceTrack> tracks = {{500, "eng", "", true, false},
                                             {1200, "ger", "", false, false},
                                             {2500, "fre", "", false, false}};
    std::vector<std::string> argv = kFfmpeg;
    // The later -c:a:2 overrides -c:a for the third audio stream only, making it FLAC while the
    // other two stay Vorbis.
    argv.insert(argv.end(), {"-f",       "lavfi",     "-i",     kPicture,
                             "-f",       "lavfi",     "-i",     Tone(500, "mono", 2),
                             "-f",       "lavfi",     "-i",     Tone(1200, "mono", 2),
                             "-f",       "lavfi",     "-i",     Tone(2500, "mono", 2),
                             "-map",     "0",         "-map",   "1",
                             "-map",     "2",         "-map",   "3",
                             "-pix_fmt", "yuv420p",   "-c:v",   "libx264",
                             "-c:a",     "libvorbis", "-c:a:2", "flac"});
    const std::vector<std::string> options = TrackOptions(tracks);
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    Make(argv);
    // The FLAC track's codec id becomes one of the same length that no demuxer knows.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first "A_FLAC" in the bytes is taken as the codec id. The replacement has the same six
    // bytes, so no element size in the file changes.
    const size_t at = bytes.find("A_FLAC");
    if (at == std::string::npos) {
        // Without the id the patch could not happen, so the test would silently use a readable
        // file.
        throw std::runtime_error("no FLAC track in " + path);
    }
    bytes.replace(at, 6, "A_QUUX");
    Write(path, bytes);
    return path;
}

int ToneOf(const std::string& path, int stream, const std::vector<int>& tones) {
    const DecodedAudio audio = DecodeAudio(path, 16000, 1, stream);
    int loudest = 0;
    double level = -1e9;
    for (int tone : tones) {
        // Compares the level in a 120 Hz band around each candidate tone; for 500 Hz that is
        // 440–560 Hz. On equal levels the earlier tone wins.
        const double band = BandLevel(audio, tone - 60, tone + 60);
        if (band > level) {
            level = band;
            loudest = tone;
        }
    }
    // No decoded samples gives 0, as does an empty tone list.
    return audio.samples.empty() ? 0 : loudest;
}

// What a merged output holds of the source's audio tracks: the tracks in order, each with its
// sound, language, title and flags; the output's default is the source's (its first where none
// is marked). MP4 has no forced flag.
void ExpectAudioTracks(const std::string& output, const std::vector<SourceTrack>& source,
                       bool mkv) {
    SCOPED_TRACE(output);
    const KeptReadback read = ReadKept(output);
    // ASSERT returns from this function on a count mismatch, so the indexing below never runs past
    // read.audio.
    ASSERT_EQ(read.audio.size(), source.size());
    std::vector<int> tones;
    for (const SourceTrack& track : source) {
        tones.push_back(track.tone);
    }
    const bool anyDefault =
        std::any_of(source.begin(), source.end(), [](const SourceTrack& t) { return t.isDefault; });
    for (size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE("audio track " + std::to_string(i + 1));
        EXPECT_EQ(ToneOf(output, static_cast<int>(i), tones), source[i].tone);
        EXPECT_TRUE(SameLanguage(read.audio[i].language, source[i].language))
            << read.audio[i].language;
        EXPECT_EQ(read.audio[i].title, source[i].title);
        // When no source track is marked default, only the first output track is expected to be
        // default.
        EXPECT_EQ(read.audio[i].isDefault, anyDefault ? source[i].isDefault : i == 0);
        if (mkv) {
            EXPECT_EQ(read.audio[i].forced, source[i].forced);
        }
    }
}

// MP4's track headers: each audio track's alternate group and whether it is enabled.
std::vector<std::pair<int, bool>> Mp4AudioGroups(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto be16 = [&bytes](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 8) |
               static_cast<unsigned char>(bytes[at + 1]);
    };
    std::vector<std::pair<int, bool>> groups;
    // Scans the raw bytes for every "tkhd" box; `at` points at the type, so at+4 is the version
    // byte and at+5..at+7 the flags, whose lowest bit is the enabled flag.
    for (size_t at = bytes.find("tkhd"); at != std::string::npos; at = bytes.find("tkhd", at + 4)) {
        const bool version1 = bytes[at + 4] == 1;
        const bool enabled = (bytes[at + 7] & 1) != 0;
        // version and flags, the times, track id, reserved, duration, 8 reserved, layer
        const size_t group = at + 8 + (version1 ? 32 : 20) + 8 + 2;
        // the volume follows: an audio track's is not 0
        const size_t volume = group + 2;
        // Tracks with zero volume, such as video, are left out; the bounds check covers the group
        // bytes too, as they precede the volume.
        if (volume + 2 <= bytes.size() && be16(volume) != 0) {
            groups.push_back({be16(group), enabled});
        }
    }
    return groups;
}

std::vector<std::string> GstreamerAudioLanguages(const std::string& path) {
    // The exit code is not checked; a failed run gives output without audio lines and so an empty
    // list.
    const RunResult found = Run({"gst-discoverer-1.0", path});
    std::vector<std::string> languages;
    std::istringstream lines(found.output);
    std::string line;
    bool inAudio = false;
    while (std::getline(lines, line)) {
        const size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) {
            continue;
        }
        // Each "audio #" heading starts a new entry, empty until a Language line fills it, so
        // tracks without a language still count in order.
        if (line.compare(text, 7, "audio #") == 0) {
            languages.emplace_back();
            inAudio = true;
        } else if (line.find(" #") != std::string::npos && line.find(": ") != std::string::npos &&
                   line.compare(text, 6, "Stream") != 0) {
            inAudio = false;
        } else if (inAudio && line.compare(text, 10, "Language: ") == 0) {
            languages.back() = line.substr(text + 10);
        }
    }
    return languages;
}

std::string TwoLetterLanguage(const std::string& language) {
    // Both bibliographic (fre, ger) and terminology (fra, deu) codes are mapped; any other code
    // gives an empty string.
    static const std::map<std::string, std::string> twoLetters = {
        {"eng", "en"}, {"fre", "fr"}, {"fra", "fr"}, {"spa", "es"}, {"ger", "de"}, {"deu", "de"}};
    const auto found = twoLetters.find(language);
    return found == twoLetters.end() ? "" : found->second;
}

std::string KeptReadback::Tag(const std::string& key) const {
    // ReadKept stores format tag keys lowercased, so the key is lowercased to match regardless of
    // the case a test writes; a missing tag gives "".
    const auto found = tags.find(Lower(key));
    return found == tags.end() ? "" : found->second;
}

KeptReadback ReadKept(const std::string& path) {
    // The "file:" prefix keeps ffprobe from reading a colon in the path as a protocol name.
    // Chapters come from -show_chapters; the entries list limits each stream to its type, codec, a
    // few tags and two disposition flags.
    const RunResult probe =
        Run({"ffprobe", "-v", "error", "-show_chapters", "-show_entries",
             "format_tags:stream=codec_type,codec_name:stream_tags=language,title,filename,"
             "handler_name:"
             "stream_disposition=default,forced",
             "file:" + path});
    KeptReadback read;
    // values is bound by reference because operator[] below inserts an empty string for any
    // missing key, which is how absent tags read as "".
    for (auto& [kind, values] : Sections(probe.output)) {
        if (kind == "FORMAT") {
            for (const auto& [key, value] : values) {
                if (key.rfind("TAG:", 0) == 0) {
                    read.tags[Lower(key.substr(4))] = value;
                }
            }
        } else if (kind == "CHAPTER") {
            read.chapters.push_back(
                {std::strtod(values["start_time"].c_str(), nullptr), values["TAG:title"]});
        } else if (kind == "STREAM") {
            const std::string type = values["codec_type"];
            // Only the first video stream sets videoLanguage; audioLanguage likewise comes from
            // the first audio stream only.
            if (type == "video" && read.videoLanguage.empty()) {
                read.videoLanguage = values["TAG:language"];
            } else if (type == "audio") {
                if (read.audio.empty()) {
                    read.audioLanguage = values["TAG:language"];
                }
                const std::string handler = values["TAG:handler_name"];
                read.audio.push_back(
                    {values["codec_name"], values["TAG:language"],
                     values.count("TAG:title") || handler == "SoundHandler" ? values["TAG:title"]
                                                                            : handler,
                     values["DISPOSITION:default"] == "1", values["DISPOSITION:forced"] == "1"});
            } else if (type == "subtitle") {
                read.subtitles.push_back({values["codec_name"], values["TAG:language"],
                                          values["TAG:title"], values["DISPOSITION:default"] == "1",
                                          values["DISPOSITION:forced"] == "1"});
            } else if (type == "attachment") {
                read.attachments.push_back(values["TAG:filename"]);
            }
        }
    }
    return read;
}

std::vector<double> DvdChapterStarts(const std::string& dvdFolder) {
    const RunResult identify =
        Run({"mplayer", "-noconfig", "all", "-identify", "-frames", "0", "-vo", "null", "-ao",
             "null", "-dvd-device", dvdFolder, "dvd://1"});
    std::vector<double> starts;
    const size_t at = identify.output.find("CHAPTERS: ");
    if (at == std::string::npos) {
        return starts;
    }
    // Takes the text after "CHAPTERS: " up to the line end; when no newline follows, the oversized
    // length makes substr stop at the end of the output.
    std::istringstream list(
        identify.output.substr(at + 10, identify.output.find('\n', at) - at - 10));
    std::string item;
    while (std::getline(list, item, ',')) {
        int h = 0, m = 0;
        double s = 0;
        // Items not in h:m:s form, such as an empty item after a trailing comma, are skipped.
        // "00:01:02.500" gives 62.5 seconds.
        if (std::sscanf(item.c_str(), "%d:%d:%lf", &h, &m, &s) == 3) {
            starts.push_back(h * 3600.0 + m * 60.0 + s);
        }
    }
    return starts;
}

bool SameLanguage(const std::string& a, const std::string& b) {
    // Bibliographic ISO 639-2 codes are mapped to their terminology forms before comparing, so
    // "fre" equals "fra"; the comparison is otherwise exact and case-sensitive, so "en" does not
    // equal "eng".
    static const std::map<std::string, std::string> terminology = {
        {"fre", "fra"}, {"ger", "deu"}, {"dut", "nld"}, {"chi", "zho"}, {"cze", "ces"}};
    const auto normal = [](const std::string& code) {
        const auto found = terminology.find(code);
        return found == terminology.end() ? code : found->second;
    };
    return normal(a) == normal(b);
}

double FileTime(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        // A missing or unreadable path gives -1, which no real modification time here equals.
        return -1;
    }
    // Seconds plus the nanosecond part as a fraction, so a time set by SetFileTime reads back as a
    // whole number.
    return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
}

void SetFileTime(const std::string& path, time_t when) {
    // Access and modification times are both set to the same whole second; flags 0 means a
    // symbolic link is followed.
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the file time of " + path);
    }
}

}  // namespace tooltest
