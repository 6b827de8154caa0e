#include "resultsfile.h"
#include "core/fieldnumber.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "core/curve.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kovira {

namespace {

constexpr const char* Eol = "\r\n";

// A field read as a single and truncated: the scaled value is rounded to
// single before the floor, so the single nearest 1.8 is written 1.8.
float floorSingle(float x, int k)
{
  const double scale = std::pow(10.0, k);
  const auto scaled = static_cast<float>(static_cast<double>(x) * scale);
  return static_cast<float>(std::floor(static_cast<double>(scaled)) / scale);
}

// Line breaks of a several-line field as CR LF, whatever the field used.
std::string crlfLines(const std::string& text)
{
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += Eol;
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else if (c == '\n') {
      out += Eol;
    } else {
      out += c;
    }
  }
  return out;
}

std::string fitLine(RunState& rs, Controls& ui)
{
  std::string line = "Fit: ";
  line += " with g = " + ui.text(Ctl::g_value);
  line += ", theta = " + ui.text(Ctl::theta);
  line += ",TIP = " + ui.text(Ctl::TIP);
  if (rs.nJ > MaxJ)
    throw Failure("the model has " + numtext(rs.nJ) +
                  " exchange constants; at most 4 can be written");
  for (std::int16_t k = 1; k <= rs.nJ; ++k)
    line += ", J" + printnum(k) + " = " +
            printnum(rs.Jval[static_cast<std::size_t>(k)]);
  return line;
}

std::string residualLine(Controls& ui)
{
  return "Residuals: R(X)= (E[|(Xo-Xc)/Xo|])/n = " + ui.text(Ctl::RX) +
         " , R(1/X) = (E[|(1/Xo - 1/Xc).Xo|]/n = " + ui.text(Ctl::R1X) +
         " , R(XT) = (E[|(Xo-Xc)|T]) = " + ui.text(Ctl::RXT) +
         " , CFOM = R(X)+R(1/X)+R(XT)= " + ui.text(Ctl::combi);
}

} // namespace

std::string dataRow(float t, float chi)
{
  return printnum(floorSingle(t, 2)) + "," +
         printnum(floordec(static_cast<double>(chi), 6)) + "," +
         printnum(floorSingle(chi * t, 3));
}

std::string curveRow(double T, double chi)
{
  std::string row = " , , ," + printnum(floordec(T, 2)) + ",";
  if (T == 0)
    return row; // the model is not evaluated at 0 K
  return row + printnum(floordec(chi, 6)) + "," +
         printnum(floordec(T * chi, 3));
}

void writeResults(std::ostream& out, RunState& rs, Controls& ui)
{
  const bool panel = ui.isVisible(Ctl::Fit_window);
  out << crlfLines(ui.text(Ctl::comments)) << Eol;
  out << (panel ? fitLine(rs, ui) : std::string()) << Eol;
  out << residualLine(ui) << Eol;
  for (int i = 1; i <= rs.npts; ++i) {
    const auto iu = static_cast<std::size_t>(i);
    out << dataRow(rs.tdat[iu], rs.xdat[iu]) << Eol;
  }
  if (!panel)
    return;
  const double start = strictdouble(ui.text(Ctl::Tmin), "Tmin");
  const double end = strictdouble(ui.text(Ctl::Tmax), "Tmax");
  if (!std::isfinite(start) || !std::isfinite(end - start))
    throw Failure("the temperature range is too large for the model curve");
  const std::vector<double> temps = curveTemperatures(start, end);
  // The model at every row's temperature at once (0 K is not evaluated);
  // the first failing row, in order, fails the file.
  std::vector<double> nonzero;
  for (double T : temps)
    if (T != 0)
      nonzero.push_back(T);
  std::vector<double> chi(nonzero.size());
  std::vector<std::optional<EvalFailure>> error(nonzero.size());
  chicalcBatch(
    rs, ui, nonzero.data(), nonzero.size(), chi.data(), error.data());
  std::size_t j = 0;
  for (double T : temps) {
    if (T == 0) {
      out << curveRow(T, 0) << Eol;
      continue;
    }
    if (error[j])
      throw EvalError(*error[j]);
    out << curveRow(T, chi[j++]) << Eol;
  }
}

namespace {

// What a name that is not a regular file names, for the refusal.
std::string kindOf(mode_t mode)
{
  if (S_ISDIR(mode))
    return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "a device";
  if (S_ISFIFO(mode))
    return "a FIFO (named pipe)";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a regular file";
}

std::string folderOf(const std::string& path)
{
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name stands for: the name itself unless it is a link, else
// the end of the chain of links (realpath; for a link to a missing file,
// the missing name, which the write creates). Empty with errno set when
// the chain cannot be followed (a loop).
std::string followLinks(const std::string& path)
{
  struct stat st
  {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    return path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  if (errno != ENOENT)
    return {};
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return at;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n <= 0) {
      errno = n < 0 ? errno : ENOENT;
      return {};
    }
    to.resize(static_cast<std::size_t>(n));
    if (to.front() == '/') {
      at = to;
    } else {
      at = folderOf(at);
      at += '/';
      at += to;
    }
  }
  errno = ELOOP;
  return {};
}

} // namespace

void writeFileSafely(const std::string& path,
                     std::string_view bytes,
                     const std::vector<std::string>& inputs)
{
  auto refuse = [&](const std::string& why) {
    throw Failure("cannot write " + path + ": " + why);
  };
  if (path.empty())
    throw Failure("cannot write a file without a name");
  // Replace what a link points to, not the link.
  const std::string target = followLinks(path);
  if (target.empty())
    refuse(std::strerror(errno));
  const bool linked = target != path;
  struct stat st
  {};
  if (::stat(target.c_str(), &st) == 0) {
    // A folder, device, FIFO or socket is never replaced by a file.
    if (!S_ISREG(st.st_mode))
      refuse(linked ? "it is a link to " + target + ", " + kindOf(st.st_mode)
                    : "it is " + kindOf(st.st_mode));
    // Writing over a file the command reads would destroy its input.
    for (const std::string& in : inputs) {
      struct stat is
      {};
      if (::stat(in.c_str(), &is) == 0 && is.st_dev == st.st_dev &&
          is.st_ino == st.st_ino)
        refuse(in == path ? std::string("it is the file this command reads")
                          : "it is the same file as " + in +
                              ", which this command reads");
    }
  }

  // A name of its own in the target's folder (so the rename cannot cross
  // file systems), created exclusively by mkstemp.
  const auto slash = target.find_last_of('/');
  const std::string base =
    slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = folderOf(target) + "/." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    refuse(std::strerror(errno));
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    refuse(why);
  };
  // mkstemp makes the file private; a results file gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0)
    fail(std::strerror(errno));

  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : ENOSPC;
      const bool full = e == ENOSPC || e == EFBIG || e == EDQUOT;
      fail(std::string("writing failed: ") + std::strerror(e) +
           (full ? " (is the disk full?)" : ""));
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // On the disk before the rename, so a crash leaves the old file or the
  // whole new one.
  if (::fsync(fd) != 0)
    fail(std::string("writing failed: ") + std::strerror(errno));
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    refuse(std::string("closing the file failed: ") + std::strerror(errno));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    refuse(std::strerror(e));
  }
}

} // namespace kovira
