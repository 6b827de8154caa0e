// An Interrupt that arrives while a large spin block is inside its LAPACK
// call: the least-squares run ends as any interrupted run does, and the
// call left behind ends on its own.
#include "base/stoppable.h"
#include "core/fieldnumber.h"
#include "tests/ui/session.h"
#include "ui/lsqcommand.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

using namespace kovira;
using kovira::test::Session;
using kovira::test::sourcePath;
using kovira::test::tempDir;

// A ring of six high-spin Fe(III), S = 5/2, alternating J1 and J2 (46 656
// states; total-spin blocks up to 609 multiplets, each a LAPACK call of
// tens of ms and more; the two labels do not commute, so every evaluation
// diagonalises afresh).
TEST(Interrupt, InsideALargeBlockEndsTheRunAsAnyInterrupt)
{
  const std::string ring = tempDir() + "fe-ring6.spin";
  {
    std::ofstream out(ring);
    out << "title      Fe(III) ring of six, alternating\nconvention -2J\n";
    for (int i = 1; i <= 6; ++i)
      out << "centre     Fe" << i << " 5/2\n";
    for (int i = 1; i <= 6; ++i)
      out << "bond       Fe" << i << " Fe" << (i % 6 + 1) << " J"
          << (i % 2 ? 1 : 2) << "\n";
  }
  // The press lands before the first point, or inside a later one: both
  // are the interrupt's own outcomes.
  for (const int poll : { 2, 40 }) {
    SCOPED_TRACE(poll);
    Session s;
    ASSERT_TRUE(
      s.clickWith(Ctl::Command1, sourcePath("examples/data/cu_dimer_j-100.dat"))
        .ok);
    ASSERT_TRUE(s.click(Ctl::Command3).ok);
    ASSERT_TRUE(s.clickWith(Ctl::Command10, ring).ok);
    s.ui.setText(Ctl::J1value, "-5");
    s.ui.setText(Ctl::J2value, "-2");
    s.ui.pressInterruptAtPoll(poll);
    LsqSetup setup;
    setup.params = { Param::J1, Param::G };
    const LsqOutcome out = cmdLeastSquares(*s.rs, s.ui, setup);
    if (out.result) {
      EXPECT_TRUE(out.result->interrupted);
      EXPECT_EQ(s.text(Ctl::remark).rfind("Least squares interrupted", 0), 0u)
        << s.text(Ctl::remark);
      EXPECT_TRUE(std::isfinite(strictdouble(s.text(Ctl::J1value))));
    } else {
      EXPECT_EQ(out.error, "interrupted before the first point was evaluated");
      EXPECT_EQ(s.text(Ctl::J1value), "-5");
    }
  }
  joinAbandoned();
  EXPECT_EQ(abandonedRunning(), 0u);
}
