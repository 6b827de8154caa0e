#pragma once
// The bodies of the fuzz targets: one function a target, each given any
// bytes. A broken promise aborts. The fuzzers call them, and the unit tests
// replay every file under tests/corpus/<target>/ through them.
#include <string_view>

namespace kovira::fuzz {

void dataFile(std::string_view bytes);
void conversions(std::string_view bytes);

// The bytes are a model file: parsed (the old kind taken from the length),
// applied to a fresh session and evaluated at a few temperatures.
void modelFile(std::string_view bytes);

// The bytes are a ".spin" file: read; when taken, its invariants checked,
// and a small cluster diagonalised, built into a ".fit" where its energies
// are linear, and that text read back as a model.
void spinFile(std::string_view bytes);

// The bytes are a magnetometer export: read, reduced with options taken
// from its length, written as a data file that must read back; its first
// line is also tried as a Pascal formula and as import keys.
void rawImport(std::string_view bytes);

// The bytes are a Lanczos part file (`lanczos part`): read; when taken, it
// must write back as the same text, combine alone when it holds every
// vector, and give chi at a few temperatures without reading outside it.
void lanczosPart(std::string_view bytes);

// The bytes are a kovira-batch script. Every file name it uses (both names
// of an import too) is rewritten to a name inside a private temporary folder
// that holds copies of the small examples and the import fixtures, so a
// script never reads or writes anywhere else; only the first refine of a
// script runs (the others are dropped) and only while every model it loads
// is one of those examples.
void batchScript(std::string_view bytes);

} // namespace kovira::fuzz
