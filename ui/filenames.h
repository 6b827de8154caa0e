#pragma once
#include <string>

namespace kovira {

// The picture formats Save screen writes, chosen by the name's extension.
enum class PictureFormat
{
  Png,
  Bmp,
  Jpeg,
  Svg,
  Pdf
};

// True for the name a cancelled file dialog gives: empty, or its pattern
// ("*.txt"). A command given one does nothing, writes nothing and succeeds.
bool cancelledName(const std::string& name);

// True when the last part of a path names an extension ("a.txt", not "a",
// "dir.d/a" or ".hidden").
bool hasExtension(const std::string& path);

// `path`, with `extension` (".txt") added when it has none and does not
// name a folder.
std::string withExtension(const std::string& path,
                          const std::string& extension);

// The format a picture name asks for: .png, .bmp, .jpg/.jpeg, .svg or .pdf
// in any case. Throws Failure naming these for any other extension.
PictureFormat pictureFormat(const std::string& path);

} // namespace kovira
