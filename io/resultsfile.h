#pragma once
#include "core/controls.h"
#include "core/runstate.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kovira {

// Writes the results file: the comments text (its line breaks written as
// CR LF), the fit line (empty unless Fit_window is shown), the residual
// line, one row per measured point, and, while Fit_window is shown, the
// model curve from Tmin to Tmax in steps of (Tmax - Tmin)/50 as a running
// sum (51 or 50 rows; one row when Tmin = Tmax). Every line ends in CR LF;
// numbers are in the printnum form, truncated with floordec; texts are
// written as they stand (UTF-8). Reads the fields through ui and calls
// chicalc for the curve rows; changes nothing else.
// Throws Failure when, with the panel shown, Tmin/Tmax is not a number,
// nJ exceeds 4, or the model cannot be evaluated at a row's temperature.
void writeResults(std::ostream& out, RunState& rs, Controls& ui);

// The rows of a measured point and of a model temperature, without the
// line end (exposed for tests).
std::string dataRow(float t, float chi);
// curveRow takes chi = chicalc(T); at T = 0 it is not used.
std::string curveRow(double T, double chi);

// Puts bytes into the file `path` through a temporary file that mkstemp
// creates in the same folder, written, flushed to the disk (fsync) and
// renamed into place, so a failure or a crash leaves no partial file and an
// earlier file of that name intact. Every file the program writes goes
// through here, so these rules hold for all of them:
// - a link is followed (realpath, or the chain of links when it ends at a
//   missing name) and the file it points at is replaced: the link stays;
// - a folder, device, FIFO or socket, also one behind a link, is refused
//   and left alone (a rename would put a file in its place);
// - a file among `inputs`, the files the command reads, is refused (the
//   same device and inode: a second link to the input counts).
// Throws Failure "cannot write PATH: cause".
void writeFileSafely(const std::string& path,
                     std::string_view bytes,
                     const std::vector<std::string>& inputs = {});

} // namespace kovira
