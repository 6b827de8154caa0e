#pragma once
#include <QImage>
#include <string>

namespace kovira {

// Writes an image file: PNG for a ".png" name, BMP otherwise, through a
// temporary file so a failure leaves no partial file. False with the
// reason in `error` when it cannot.
bool saveImageFile(const QImage& image,
                   const std::string& path,
                   std::string& error);

} // namespace kovira
