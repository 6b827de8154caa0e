#include "targets.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "core/chicalc.h"
#include "core/modelfile.h"
#include "headless/batch.h"
#include "headless/memorycontrols.h"
#include "io/datafile.h"
#include "io/importargs.h"
#include "io/importfile.h"
#include "io/mhfile.h"
#include "io/pascal.h"
#include "model/spinmodel.h"
#include "spin/aniso.h"
#include "spin/fitbuilder.h"
#include "spin/ftlm.h"
#include "spin/levels.h"
#include "spin/spinfile.h"
#include "ui/form.h"
#include "ui/modelload.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kovira::fuzz {

void dataFile(std::string_view bytes)
{
  try {
    DataFile df = parseDataFile(bytes);
    if (df.t.size() != df.chi.size() || df.t.size() > 200)
      std::abort();
  } catch (const Failure&) {
  }
  // The same bytes as an M(H) file: every row in one isotherm, T above 0.
  try {
    const MhData d = parseMhFile(bytes);
    if (d.h.size() != d.m.size() || d.h.size() != d.t.size() ||
        d.h.size() > MaxMhRows)
      std::abort();
    std::size_t rows = 0;
    for (const Isotherm& i : isotherms(d))
      rows += i.rows.size();
    for (double t : d.t)
      if (!(t > 0))
        std::abort();
    if (rows != d.h.size())
      std::abort();
  } catch (const Failure&) {
  }
}

void conversions(std::string_view text)
{
  (void)leadnum(text); // never fails
  auto d = parseDouble(text);
  auto f = parseSingle(text);
  if (d.has_value() && !f.has_value() &&
      std::fabs(*d) < 3.4e38) // only the single's range may differ
    std::abort();
  if (!d && f)
    std::abort();
  if (!d)
    return;
  // Whatever the strict reader accepts is finite and writes back as text
  // that the strict reader accepts again.
  if (!parseDouble(numtext(*d)) || !parseDouble(numtext(floordec(*d, 3))))
    std::abort();
  std::string s = signtext(*d);
  if (s.empty() || (s[0] != ' ' && s[0] != '-'))
    std::abort();
  if (f && !parseSingle(printnum(*f)))
    std::abort();
}

void modelFile(std::string_view text)
{
  // A keyword that names no kind keeps the old kind: try them all.
  const auto oldKind = static_cast<std::int16_t>(text.size() % 9);
  ModelFile m;
  try {
    m = parseModel(text, oldKind, "fuzz.fit");
  } catch (const Failure&) {
    return;
  }
  if (m.nJ > MaxJ || m.stS.size() > MaxStates ||
      m.stdeg.size() != m.stS.size() || m.stE.size() != m.stS.size())
    std::abort();
  for (const CoefEntry& c : m.coefs)
    if (c.i < 0 || c.i > MaxSeries || c.k < 0 || c.k > MaxSeries)
      std::abort();
  (void)resolvePicture("/models/fuzz.fit", m.picture);

  auto rs = std::make_unique<RunState>();
  MemoryControls ui;
  startup(*rs, ui);
  applyModel(m, "", *rs, ui); // an empty comment line may empty remark
  rs->Jval[1] = -10;
  rs->Jval[2] = 5;
  for (double T : { 0.5, 2.0, 300.0 }) {
    try {
      const double chi = chicalc(*rs, ui, T);
      if (!std::isfinite(chi))
        std::abort(); // a value beyond range must be refused
    } catch (const Failure&) {
    }
  }
}

// An anisotropic file taken: every value checked, every name listed, and
// a small cluster's zero-field levels and van Vleck chi finite.
void anisoSpinFile(const SpinFile& f, double dim)
{
  if (f.anisotropy.size() != f.cluster.centres.size() ||
      f.params.size() > MaxNamedParams || dim > MaxAnisoStates)
    std::abort();
  auto check = [&](const SpinValue& v, bool positive) {
    if (v.name.empty() ? !std::isfinite(v.value) || (positive && !(v.value > 0))
                       : std::find(f.params.begin(), f.params.end(), v.name) ==
                           f.params.end())
      std::abort();
  };
  for (const CentreAnisotropy& a : f.anisotropy) {
    if (a.g.size() != 0 && a.g.size() != 1 && a.g.size() != 3)
      std::abort();
    for (const SpinValue& v : a.g)
      check(v, true);
    check(a.D, false);
    check(a.E, false);
    for (const SpinValue& v : a.euler)
      check(v, false);
  }
  if (dim > 64)
    return;
  ParamValues p{};
  p[at(Param::G)] = 2;
  p[at(Param::J1)] = -3;
  for (std::size_t k = 0; k < f.params.size(); ++k)
    p[ParamCount + k] = 2.0; // a g of 2, or 2 K, or 2 degrees
  const SpinModel model(f);
  const auto z = model.zeroField(p);
  if (static_cast<double>(z->E.size()) != dim ||
      !std::is_sorted(z->E.begin(), z->E.end()))
    std::abort();
  if (!std::isfinite(vanVleck(*z, 1.5)) || !(vanVleck(*z, 300) > 0))
    std::abort();
}

void lanczosPart(std::string_view bytes)
{
  LanczosRun run;
  try {
    run = readLanczosText(std::string(bytes));
  } catch (const std::invalid_argument&) {
    return;
  }
  const std::string text = lanczosText(run);
  if (lanczosText(readLanczosText(text)) != text)
    std::abort();
  if (run.first == 0 && run.last == run.options.R)
    if (lanczosText(combineLanczos({ run })) != text)
      std::abort();
  for (double T : { 0.5, 5.0, 500.0 })
    lanczosSpinAverage(run, T);
}

void spinFile(std::string_view bytes)
{
  std::istringstream in{ std::string(bytes) };
  SpinFile f;
  try {
    f = readSpinFile(in);
  } catch (const SpinFileError&) {
    return;
  }
  const SpinCluster& c = f.cluster;
  // A file is taken only within what its solver takes.
  const std::string big =
    usesLanczos(f) ? lanczosRefusal(c, f.lanczos.L) : sizeRefusal(c);
  if (c.centres.empty() || f.nJ < 0 || f.nJ > 4 || !big.empty())
    std::abort();
  for (const SpinCentre& s : c.centres)
    if (s.twoS < 1 || s.twoS > MaxTwoSpin)
      std::abort();
  for (const SpinBond& b : c.bonds)
    if (b.a < 0 || b.b < 0 || b.a == b.b ||
        static_cast<std::size_t>(std::max(b.a, b.b)) >= c.centres.size() ||
        b.j < 1 || b.j > f.nJ)
      std::abort();
  // Diagonalising costs the cube of a block: only small clusters here.
  const double dim = clusterDimension(c);
  if (f.anisotropic) {
    anisoSpinFile(f, dim);
    return;
  }
  if (dim > 256)
    return;
  const std::vector<Multiplet> lv =
    clusterLevels(c, couplingFor(f.convention, { 0, -10, 3, 7, -1 }));
  double states = 0;
  for (const Multiplet& m : lv)
    states += (m.twoS + 1) * m.count;
  if (states != dim)
    std::abort(); // every state in exactly one multiplet
  std::string fit;
  try {
    fit = buildFitText(f, "fuzz.spin");
  } catch (const SpinFileError&) {
    return; // not linear in the J's
  }
  try {
    const ModelFile m = parseModel(fit, 0, "fuzz.fit");
    double built = 0;
    for (std::size_t i = 0; i < m.stS.size(); ++i)
      built += (2 * static_cast<double>(m.stS[i]) + 1) * m.stdeg[i];
    if (m.fitkind != 1 || m.nJ != f.nJ || built != dim)
      std::abort();
  } catch (const Failure&) {
    std::abort(); // what the builder writes, the reader takes
  }
}

void rawImport(std::string_view bytes)
{
  const std::string_view first =
    bytes.substr(0, std::min<std::size_t>(bytes.find('\n'), 200));
  try {
    if (!std::isfinite(pascalChi(first)))
      std::abort();
  } catch (const Failure&) {
  }
  try {
    (void)parseImportKeys(splitArguments(first));
  } catch (const Failure&) {
  }

  RawTable table;
  try {
    table = parseRaw(bytes);
  } catch (const Failure&) {
    return;
  }
  if (table.rows.size() != table.rowLine.size())
    std::abort();
  ReductionOptions o;
  o.massMg = 2;
  o.molarMass = 300;
  o.fieldOe = 1000;
  // A plain table: the last column is taken for the moment.
  if (table.format == RawFormat::Table && !table.columns.empty())
    o.columns.moment = table.columns.back();
  switch (bytes.size() % 5) {
    case 1:
      o.branch = { Branch::Rising, 0 };
      o.holder = eicosaneHolder(3);
      break;
    case 2:
      o.branch = { Branch::Run, 2 };
      o.mergeK = 0.5;
      break;
    case 3:
      o.maxPairs = 7;
      o.logSpacing = true;
      o.dia = { Diamagnetism::Rough, 0, "" };
      break;
    case 4:
      o.maxPairs = 3;
      o.tmin = 2;
      o.tmax = 100;
      break;
    default:
      break;
  }
  // Field sweeps of the same table: finite M, an M(H) file that reads back.
  try {
    ReductionOptions mh;
    mh.massMg = 2;
    mh.molarMass = 300;
    mh.columns.moment = o.columns.moment;
    mh.fieldSweep = true;
    const MhReduction sweeps = reduceMh(table, mh);
    std::vector<double> h, m, t;
    for (const MhPoint& p : sweeps.points) {
      if (!std::isfinite(p.m) || !(p.sigma >= 0) || !(p.t > 0))
        std::abort();
      h.push_back(p.h);
      m.push_back(p.m);
      t.push_back(p.t);
    }
    try {
      if (parseMhFile(mhFileText("fuzz", h, m, t)).h.size() != h.size())
        std::abort();
    } catch (const Failure&) {
      std::abort();
    }
  } catch (const Failure&) {
  }
  Reduction r;
  try {
    r = reduce(table, o);
  } catch (const Failure&) {
    return;
  }
  if (r.points.empty() ||
      r.points.size() > static_cast<std::size_t>(o.maxPairs))
    std::abort();
  for (const ReducedPoint& p : r.points)
    if (!std::isfinite(p.chi) || !(p.sigma >= 0))
      std::abort();
  // What the importer writes, Read File reads: every pair, one comment.
  const std::string comment = importComment(r, table, o, "fuzz.dat");
  try {
    const DataFile df = parseDataFile(dataFileText(r, comment));
    if (df.t.size() != r.points.size() || df.comment != comment)
      std::abort();
  } catch (const Failure&) {
    std::abort();
  }
}

namespace {

namespace fs = std::filesystem;

struct Example
{
  std::string name;
  std::string bytes;
};

// The small examples a script may use, read once.
const std::vector<Example>& examples()
{
  static const std::vector<Example> all = [] {
    std::vector<Example> v;
    const fs::path root = fs::path(KOVIRA_SOURCE_DIR);
    for (const char* folder :
         { "examples/data", "examples/models", "tests/data/import" }) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(root / folder, ec)) {
        if (!e.is_regular_file() || e.file_size() > 4096)
          continue; // the large octamer would make a refinement slow
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (e.path().extension() == ".spin") {
          // Only clusters that diagonalise in a moment. Instrumented, the
          // complex solver of an anisotropic cluster is some hundred times
          // slower than built for use: a Zeeman diagram of the 216-state
          // triangle took minutes, so only a few states there.
          std::istringstream text(ss.str());
          try {
            const SpinFile f = readSpinFile(text);
            if (clusterDimension(f.cluster) > (f.anisotropic ? 10 : 1000))
              continue;
          } catch (const SpinFileError&) {
            continue;
          }
        }
        v.push_back({ e.path().filename().string(), ss.str() });
      }
    }
    return v;
  }();
  return all;
}

// The private folder of this process, emptied and filled with the examples.
const fs::path& freshFolder()
{
  static const fs::path dir = [] {
    std::string pattern =
      (fs::temp_directory_path() / "kovira-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      std::abort();
    return fs::path(pattern);
  }();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    fs::remove_all(e.path(), ec);
  for (const Example& e : examples()) {
    std::ofstream out(dir / e.name, std::ios::binary);
    out << e.bytes;
  }
  return dir;
}

// The last part of a file name, with only letters, digits, '.', '-' and
// '_' kept (others become '_'), never hidden, at most 65 characters.
std::string sanitisedBasename(const std::string& name)
{
  std::string base = name.substr(name.find_last_of('/') + 1);
  if (base.size() > 64)
    base.resize(64);
  for (char& c : base) {
    const auto u = static_cast<unsigned char>(c);
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
          (u >= '0' && u <= '9') || c == '.' || c == '-' || c == '_'))
      c = '_';
  }
  // No hidden names: those are the safe writer's temporary files.
  if (base.empty() || base.front() == '.')
    base.insert(0, "f");
  return base;
}

} // namespace

void batchScript(std::string_view bytes)
{
  const fs::path& dir = freshFolder();
  std::set<std::string> exampleModels;
  for (const Example& e : examples())
    exampleModels.insert(e.name);

  // Rewrite the script line by line as runBatch splits it.
  std::string script;
  bool refined = false;
  bool foreignModel = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos)
      end = bytes.size();
    std::string line(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const std::size_t sp = line.find(' ');
    const std::string word = line.substr(0, sp);
    const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (word == "import") {
      // Both file names go into the folder; the keys stay, re-quoted.
      std::vector<std::string> words;
      try {
        words = splitArguments(rest);
      } catch (const Failure&) {
        continue;
      }
      line = word;
      for (std::size_t i = 0; i < words.size(); ++i)
        line +=
          " \"" +
          (i < 2 ? (dir / sanitisedBasename(words[i])).string() : words[i]) +
          "\"";
    } else if ((word == "read" || word == "mread" || word == "model" ||
                word == "save" || word == "savescreen" ||
                word == "saveproject" || word == "openproject") &&
               !rest.empty()) {
      const std::string base = sanitisedBasename(rest);
      if (word == "model" && !exampleModels.count(base))
        foreignModel = true;
      line = word + " " + (dir / base).string();
    } else if ((word == "build" || word == "levels") && !rest.empty()) {
      // build IN OUT, levels FILE [T]: both names kept inside the folder.
      const std::size_t sp2 = rest.find(' ');
      const std::string first = rest.substr(0, sp2);
      const std::string second =
        sp2 == std::string::npos ? "" : rest.substr(sp2 + 1);
      line = word + " " +
             (word == "levels" && first == "-"
                ? first
                : (dir / sanitisedBasename(first)).string());
      if (!second.empty())
        line +=
          " " + (word == "levels" ? second
                                  : (dir / sanitisedBasename(second)).string());
    } else if (word == "refine") {
      if (refined || foreignModel)
        continue;
      refined = true;
    } else if ((word == "zeeman" || word == "magnet") && foreignModel) {
      // A written cluster of 2 500 states at 1 001 fields takes minutes:
      // slow, not wrong.
      continue;
    } else if (word == "magnet") {
      // grid=200 is 80 000 orientations, a quarter of a minute even for one
      // ion here; a coarser grid takes the same paths.
      std::istringstream in(line);
      line.clear();
      for (std::string w; in >> w;) {
        if (w.rfind("grid=", 0) == 0) {
          const auto n = parseDouble(w.substr(5));
          if (n && *n > 24)
            w = "grid=24";
        }
        line += (line.empty() ? "" : " ") + w;
      }
    }
    script += line;
    script += '\n';
  }

  std::istringstream in(script);
  std::ostringstream out, err;
  BatchOptions options;
  options.baseDir = dir.string();
  options.keepGoing = true;
  const int code = runBatch(in, out, err, options);
  if (code != 0 && code != 2 && code != 3)
    std::abort();
  // A save, failed or not, leaves no temporary file behind (the script's
  // own names are never hidden ones).
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().front() == '.')
      std::abort();
}

} // namespace kovira::fuzz
