/*
 * Checks that the Evaluator built from a loaded model gives the same chi as chicalc for each
 * listed model kind, and that its analytic derivatives match central differences of its own
 * values. For each kind a Session loads the file through Command10, g, theta, alpha and TIP are
 * typed into the UI, and J1 and J2 go into Jval. The Evaluator is then built from modelSpec of
 * that state, and the same numbers are copied into ParamValues. Models not among the examples are
 * written to the temp directory from header plus a kind-specific body.
 */
#include "base/conversions.h"
#include "core/chicalc.h"
#include "model/evaluator.h"
#include "tests/ui/session.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

using namespace kovira;
using kovira::test::Session;
using kovira::test::sourcePath;

namespace {

std::string header(const std::string& kind,
                   const std::string& nJ = "1",
                   const std::string& spin = "0.5")
{
  // NMON is fixed at 2, while the kind, NJ and SPIN vary per case.
  return "A title\nPICT: \nKIND: " + kind + "\nHAM: H\nNMON:2\nSPIN:" + spin +
         "\nNJ:  " + nJ + "\n";
}

std::string modelFile(const std::string& name, const std::string& text)
{
  const std::string path = kovira::test::tempDir() + name;
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct KindCase
{
  const char* name;
  std::string path;
  // These go into Jval[1] and Jval[2] before the Evaluator is built.
  float J1, J2;
};

std::vector<KindCase> kinds()
{
  return {
    { "cluster dimer", sourcePath("examples/models/cu-dimer.fit"), -40, 0 },
    { "cluster octamer",
      sourcePath("examples/models/kambe-octamer.fit"),
      -3,
      -1 },
    { "power",
      sourcePath("examples/models/cu-chain-bonner-fisher.fit"),
      -20,
      0 },
    { "power2",
      modelFile("p2.fit", header("power2") + "NTRM:2\nx\n0.5\n-0.25\n{END}\n"),
      7,
      0 },
    { "power3",
      modelFile("p3.fit",
                header("power3", "1", "1") + "NTRM:2\nx\n1 99\n2 3\n{END}\n"),
      -5,
      0 },
    { "HSLS", sourcePath("examples/models/fe-spin-crossover.fit"), 12000, 60 },
    { "HSLS 5/2-1/2",
      modelFile("hsls.fit",
                header("HSLS", "2", "2.5") + "SPIN: a b\n2.5 0.5\n{END}\n"),
      9000,
      45 },
    { "power4",
      modelFile("p4.fit",
                header("power4", "2") +
                  "NTRM:6\nx\n1 0.5 0 0 0\n0.25 0 0 0 0\n0 0 0 0 0\n"
                  "0 0.25 0 0 0\n0 0 0 0 0\n0 0 0 0 0.0625\n{END}\n"),
      -10,
      3 },
    { "Fisher", sourcePath("examples/models/mn-chain-fisher.fit"), -1.5, 0 },
  };
}

} // namespace

// The number path gives what chicalc gives from the fields, kind by kind,
// and its derivatives match central differences of its own values.
TEST(Evaluator, AgreesWithChicalcAndItsDerivatives)
{
  const double Ts[] = { 2, 17.5, 120, 300 };
  for (const KindCase& c : kinds()) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(s.clickWith(Ctl::Command10, c.path).ok);
    s.ui.setText(Ctl::g_value, "2.07");
    s.ui.setText(Ctl::theta, "-1.5");
    s.ui.setText(Ctl::alpha, "0.04");
    s.ui.setText(Ctl::TIP, "0.0002");
    s.rs->Jval[1] = c.J1;
    s.rs->Jval[2] = c.J2;
    const Evaluator model(modelSpec(*s.rs));
    ParamValues p{};
    // Jval is indexed from 1 and the J slots of ParamValues from 0, so Jval[1] lands in p[0].
    for (std::size_t k = 1; k <= MaxJ; ++k)
      p[k - 1] = static_cast<double>(s.rs->Jval[k]);
    p[at(Param::G)] = 2.07;
    p[at(Param::Theta)] = -1.5;
    p[at(Param::Alpha)] = 0.04;
    p[at(Param::Tip)] = 0.0002;

    std::array<std::vector<double>, ParamCount> d;
    for (auto& v : d)
      v.assign(std::size(Ts), 0.0);
    Derivatives want{ {}, &d };
    want.want.fill(true);
    double chi[std::size(Ts)];
    model.evaluate(p, Ts, std::size(Ts), chi, nullptr, &want, ThreadBudget());
    for (std::size_t t = 0; t < std::size(Ts); ++t) {
      const double ref = chicalc(*s.rs, s.ui, Ts[t]);
      EXPECT_NEAR(chi[t], ref, 1e-13 * std::fabs(ref)) << Ts[t];
    }
    for (std::size_t q = 0; q < ParamCount; ++q) {
      SCOPED_TRACE(paramName(static_cast<Param>(q)));
      // The step scales with the value but has a floor: J1 = -40 gives h = 4e-4, and a zero slot
      // gives h = 1e-8.
      const double h = 1e-5 * std::max(std::fabs(p[q]), 1e-3);
      ParamValues up = p, down = p;
      up[q] += h;
      down[q] -= h;
      double cu[std::size(Ts)], cd[std::size(Ts)];
      model.evaluate(
        up, Ts, std::size(Ts), cu, nullptr, nullptr, ThreadBudget());
      model.evaluate(
        down, Ts, std::size(Ts), cd, nullptr, nullptr, ThreadBudget());
      for (std::size_t t = 0; t < std::size(Ts); ++t) {
        // Dividing by up - down rather than 2h uses the step actually taken after rounding.
        const double fd = (cu[t] - cd[t]) / (up[q] - down[q]);
        // The first term allows for rounding noise in the difference, which grows as chi/h; the
        // second is a relative allowance.
        EXPECT_NEAR(
          d[q][t], fd, 1e-12 * std::fabs(chi[t]) / h + 2e-5 * std::fabs(fd))
          << Ts[t];
      }
    }
  }
}
