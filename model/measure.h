#pragma once

namespace kovira {

// The quantity a fit compares with the data: chi, 1/chi or chi*T (the
// refine-on options Option5, Option6 and Option7).
enum class Measure
{
  None,
  Chi,
  InvChi,
  ChiT
};

// The measure as the refine-on options name it: "X", "1/X", "XT" ("" for
// None).
constexpr const char* measureName(Measure m)
{
  switch (m) {
    case Measure::Chi:
      return "X";
    case Measure::InvChi:
      return "1/X";
    case Measure::ChiT:
      return "XT";
    case Measure::None:
      break;
  }
  return "";
}

} // namespace kovira
