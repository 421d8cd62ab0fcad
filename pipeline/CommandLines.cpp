/*
 * Turns encode settings, a source path and the program and work folders into the text of each
 * tool's command line for one job; nothing is run or checked here. BuildJobCommands picks the
 * source kind (DVD folder, ".ogm" file read through its Matroska conversion in the work folder, or
 * plain file), formats the source argument once and hands it to every stage builder, so all stages
 * read the same input. The two video passes share one mencoder head and filter chain, and the main
 * and extra audio tracks share the extraction and encoding helpers. The MP4 merge keeps an "[FPS]"
 * placeholder that ReplaceFps fills once the frame rate is known, and MKV output adds a second
 * merge from the temporary MP4.
 */
#include "pipeline/CommandLines.h"

#include "pipeline/ExternalTools.h"
#include "pipeline/SideFiles.h"

namespace {

// Mp4MergeCommand writes this token and ReplaceFps searches for it, so the two must stay the same
// text or the merge keeps the literal placeholder.
const char kFpsPlaceholder[] = "[FPS]";

std::string MencoderHead(const std::string& appDir, const std::string& workFolder,
                         const std::string& sourceArgument, const EncodeSettings& settings) {
    // The x264 options stop right after the bitrate setting's text, so each pass appends its own
    // options directly behind it; the analysis pass adds ":pass=1:turbo=2" there.
    return Quoted(appDir + ToolSlot::Mencoder) + " " + sourceArgument + " -mc 0 " +
           "-of rawvideo -ovc x264 -oac pcm -o " + workFolder + "video.264" + " -x264encopts " +
           SourceTypeText(settings.SourceType) +
           "threads=auto:b_pyramid:nofast_pskip:nopsnr:bitrate=" + settings.VideoBitrate;
}

std::string MkvmergeExe(const std::string& appDir) {
    return Quoted(appDir + ToolSlot::Mkvmerge);
}

}  // namespace

std::string Quoted(const std::string& value) {
    return "\"" + value + "\"";
}

std::string SourceArgument(const std::string& sourcePath, SourceKind kind,
                           const std::string& workFolder) {
    // For a DVD the argument always names title 1, and the folder is handed over as the DVD
    // device.
    switch (kind) {
        case SourceKind::Dvd:
            return "dvd://1 -dvd-device " + Quoted(sourcePath) + " ";
        case SourceKind::ConvertedOgm:
            // sourcePath is ignored here: the converted copy in the work folder is read instead of
            // the ".ogm" file.
            return Quoted(workFolder + "source.mkv") + " ";
        case SourceKind::File:
            break;
    }
    // Reached for SourceKind::File and for any value outside the enum, so a string is always
    // returned.
    return Quoted(sourcePath) + " ";
}

std::string FilterChain(const EncodeSettings& settings) {
    std::string chain = " -vf harddup,";
    // Example: with only ResizeOn and DenoiseOn set, the chain is " -vf harddup," plus the resize
    // and denoise fragments in this order, whatever order the settings were changed in.
    if (settings.FrameOn) {
        chain += FrameFragment(settings.FrameMode);
    }
    if (settings.ResizeOn) {
        chain += ResizeFragment(settings.ResizeTo);
    }
    if (settings.DenoiseOn) {
        chain += DenoiseFragment(settings.DenoiseLevel);
    }
    if (settings.SharpenOn) {
        chain += SharpenFragment(settings.SharpenLevel);
    }
    if (settings.PostProcessing) {
        chain += PostProcessingFragment();
    }
    if (settings.FixLevels) {
        chain += FixLevelsFragment();
    }
    // With no filter enabled this drops the comma after "harddup", giving " -vf harddup", so the
    // chain is never empty and never ends with a comma.
    chain.pop_back();  // every fragment ends with a comma
    return chain;
}

std::string AnalysisPassCommand(const std::string& appDir, const std::string& workFolder,
                                const std::string& sourceArgument, const EncodeSettings& settings) {
    return MencoderHead(appDir, workFolder, sourceArgument, settings) + ":pass=1:turbo=2" +
           FilterChain(settings);
}

std::string EncodingPassCommand(const std::string& appDir, const std::string& workFolder,
                                const std::string& sourceArgument, const EncodeSettings& settings) {
    // " -nosound " keeps audio out of this pass; the sound is produced by the separate audio
    // stages and joined in at the merge.
    return MencoderHead(appDir, workFolder, sourceArgument, settings) +
           VideoQualityText(settings.VideoQuality) + " -nosound " + FilterChain(settings);
}

std::string MatroskaConversionCommand(const std::string& appDir, const std::string& workFolder,
                                      const std::string& sourcePath) {
    // Writes WorkFolder + "source.mkv", the file that SourceArgument names for
    // SourceKind::ConvertedOgm, so this must run before any stage that reads the source.
    return MkvmergeExe(appDir) + " " + Quoted(sourcePath) + " -o " +
           Quoted(workFolder + "source.mkv");
}

namespace {

std::string ExtractionInto(const std::string& appDir, const std::string& wavPath,
                           const std::string& sourceArgument, const EncodeSettings& settings) {
    std::string line = Quoted(appDir + ToolSlot::Mplayer) + " " + sourceArgument + " " +
                       "-mc 0 -ao pcm:waveheader:fast:file=" +
                       Quoted("%" + std::to_string(wavPath.size()) + "%" + wavPath) +
                       " -vo null -vc null -af channels=" + ChannelCountText(settings.Stereo);
    // The resample option goes after the channel count, inside the same audio filter list.
    if (settings.ResampleOn) {
        line += ResampleText(settings.ResampleRate);
    }
    return line;
}

std::string EncodingOf(const std::string& appDir, const std::string& wavPath,
                       const std::string& aacPath, const EncodeSettings& settings) {
    // Reads the WAV written by the extraction and writes the AAC file at aacPath with the chosen
    // bitrate, adding the mono options when Stereo is off.
    return Quoted(appDir + ToolSlot::HeAacEncoder) + " " + Quoted(wavPath) + " " + Quoted(aacPath) +
           " --cbr " + AudioBitrateText(settings.AudioBitrate) + MonoOptionsText(settings.Stereo);
}

}  // namespace

std::string AudioExtractionCommand(const std::string& appDir, const std::string& workFolder,
                                   const std::string& sourceArgument,
                                   const EncodeSettings& settings) {
    return ExtractionInto(appDir, workFolder + "audio.wav", sourceArgument, settings);
}

std::string AudioEncodingCommand(const std::string& appDir, const std::string& workFolder,
                                 const EncodeSettings& settings) {
    return EncodingOf(appDir, workFolder + "audio.wav", workFolder + "audio.mp4", settings);
}

std::string ExtraAudioExtractionCommand(const std::string& appDir, const std::string& workFolder,
                                        const std::string& sourceArgument,
                                        const EncodeSettings& settings, int number,
                                        const std::string& aid) {
    // " -aid " is appended after all other options so the extra track is picked from the same
    // source; each track number gets its own WAV so tracks never overwrite each other or the main
    // audio.wav.
    return ExtractionInto(appDir, workFolder + sidefiles::ExtraAudioWav(number), sourceArgument,
                          settings) +
           " -aid " + aid;
}

std::string ExtraAudioEncodingCommand(const std::string& appDir, const std::string& workFolder,
                                      const EncodeSettings& settings, int number) {
    return EncodingOf(appDir, workFolder + sidefiles::ExtraAudioWav(number),
                      workFolder + sidefiles::ExtraAudioMp4(number), settings);
}

std::string Mp4MergeCommand(const std::string& appDir, const std::string& workFolder,
                            const std::string& outputPath, const EncodeSettings& settings) {
    // OutputFormat 1 is MKV output: the MP4 then only goes to the work folder, and MkvMergeCommand
    // rewraps it into the output path.
    const std::string target = settings.OutputFormat == 1 ? workFolder + "tempout.mp4" : outputPath;
    // "-tmp" keeps the tool's scratch files in the work folder, and "-new" makes it write a fresh
    // target rather than add to an existing file.
    return Quoted(appDir + ToolSlot::Mp4Box) + " -tmp " + Quoted(workFolder) + " -add " +
           workFolder + "video.264" + " -fps " + kFpsPlaceholder + " -new " + Quoted(target);
}

std::string ReplaceFps(const std::string& mergeCommand, const std::string& frameRate) {
    std::string result;
    const std::string placeholder = kFpsPlaceholder;
    size_t from = 0;
    // The search runs over the original command, never over the result, so a frame rate that
    // itself held "[FPS]" would not be replaced again. Example: "-fps [FPS] -new" with "25" gives
    // "-fps 25 -new".
    for (size_t at; (at = mergeCommand.find(placeholder, from)) != std::string::npos;
         from = at + placeholder.size()) {
        result.append(mergeCommand, from, at - from);
        result += frameRate;
    }
    // Copies what follows the last placeholder, or the whole command unchanged when none was
    // found.
    result.append(mergeCommand, from);
    return result;
}

std::string AppendAudioPiece(const std::string& mergeCommand, const std::string& workFolder) {
    // The audio file is added after the "-new" target, at the end of the command.
    return mergeCommand + " -add " + Quoted(workFolder + "audio.mp4") + " ";
}

std::string MkvMergeCommand(const std::string& appDir, const std::string& workFolder,
                            const std::string& outputPath) {
    return MkvmergeExe(appDir) + " " + Quoted(workFolder + "tempout.mp4") + " -o " +
           Quoted(outputPath);
}

bool IsOgmSource(const std::string& sourcePath) {
    const std::string name = FileNameOf(sourcePath);
    const size_t dot = name.rfind('.');
    // The match is case-sensitive: "film.ogm" is OGM, "film.OGM" and a name "ogm" without a dot
    // are not.
    return dot != std::string::npos && name.compare(dot, std::string::npos, ".ogm") == 0;
}

std::string OutputPath(const std::string& outputFolder, const std::string& sourcePath, bool isDvd,
                       int outputFormat) {
    // The DVD name goes through the same extension removal, so a DVD's output is "dvdout" plus the
    // format's extension. Example: "/in/clip.avi" becomes outputFolder + "clip" + extension.
    std::string name = isDvd ? std::string("dvdout.mp4") : FileNameOf(sourcePath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        name.erase(dot);
    }
    return WithTrailingDelimiter(outputFolder) + name + OutputExtension(outputFormat);
}

JobCommands BuildJobCommands(const std::string& appDir, const std::string& workFolder,
                             const std::string& sourcePath, bool isDvd,
                             const EncodeSettings& settings, const std::string& outputPath) {
    JobCommands job;
    // A DVD folder is never treated as OGM, even when its path ends in ".ogm".
    job.IsOgm = !isDvd && IsOgmSource(sourcePath);
    job.OutputPath = outputPath;
    const SourceKind kind =
        isDvd ? SourceKind::Dvd : (job.IsOgm ? SourceKind::ConvertedOgm : SourceKind::File);
    // Built once and reused by every stage and stored for the extra audio tracks, so all of them
    // read the same input.
    const std::string source = SourceArgument(sourcePath, kind, workFolder);
    if (job.IsOgm) {
        job.MatroskaConversion = MatroskaConversionCommand(appDir, workFolder, sourcePath);
    }
    job.AnalysisPass = AnalysisPassCommand(appDir, workFolder, source, settings);
    job.EncodingPass = EncodingPassCommand(appDir, workFolder, source, settings);
    job.AudioExtraction = AudioExtractionCommand(appDir, workFolder, source, settings);
    job.AudioEncoding = AudioEncodingCommand(appDir, workFolder, settings);
    job.SourceArgument = source;
    job.Mp4Merge = Mp4MergeCommand(appDir, workFolder, job.OutputPath, settings);
    // For any format other than 1, MkvMerge stays empty.
    if (settings.OutputFormat == 1) {
        job.MkvMerge = MkvMergeCommand(appDir, workFolder, job.OutputPath);
    }
    return job;
}
