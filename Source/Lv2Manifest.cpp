/*
 * Edits a bundle's manifest as plain text, without parsing its Turtle. setManifestBlock reads the
 * whole file, cuts out the old block by its heading, appends the new one at the end and hands the
 * result to writeFile, which swaps it in by a rename.
 */
#include "Lv2Manifest.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kv7::lv2
{

namespace
{
// The manifest without the block under this heading: a block runs from its
// heading to the next comment line that starts a line, or to the end.
std::string withoutBlock (std::string manifest, std::string_view heading)
{
    const auto start = manifest.find (heading);
    if (start == std::string::npos)
        return manifest;

    // The cut takes the line end before the next heading but leaves the heading itself: in "#
    // A\nx\n# B\n" the block "# A" starts at 0, next is 5, and the 6 characters erased leave "#
    // B\n".
    const auto next = manifest.find ("\n# ", start + heading.size());
    manifest.erase (start, next == std::string::npos ? std::string::npos : next + 1 - start);
    return manifest;
}

void endWithOneLineEnd (std::string& text)
{
    while (! text.empty() && std::isspace (static_cast<unsigned char> (text.back())))
        text.pop_back();
    text += '\n';
}
} // namespace

std::string writeFile (const std::filesystem::path& file, std::string_view text)
{
    auto temporary = file;
    temporary += ".partial";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing brings a write error to light before the old file is replaced; the inner scope
        // then closes the stream ahead of the rename.
        if (! out.flush())
            return "cannot write " + temporary.string();
    }
    std::error_code error;
    std::filesystem::rename (temporary, file, error);
    return error ? "cannot write " + file.string() + ": " + error.message() : std::string();
}

std::string setManifestBlock (const std::filesystem::path& bundle, std::string_view heading, std::string_view entries)
{
    const auto manifestFile = bundle / "manifest.ttl";
    std::ifstream in (manifestFile, std::ios::binary);
    if (! in)
        return "no LV2 bundle with a manifest.ttl: " + bundle.string();

    auto manifest = withoutBlock ({ std::istreambuf_iterator<char> (in), {} }, heading);
    endWithOneLineEnd (manifest);
    manifest += '\n';
    manifest += heading;
    manifest += '\n';
    manifest += entries;
    endWithOneLineEnd (manifest);
    return writeFile (manifestFile, manifest);
}

} // namespace kv7::lv2
