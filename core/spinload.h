#pragma once
#include "modelfile.h"
#include "spin/spinfile.h"

#include <string>

namespace kovira {

// The text of the fitspin caption after "S=": "1/2", or "5/2 x2, 1/2 x4".
std::string spinListText(const SpinCluster& c);

// The model description a ".spin" file gives, as a model file's parts:
// title, picture, kind Spin, Hamiltonian line from the convention, nmono =
// centres, spin with nmono S(S+1) the sum of S_i(S_i+1), nJ, the rows named
// after their bonds, and a remark naming centres, states and convention.
ModelFile spinModelFile(const SpinFile& f);

// Reads and checks a ".spin" file (no change to any state). Throws Failure.
SpinFile readSpinPath(const std::string& path);
// The same for a file's text; path names it in messages.
SpinFile readSpinText(const std::string& text, const std::string& path);

// True for a name ending in ".spin" (any letter case).
bool isSpinFileName(const std::string& path);

} // namespace kovira
