#include "graphimage.h"

#include <QSaveFile>

namespace kovira {

bool saveImageFile(const QImage& image,
                   const std::string& path,
                   std::string& error)
{
  const QString name = QString::fromStdString(path);
  const char* format =
    name.endsWith(".png", Qt::CaseInsensitive) ? "PNG" : "BMP";
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString().toStdString();
    return false;
  }
  if (!image.save(&file, format)) {
    file.cancelWriting();
    error = "the image could not be written";
    return false;
  }
  if (!file.commit()) {
    error = file.errorString().toStdString();
    return false;
  }
  return true;
}

} // namespace kovira
