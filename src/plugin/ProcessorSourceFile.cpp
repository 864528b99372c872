#include "plugin/OrvAudioProcessor.h"
#include "plugin/SourceFileReading.h"
#include "plugin/XmlTextCheck.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace
{

// A FIFO, socket or device that carries an audio extension would block the message thread when
// opened or stream without end; only plain files (or links to them) are read.
bool isRegularFile(const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::u8path(file.getFullPathName().toStdString()), error);
    return ! error && std::filesystem::is_regular_file(status);
}

} // namespace

bool OrvAudioProcessor::loadAudioFile(const juce::File& file)
{
    // A path whose bytes are not UTF-8 (a folder named in Latin-1, listed by the file chooser)
    // reaches us as those bytes, which JUCE decodes into other characters: what a saved state
    // writes of it either names another path or is no text its reader takes, so the next start
    // would lose the file or the whole state. The file is refused now, while the user can still
    // rename it, and the state goes on naming what plays.
    if (! isUtf8Text(file.getFullPathName()))
    {
        sourceFileRefusal = "its path is not UTF-8 text, which a saved state cannot name: rename the file or its folder";
        return false;
    }
    if (! isRegularFile(file))
    {
        sourceFileRefusal = "it is not a regular file";
        return false;
    }

    auto decoded = orv::plugin::readSourceAudio(formatManager, file,
        [&file]() -> std::unique_ptr<juce::InputStream> { return file.createInputStream(); });
    if (decoded.refusal.isNotEmpty())
    {
        sourceFileRefusal = decoded.refusal;
        return false;
    }

    // Everything that can fail to allocate does so here, before anything is published.
    std::unique_ptr<FileSource> source;
    try
    {
        source = std::make_unique<FileSource>();
        source->audio = std::move(decoded.audio);
        source->sampleRate = decoded.sampleRate;
        source->fileName = file.getFileName();
        retiredSources.reserve(retiredSources.size() + 1);
    }
    catch (const std::bad_alloc&)
    {
        sourceFileRefusal = "there is not enough memory to hold it";
        return false;
    }

    publishFileSource(std::move(source));
    sourceFile = file;
    unrestoredSourcePath.clear();
    sourceFileRefusal.clear();

    auto* sourceParameter = apvts.getParameter("source");
    sourceParameter->setValueNotifyingHost(sourceParameter->convertTo0to1(static_cast<float>(SourceKind::audioFile)));
    sendChangeMessage();
    return true;
}
