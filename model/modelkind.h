#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kovira {

// The kinds of model a model file can describe. The values are the codes
// RunState::fitkind holds (and the remark shows after a load), so they never
// change; a new kind takes the next free code.
enum class ModelKind : std::int16_t
{
  None = 0,    // no model loaded: chi is the Curie-Weiss tail of 0
  Cluster = 1, // "cluster": Boltzmann sum over the states of a spin cluster
  Power = 2,   // "power": ratio of two power series in |J1|/T
  Power2 = 3,  // "power2": high-temperature series in J1/T
  Power3 = 4,  // "power3": series in J1/T with S(S+1) powers
  HSLS = 5,    // "HSLS": thermal high-spin / low-spin equilibrium
  Power4 = 6,  // "power4": Pade approximant in J1/T with J2 coefficients
  Fisher = 7,  // "Fisher": Fisher's classical spin chain
  Spin = 8     // a ".spin" cluster, solved by exact diagonalisation
};

// The fitkind code of a kind, and the kind of a code (a code outside the
// enumerators stays as it is and is refused where it is evaluated).
constexpr std::int16_t kindCode(ModelKind k)
{
  return static_cast<std::int16_t>(k);
}
constexpr ModelKind kindOf(std::int16_t code)
{
  return static_cast<ModelKind>(code);
}

// The kinds whose body is rows of series coefficients in pcoef, with
// nterms rows.
constexpr bool isSeries(ModelKind k)
{
  return k == ModelKind::Power || k == ModelKind::Power2 ||
         k == ModelKind::Power3 || k == ModelKind::Power4;
}

// The kind a model file's line-3 keyword names (matched exactly against the
// whole rest of the line), or none.
constexpr std::optional<ModelKind> kindByKeyword(std::string_view keyword)
{
  struct Entry
  {
    std::string_view keyword;
    ModelKind kind;
  };
  constexpr Entry Keywords[] = {
    { "cluster", ModelKind::Cluster }, { "power", ModelKind::Power },
    { "power2", ModelKind::Power2 },   { "power3", ModelKind::Power3 },
    { "power4", ModelKind::Power4 },   { "HSLS", ModelKind::HSLS },
    { "Fisher", ModelKind::Fisher }
  };
  for (const Entry& e : Keywords)
    if (e.keyword == keyword)
      return e.kind;
  return std::nullopt;
}

} // namespace kovira
