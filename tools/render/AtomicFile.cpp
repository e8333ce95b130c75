#include "AtomicFile.h"

namespace kv7render
{

juce::String writeAtomically (const juce::File& file,
                              const std::function<juce::String (std::unique_ptr<juce::OutputStream>)>& write)
{
    if (file.isDirectory())
        return file.getFullPathName() + " is a folder";

    if (! file.getParentDirectory().isDirectory())
        return "no such folder: " + file.getParentDirectory().getFullPathName();

    juce::TemporaryFile temporary (file);
    std::unique_ptr<juce::FileOutputStream> stream (temporary.getFile().createOutputStream());

    if (stream == nullptr || ! stream->openedOk())
        return "cannot write to " + file.getParentDirectory().getFullPathName();

    if (const auto error = write (std::move (stream)); error.isNotEmpty())
        return error;

    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot move the result into " + file.getFullPathName();

    return {};
}

} // namespace kv7render
