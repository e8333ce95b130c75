/*
 * Has a result written to a temporary file and replaces the target only after the writer reports
 * success, with writeAtomically adding an opened stream on top of writeAtomicallyTo.
 */
#include "AtomicFile.h"

namespace kv7render
{

juce::String writeAtomicallyTo (const juce::File& file, const std::function<juce::String (const juce::File&)>& write)
{
    if (file.isDirectory())
        return file.getFullPathName() + " is a folder";

    if (! file.getParentDirectory().isDirectory())
        return "no such folder: " + file.getParentDirectory().getFullPathName();

    // Its destructor deletes the temporary file, so the early returns below leave no partial
    // result behind.
    juce::TemporaryFile temporary (file);

    if (const auto error = write (temporary.getFile()); error.isNotEmpty())
        return error;

    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot move the result into " + file.getFullPathName();

    return {};
}

juce::String writeAtomically (const juce::File& file,
                              const std::function<juce::String (std::unique_ptr<juce::OutputStream>)>& write)
{
    return writeAtomicallyTo (file,
                              [&] (const juce::File& temporary) -> juce::String
                              {
                                  std::unique_ptr<juce::FileOutputStream> stream (temporary.createOutputStream());

                                  if (stream == nullptr || ! stream->openedOk())
                                      return "cannot write to " + file.getParentDirectory().getFullPathName();

                                  // The writer now owns the stream and must have let go of it by
                                  // the time it returns, because the file is moved into place
                                  // straight after.
                                  return write (std::move (stream));
                              });
}

} // namespace kv7render
