#include "runstate.h"

namespace kovira {

RunStateSmall saveSmall(const RunState& rs)
{
  RunStateSmall s;
  s.tdat = rs.tdat;
  s.xdat = rs.xdat;
  s.npts = rs.npts;
  s.nterms = rs.nterms;
  s.nmono = rs.nmono;
  s.spin = rs.spin;
  s.nJ = rs.nJ;
  s.Jval = rs.Jval;
  s.fitkind = rs.fitkind;
  s.done = { rs.doneJ1, rs.doneJ2,    rs.doneJ3,   rs.doneJ4,
             rs.doneg,  rs.donetheta, rs.donealpha };
  s.dJ = rs.dJ;
  s.dg = rs.dg;
  s.dtheta = rs.dtheta;
  s.dalpha = rs.dalpha;
  return s;
}

void restoreSmall(RunState& rs, const RunStateSmall& s)
{
  rs.tdat = s.tdat;
  rs.xdat = s.xdat;
  rs.npts = s.npts;
  rs.nterms = s.nterms;
  rs.nmono = s.nmono;
  rs.spin = s.spin;
  rs.nJ = s.nJ;
  rs.Jval = s.Jval;
  rs.fitkind = s.fitkind;
  rs.doneJ1 = s.done[0];
  rs.doneJ2 = s.done[1];
  rs.doneJ3 = s.done[2];
  rs.doneJ4 = s.done[3];
  rs.doneg = s.done[4];
  rs.donetheta = s.done[5];
  rs.donealpha = s.done[6];
  rs.dJ = s.dJ;
  rs.dg = s.dg;
  rs.dtheta = s.dtheta;
  rs.dalpha = s.dalpha;
}

} // namespace kovira
