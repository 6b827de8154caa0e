#include "filenames.h"

#include "base/failure.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace kovira {

namespace {

// The extension of the last part of a path, lower case with its dot; ""
// when there is none.
std::string extensionOf(const std::string& path)
{
  const std::size_t slash = path.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot <= start)
    return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

} // namespace

bool cancelledName(const std::string& name)
{
  return name.empty() || name.front() == '*';
}

bool hasExtension(const std::string& path)
{
  return !extensionOf(path).empty();
}

std::string withExtension(const std::string& path, const std::string& extension)
{
  // A folder keeps its name, so that writing there is refused as such.
  std::error_code ec;
  if (hasExtension(path) || std::filesystem::is_directory(path, ec))
    return path;
  return path + extension;
}

PictureFormat pictureFormat(const std::string& path)
{
  const std::string ext = extensionOf(path);
  if (ext == ".png")
    return PictureFormat::Png;
  if (ext == ".bmp")
    return PictureFormat::Bmp;
  if (ext == ".jpg" || ext == ".jpeg")
    return PictureFormat::Jpeg;
  if (ext == ".svg")
    return PictureFormat::Svg;
  if (ext == ".pdf")
    return PictureFormat::Pdf;
  throw Failure("a picture is saved as PNG (.png), BMP (.bmp), JPEG (.jpg, "
                ".jpeg), SVG (.svg) or PDF (.pdf), not \"" +
                (ext.empty() ? path : ext) + "\"");
}

} // namespace kovira
