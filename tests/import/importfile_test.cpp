/*
 * Tests the import path from key words to a written data file. splitArguments and parseImportKeys
 * turn a key=value string into ReductionOptions, importRawFile reads a raw measurement file with
 * them and returns the data file's text, and parseDataFile reads that text back. The key tests
 * check each field and each refusal's exact Failure message. The file tests compare the written
 * comment and pairs byte for byte. One compares against a measured example kept beside the source
 * tree and is skipped when it is absent.
 */
#include "base/failure.h"
#include "base/freeformat.h"
#include "io/datafile.h"
#include "io/importargs.h"
#include "io/importfile.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kovira;

namespace {

// Any bad word comes out of here as a thrown Failure, which the refusal tests catch.
ReductionOptions keys(const std::string& args)
{
  return parseImportKeys(splitArguments(args));
}

std::string fixturePath(const std::string& name)
{
  return std::string(KOVIRA_SOURCE_DIR) + "/tests/data/import/" + name;
}

// The shared measured data beside the project (KOVIRA_SHARED_DATA names
// another place); empty when there is none.
std::string sharedData()
{
  const char* env = std::getenv("KOVIRA_SHARED_DATA");
  // An unset or empty KOVIRA_SHARED_DATA falls back to shared/data beside the source tree.
  const std::string dir =
    env && *env ? env : std::string(KOVIRA_SOURCE_DIR) + "/../shared/data";
  // Only the raw file's presence is checked; the test also reads FeCl2pym_ZFC.dat from the same
  // directory.
  return std::filesystem::exists(dir + "/raw/FeCl2pym_ZFC.rso.dat") ? dir : "";
}

} // namespace

TEST(ImportKeys, ReadsEveryKey)
{
  // Quoted values keep their spaces. holder=chi:EMU/MOL:MG:G/MOL fills chi, mass and molar mass
  // and names the holder "custom".
  const ReductionOptions o =
    keys("mass=4.5 molarmass=206.84 field=100 sample=\"Fe chain\" "
         "moment=\"DC Moment Free Ctr (emu)\" error=none temperature=T "
         "fieldcolumn=none formula=\"Fe2+ 2Cl-\" holder=chi:-1e-4:2:50 tmin=2 "
         "tmax=300 branch=2 merge=0.25 max=150 spacing=logT");
  EXPECT_EQ(o.massMg, 4.5);
  EXPECT_EQ(o.molarMass, 206.84);
  EXPECT_EQ(o.fieldOe, 100);
  EXPECT_EQ(o.sample, "Fe chain");
  EXPECT_EQ(o.columns.moment, "DC Moment Free Ctr (emu)");
  EXPECT_EQ(o.columns.error, "none");
  EXPECT_EQ(o.columns.temperature, "T");
  EXPECT_EQ(o.columns.field, "none");
  EXPECT_EQ(o.dia.kind, Diamagnetism::Formula);
  EXPECT_EQ(o.dia.formula, "Fe2+ 2Cl-");
  EXPECT_EQ(o.holder.name, "custom");
  EXPECT_EQ(o.holder.chiMol, -1e-4);
  EXPECT_EQ(o.holder.massMg, 2);
  EXPECT_EQ(o.holder.molarMass, 50);
  EXPECT_EQ(o.tmin, 2);
  EXPECT_EQ(o.tmax, 300);
  EXPECT_EQ(o.branch.kind, Branch::Run);
  EXPECT_EQ(o.branch.run, 2);
  EXPECT_EQ(o.mergeK, 0.25);
  EXPECT_EQ(o.maxPairs, 150);
  EXPECT_TRUE(o.logSpacing);

  EXPECT_EQ(keys("dia=rough").dia.kind, Diamagnetism::Rough);
  // Eicosane takes the fixed -243.06e-6 emu/mol, the Pascal sum for C20H42; holder=none leaves the
  // name empty.
  EXPECT_EQ(keys("holder=eicosane:5.9").holder.chiMol, -243.06e-6);
  EXPECT_EQ(keys("holder=gelatine:30").holder.name, "gelatine");
  EXPECT_EQ(keys("holder=none").holder.name, "");
}

TEST(ImportKeys, RefusesWithTheCause)
{
  struct Case
  {
    const char* args;
    const char* message;
  };
  // Messages are compared whole; an unknown key lists every accepted key in order.
  const Case cases[] = {
    { "mass=4,5", "mass: '4,5' is not a number" },
    { "masss=4",
      "unknown key 'masss' (mass, molarmass, field, sample, "
      "moment, error, temperature, fieldcolumn, dia, formula, "
      "holder, tmin, tmax, branch, merge, max, spacing)" },
    { "4.5", "'4.5' is not key=value" },
    { "dia=-1e-4 formula=C6H6", "give dia or formula, not both" },
    { "holder=eicosane",
      "holder: 'eicosane' is not none, eicosane:MG, "
      "gelatine:MG or chi:EMU/MOL:MG:G/MOL" },
    { "holder=chi:x:1:2", "holder chi: 'x' is not a number" },
    { "branch=0",
      "branch: '0' is not all, rising, falling or a run number "
      "from 1" },
    { "max=201", "max: '201' is not a count from 1 to 200" },
    { "spacing=log", "spacing: 'log' is not T or logT" },
    { "moment=\"Long Moment", "a double quote is not closed" },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // keys must throw; returning means the words were accepted, which fails the case.
    try {
      keys(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_STREQ(f.what(), c.message);
    }
  }
}

// The written file: the comment names every correction, then the heading
// and the pairs, CR LF; Read File takes it back whole.
TEST(ImportFile, WritesTheDataFile)
{
  // The mass, 12.3 mg, comes from the file's header. The holder correction is -2.4306e-4 x
  // (3.1/282.55) / (12.3/249.68), about -5.413e-5 emu/mol. Adding -1.161e-4 from the formula gives
  // -1.702326e-4, so +0.000170233 is added to m/(H n).
  const Imported im = importRawFile(
    fixturePath("squid-old.dat"),
    keys("molarmass=249.68 formula=\"Cu2+ SO42- 5H2O\" holder=eicosane:3.1 "
         "branch=rising tmax=100"));
  const std::string comment =
    "CuSO4.5H2O from squid-old.dat: 12.3 mg, M 249.68 g/mol, 1000 Oe; "
    "chi_dia -0.0001161 emu/mol (Pascal's constants of Cu2+ SO42- 5H2O); "
    "holder eicosane 3.1 mg (-0.00024306 emu/mol, 282.55 g/mol) = "
    "-5.41326e-05 emu/mol; added to m/(H n): 0.000170233 emu/mol; rising "
    "runs; T up to 100 K";
  const std::string head = comment + "\r\nT (K),chi (emu/mol)\r\n";
  ASSERT_EQ(im.text.substr(0, head.size()), head);
  // Curie-Weiss with g = 2.2, S = 1/2, theta = -0.5 K, as written.
  EXPECT_EQ(im.text.substr(head.size()),
            "2,0.181571\r\n5,0.0825323\r\n10,0.0432312\r\n20,0.0221428\r\n"
            "50,0.00898867\r\n100,0.00451669\r\n");
  // The comment survives the round trip, and only the six rising points up to 100 K are kept.
  const DataFile df = parseDataFile(im.text);
  EXPECT_EQ(df.comment, comment);
  EXPECT_EQ(df.t.size(), 6u);

  // A name given wins over the header's; merging and thinning are said.
  ReductionOptions o = keys("molarmass=249.68 sample=CuSulf merge=6 max=3");
  const Imported thin = importRawFile(fixturePath("squid-old.dat"), o);
  EXPECT_NE(thin.text.find("CuSulf from squid-old.dat"), std::string::npos);
  EXPECT_NE(thin.text.find("; merged within 6 K; thinned to 3 evenly in T\r\n"),
            std::string::npos);
}

TEST(ImportFile, UnreadableFileIsNamed)
{
  try {
    importRawFile(fixturePath("no-such-file.dat"), keys("mass=1"));
    ADD_FAILURE() << "accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()).rfind("cannot read ", 0), 0u) << f.what();
  }
}

// The measured FeCl2(pyrimidine) file converted by hand by the authors of
// its source, reproduced from the instrument's file to its printed digits.
TEST(ImportFile, ReproducesTheSharedMeasuredExample)
{
  const std::string dir = sharedData();
  if (dir.empty())
    GTEST_SKIP() << "the shared measured data is not beside the project";
  const Imported im = importRawFile(
    dir + "/raw/FeCl2pym_ZFC.rso.dat",
    keys("mass=4.5 molarmass=206.84 dia=-111.8e-6 holder=eicosane:5.9"));
  std::string text, reason;
  // The expected file is read whole, up to 1 MiB.
  ASSERT_TRUE(readWholeFile(dir + "/FeCl2pym_ZFC.dat", 1 << 20, text, reason));
  const DataFile expected = parseDataFile(text);
  const DataFile got = parseDataFile(im.text);
  ASSERT_EQ(got.t.size(), expected.t.size());
  ASSERT_EQ(got.t.size(), 88u);
  for (std::size_t i = 0; i < got.t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.t[i], expected.t[i]);
    // Six significant digits: within half a unit of the sixth.
    const float unit = std::pow(
      10.0f, std::floor(std::log10(std::fabs(expected.chi[i]))) - 5.0f);
    EXPECT_NEAR(got.chi[i], expected.chi[i], 0.5f * unit);
  }
  // And line by line, as the file prints them.
  const auto rows = [](const std::string& s) {
    // Drops the comment and heading lines, whose text differs, leaving only the pairs.
    return s.substr(s.find('\n', s.find('\n') + 1) + 1);
  };
  EXPECT_EQ(rows(im.text), rows(text));
}

// No correction at all sums to zero, which is written 0, never -0.
TEST(ImportFile, ZeroCorrectionsAreWrittenZero)
{
  // dia=0 and no holder key give a total correction of exactly zero.
  const Imported im =
    importRawFile(fixturePath("table.csv"),
                  keys("mass=7.5 molarmass=266.45 moment=\"m (emu)\" dia=0"));
  const std::string line1 = im.text.substr(0, im.text.find('\r'));
  EXPECT_NE(line1.find("chi_dia 0 emu/mol"), std::string::npos) << line1;
  EXPECT_NE(line1.find("added to m/(H n): 0 emu/mol"), std::string::npos)
    << line1;
  // A negative zero would print as " -0 " in this line.
  EXPECT_EQ(line1.find(" -0 "), std::string::npos) << line1;
}
