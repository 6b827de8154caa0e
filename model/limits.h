#pragma once

namespace kovira {

// Table bounds of the models: cluster states, exchange constants, series
// rows. The record's arrays are sized by them.
constexpr int MaxStates = 150000;
constexpr int MaxJ = 4;
constexpr int MaxSeries = 10;
// Parameters a model may name beyond the form's rows (a ".spin" centre's
// g, D, E or Euler angle given by name).
constexpr int MaxNamed = 16;

} // namespace kovira
