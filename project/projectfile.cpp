/*
 * Saves a session as an ordered JSON project and reads it back. The session covers the data, the
 * model text, the record, the controls, the least-squares setup and runs, the plot settings and
 * any M(H) data. projectJson builds the document, and saveProject writes it. parseProject checks
 * and reads it through Reader, whose every fault is a Failure naming the dotted path of the bad
 * key. applyProject then puts the parsed Project into the RunState and the Controls. Singles are
 * stored as quoted shortest decimals that read back to the same bits, and a text that is not UTF-8
 * is stored byte by byte under "bytes".
 */
#include "projectfile.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "core/spinload.h"
#include "io/resultsfile.h"
#include "lsq/lsqreport.h"
#include "model/spinmodel.h"
#include "ui/anisocommands.h"
#include "ui/graph.h"
#include "ui/modelload.h"
#include "ui/showfit.h"
#include "ui/spincommands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace kovira {

namespace {

using Json = nlohmann::ordered_json;

// A project is a session, not a bulk file: far below this.
constexpr std::size_t MaxProjectBytes = std::size_t{ 256 } * 1024 * 1024;

// Keys of the record's "refine" object, in the same order as the done[] pointer and value arrays
// in readRecord and projectJson; changing the order here swaps which flag each key restores.
const char* const ParamNames[] = {
  "J1", "J2", "J3", "J4", "g", "theta", "alpha"
};

// ---- texts: UTF-8 as it is, other bytes one character each ----

bool isUtf8(const std::string& s)
{
  // Walks one encoded character per pass: `more` is the number of continuation bytes its lead byte
  // asks for. Lead bytes 0x80 to 0xC1 and 0xF5 and above fall to the last branch and are refused,
  // so a lone continuation byte or a two-byte overlong lead fails at once.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      more = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      more = 3;
    else if (c >= 0x80)
      return false;
    // The character needs bytes i+1 to i+more, so more than `more` bytes must remain; with size 3,
    // i = 1 and more = 2 only index 2 is left, and the text is refused.
    if (s.size() - i <= more)
      return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
        return false;
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    const auto c1 = more > 0 ? static_cast<unsigned char>(s[i + 1]) : 0;
    // For example, E0 80 80 would spell U+0000 in three bytes and fails here, while E0 A0 80 is
    // the shortest form of U+0800 and passes.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) ||
        (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
      return false;
    i += more + 1;
  }
  return true;
}

// Valid UTF-8 goes in as a plain JSON string. Any other text has each byte taken as the code point
// of the same value and written as UTF-8, wrapped as {"bytes": ...}, which Reader::text turns back
// into the exact bytes.
Json textJson(const std::string& s)
{
  if (isUtf8(s))
    return s;
  std::string chars;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      chars += ch;
    } else {
      // A byte of 0x80 or above becomes two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
      // 0xA9, so it is stored as C3 A9.
      chars += static_cast<char>(0xC0 | (b >> 6));
      chars += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return Json{ { "bytes", chars } };
}

// ---- singles: the shortest decimal that reads back to the same bits ----

std::uint32_t bitsOf(float v)
{
  std::uint32_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Tries 1 to 9 significant digits and returns the first text that parseSingle reads back to the
// identical bit pattern. For example, 0.1f already round-trips as "0.1" at one digit. A non-finite
// value is refused because the record's numbers must read back as numbers.
std::string singleText(float v)
{
  if (!std::isfinite(v))
    throw Failure("a number of the record is not finite");
  char buf[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    const auto back = parseSingle(buf);
    // Bits are compared rather than values, so -0 and +0 are told apart and each must round-trip
    // as itself.
    if (back && bitsOf(*back) == bitsOf(v))
      return buf;
  }
  return buf; // nine digits always read back
}

// ---- reading, with the place of a fault in the message ----

class Reader
{
public:
  // Holds only the file name. Each accessor checks one JSON value and, on a fault, throws through
  // fail with the file name, the dotted place (such as "record.refine.J1") and what is wrong.
  explicit Reader(std::string name)
    : m_name(std::move(name))
  {
  }

  [[noreturn]] void fail(const std::string& where,
                         const std::string& what) const
  {
    throw Failure("project file " + m_name + ": " + where + " " + what);
  }

  const Json& member(const Json& obj,
                     const std::string& where,
                     const char* key) const
  {
    if (!obj.is_object())
      fail(where, "is not an object");
    auto it = obj.find(key);
    // At top level `where` is empty, so the message reads "version is missing" rather than
    // ".version is missing".
    if (it == obj.end())
      fail(where.empty() ? key : where + "." + key, "is missing");
    return *it;
  }

  // Reads a plain string, or the {"bytes": ...} object that textJson writes for non-UTF-8 text.
  // Anything else fails; fail is [[noreturn]], so the function needs no return after it.
  std::string text(const Json& v, const std::string& where) const
  {
    if (v.is_string())
      return v.get<std::string>();
    if (v.is_object() && v.size() == 1 && v.contains("bytes") &&
        v["bytes"].is_string()) {
      const std::string chars = v["bytes"].get<std::string>();
      std::string out;
      for (std::size_t i = 0; i < chars.size(); ++i) {
        const auto c = static_cast<unsigned char>(chars[i]);
        if (c < 0x80) {
          out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < chars.size()) {
          // Inverse of textJson: C3 A9 gives ((0xC3 & 3) << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 =
          // 0xE9. Only leads C2 and C3 can arise from one byte, so any other lead is refused
          // below.
          out +=
            static_cast<char>(((c & 0x03) << 6) |
                              (static_cast<unsigned char>(chars[++i]) & 0x3F));
        } else {
          fail(where, "holds a character beyond one byte");
        }
      }
      return out;
    }
    fail(where, "must be a text");
  }

  std::string text(const Json& obj,
                   const std::string& where,
                   const char* key) const
  {
    return text(member(obj, where, key), join(where, key));
  }

  // Singles are kept as quoted decimals written by singleText, so parseSingle restores exactly the
  // float that was saved; a bare JSON number is refused.
  float single(const Json& v, const std::string& where) const
  {
    if (!v.is_string())
      fail(where, "must be a number in quotes");
    const auto f = parseSingle(v.get<std::string>());
    if (!f)
      fail(where, "is not a number: " + quotedItem(v.get<std::string>()));
    return *f;
  }

  float single(const Json& obj, const std::string& where, const char* key) const
  {
    return single(member(obj, where, key), join(where, key));
  }

  long long integer(const Json& obj,
                    const std::string& where,
                    const char* key,
                    long long lo,
                    long long hi) const
  {
    const Json& v = member(obj, where, key);
    if (!v.is_number_integer())
      fail(join(where, key), "must be a whole number");
    // An unsigned value is capped at 2^62 before the cast, so one beyond the long long range
    // cannot turn negative and slip past the range check; it is then refused wherever hi is below
    // 2^62.
    const auto n = v.is_number_unsigned()
                     ? static_cast<long long>(std::min<std::uint64_t>(
                         v.get<std::uint64_t>(), std::uint64_t{ 1 } << 62))
                     : v.get<long long>();
    if (n < lo || n > hi)
      fail(join(where, key),
           "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
    return n;
  }

  bool flag(const Json& obj, const std::string& where, const char* key) const
  {
    const Json& v = member(obj, where, key);
    if (!v.is_boolean())
      fail(join(where, key), "must be true or false");
    return v.get<bool>();
  }

  // Null stands for "no value" and yields ifNull. Bounds use this for infinite sides (-Inf or
  // Inf), and the field uses -1 so that a null field fails its >= 0 check.
  double number(const Json& v, const std::string& where, double ifNull) const
  {
    if (v.is_null())
      return ifNull;
    if (!v.is_number())
      fail(where, "must be a number or null");
    return v.get<double>();
  }

  const Json& array(const Json& obj,
                    const std::string& where,
                    const char* key) const
  {
    const Json& v = member(obj, where, key);
    if (!v.is_array())
      fail(join(where, key), "must be a list");
    return v;
  }

  const Json& object(const Json& obj,
                     const std::string& where,
                     const char* key) const
  {
    const Json& v = member(obj, where, key);
    if (!v.is_object())
      fail(join(where, key), "must be an object");
    return v;
  }

  // Builds the dotted place of a key for messages: "" plus "version" gives "version", and "record"
  // plus "J" gives "record.J".
  static std::string join(const std::string& where, const char* key)
  {
    return where.empty() ? key : where + "." + key;
  }

  const std::string& name() const { return m_name; }

private:
  std::string m_name;
};

// The controls a project keeps: those a session dump shows.
bool keepsText(Ctl c)
{
  return info(c).dumpText;
}
bool keepsVisible(Ctl c)
{
  return info(c).dumpVisible;
}

// JSON has no infinity, so a side that is not finite (infinite or NaN) is written as null, and
// readBound reads a null lower side as -Inf and a null upper side as +Inf.
Json boundJson(const BoundSpec& b)
{
  auto side = [](double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
  };
  const char* mode = b.mode == BoundSpec::Mode::Default ? "default"
                     : b.mode == BoundSpec::Mode::None  ? "none"
                                                        : "range";
  return { { "mode", mode }, { "lower", side(b.lo) }, { "upper", side(b.hi) } };
}

// The fixed parameters are searched first, then the model's names up to MaxNamed, so a named
// parameter spelled like a fixed one resolves to the fixed slot.
std::optional<Param> paramByName(const std::string& n,
                                 const std::vector<std::string>& named = {})
{
  for (std::size_t i = 0; i < ParamCount; ++i)
    if (n == paramName(static_cast<Param>(i)))
      return static_cast<Param>(i);
  for (std::size_t k = 0; k < named.size() && k < MaxNamed; ++k)
    if (n == named[k])
      return namedParam(k);
  return std::nullopt;
}

// The names of a ".spin" model's named parameters, in slot order.
std::vector<std::string> modelNames(const Project& p)
{
  // Empty unless a ".spin" model is loaded, so a "named" key or a named bound in any other project
  // is refused or ignored.
  return p.hasModel && p.spinModel ? p.spin.params : std::vector<std::string>{};
}

// ChiT breaks out to the shared return, so "chit" is also what any value outside the listed cases
// gets. readPlot matches names through this same function, so the written and accepted spellings
// cannot drift apart.
const char* figureViewName(FigureView v)
{
  switch (v) {
    case FigureView::Chi:
      return "chi";
    case FigureView::InvChi:
      return "invchi";
    case FigureView::ChiT:
      break;
    case FigureView::Mh:
      return "mh";
    case FigureView::MhT:
      return "mht";
  }
  return "chit";
}

// A null "data" leaves hasData false and no points. Otherwise every point is a pair of quoted
// singles, and the count is checked against MaxPoints before any point is read. Optional sigma
// must hold one positive, finite error per point.
void readData(const Reader& r, const Json& d, Project& p)
{
  if (d.is_null())
    return;
  p.hasData = true;
  p.dataPath = r.text(d, "data", "file");
  p.dataName = r.text(d, "data", "name");
  const Json& points = r.array(d, "data", "points");
  if (points.size() > static_cast<std::size_t>(MaxPoints))
    r.fail("data.points",
           "holds more than " + std::to_string(MaxPoints) + " points");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::string where = "data.points[" + std::to_string(i) + "]";
    if (!points[i].is_array() || points[i].size() != 2)
      r.fail(where, "must be a pair [T, chi]");
    p.t.push_back(r.single(points[i][0], where));
    p.chi.push_back(r.single(points[i][1], where));
  }
  // The errors of chi, when the data came with them.
  if (!d.contains("sigma"))
    return;
  const Json& sigma = r.array(d, "data", "sigma");
  if (sigma.size() != points.size())
    r.fail("data.sigma", "must hold one error per point");
  for (std::size_t i = 0; i < sigma.size(); ++i) {
    const std::string where = "data.sigma[" + std::to_string(i) + "]";
    const float v = r.single(sigma[i], where);
    // The negated test also catches NaN, which fails every comparison.
    if (!(v > 0) || !std::isfinite(v))
      r.fail(where, "must be positive");
    p.extras.sigma.push_back(v);
  }
}

// A null model leaves hasModel false; the kind, "fit" or "spin", chooses which parser
// parseModelText uses for the text.
void readModel(const Reader& r, const Json& m, Project& p)
{
  if (m.is_null())
    return;
  p.hasModel = true;
  p.modelPath = r.text(m, "model", "path");
  p.modelText = r.text(m, "model", "text");
  const std::string kind = r.text(m, "model", "kind");
  if (kind != "fit" && kind != "spin")
    r.fail("model.kind", "must be \"fit\" or \"spin\"");
  p.spinModel = kind == "spin";
}

// Each int16 field is range-checked to int16 limits (nJ to 0..MaxJ) before its cast, so nothing
// truncates. "J" holds exactly MaxJ values, stored at Jval[1..MaxJ] to keep the record's 1-based
// layout. Refine flags must be 0 or 1 and follow ParamNames order.
void readRecord(const Reader& r, const Json& j, Project& p)
{
  const std::string w = "record";
  RunStateSmall& s = p.record;
  constexpr long long I16 = std::numeric_limits<std::int16_t>::max();
  s.fitkind =
    static_cast<std::int16_t>(r.integer(j, w, "fitkind", -I16 - 1, I16));
  s.nterms = r.single(j, w, "nterms");
  s.nmono = static_cast<std::int16_t>(r.integer(j, w, "nmono", -I16 - 1, I16));
  s.spin = r.single(j, w, "spin");
  s.nJ = static_cast<std::int16_t>(r.integer(j, w, "nJ", 0, MaxJ));
  const Json& J = r.array(j, w, "J");
  if (J.size() != MaxJ)
    r.fail("record.J", "must hold " + std::to_string(MaxJ) + " numbers");
  for (std::size_t k = 1; k <= MaxJ; ++k)
    s.Jval[k] = r.single(J[k - 1], "record.J");
  const Json& refine = r.object(j, w, "refine");
  std::int16_t* done[] = { &s.doneJ1, &s.doneJ2,    &s.doneJ3,   &s.doneJ4,
                           &s.doneg,  &s.donetheta, &s.donealpha };
  for (std::size_t k = 0; k < 7; ++k)
    *done[k] = static_cast<std::int16_t>(
      r.integer(refine, "record.refine", ParamNames[k], 0, 1));
  const Json& steps = r.object(j, w, "steps");
  s.dJ = r.single(steps, "record.steps", "dJ");
  s.dg = r.single(steps, "record.steps", "dg");
  s.dtheta = r.single(steps, "record.steps", "dtheta");
  s.dalpha = r.single(steps, "record.steps", "dalpha");
  // Newer keys, optional: an older file measured at zero field.
  if (j.contains("field")) {
    // A null field reads as -1 and fails the check, so only a finite value of 0 or more is kept; a
    // file without the key leaves the field as the record's default.
    s.field = r.number(j.at("field"), "record.field", -1);
    if (!(s.field >= 0) || !std::isfinite(s.field))
      r.fail("record.field", "must be a number >= 0 (Oe)");
  }
}

// The values of the model's named parameters, after the model text is
// parsed (its names); an older file keeps the values its load gives.
void readNamed(const Reader& r, const Json& record, Project& p)
{
  // Must run after parseModelText, whose load fills p.spin.params. Each key must be one of those
  // names and its value finite; the name's position gives the slot. namedSaved tells applyProject
  // to use these values instead of the load's.
  if (!record.contains("named"))
    return;
  const Json& named = r.object(record, "record", "named");
  const std::vector<std::string> names = modelNames(p);
  for (auto it = named.begin(); it != named.end(); ++it) {
    const std::string where = "record.named." + it.key();
    const auto k = std::find(names.begin(), names.end(), it.key());
    if (k == names.end())
      r.fail(where, "is not a parameter the model names");
    const double v =
      r.number(it.value(), where, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(v))
      r.fail(where, "must be a number");
    p.record.named[static_cast<std::size_t>(k - names.begin())] = v;
  }
  p.namedSaved = true;
}

// Every control that the project keeps must appear under "text" or "visible". The second loop then
// refuses any extra key naming an unknown control or one not kept. "view" and "target" each name
// an option of group 1 or 2, or are null, and "ticked" lists tick boxes only.
void readControls(const Reader& r, const Json& j, Project& p)
{
  const std::string w = "controls";
  const Json& text = r.object(j, w, "text");
  const Json& visible = r.object(j, w, "visible");
  for (std::size_t i = 0; i < CtlCount; ++i) {
    const Ctl c = ctlAt(i);
    if (keepsText(c))
      p.controls.text[i] = r.text(text, "controls.text", name(c));
    if (keepsVisible(c))
      p.controls.visible[i] = r.flag(visible, "controls.visible", name(c));
  }
  for (const char* key : { "text", "visible" })
    for (auto it = j[key].begin(); it != j[key].end(); ++it) {
      const auto c = ctlByName(it.key());
      if (!c ||
          !(std::string(key) == "text" ? keepsText(*c) : keepsVisible(*c)))
        r.fail(std::string("controls.") + key,
               "names an unknown control '" + it.key() + "'");
    }
  // A null leaves every option of that group off. A name must resolve to a control of the stated
  // option group, whose on flag is then set.
  auto option = [&](const char* key, int group) {
    const Json& v = r.member(j, w, key);
    if (v.is_null())
      return;
    const auto c =
      v.is_string() ? ctlByName(v.get<std::string>()) : std::nullopt;
    if (!c || optionGroup(*c) != group)
      r.fail(Reader::join(w, key),
             "must name an option of its group or be null");
    p.controls.on[index(*c)] = true;
  };
  option("view", 1);
  option("target", 2);
  for (const Json& t : r.array(j, w, "ticked")) {
    const auto c =
      t.is_string() ? ctlByName(t.get<std::string>()) : std::nullopt;
    if (!c || info(*c).kind != CtlKind::Check)
      r.fail("controls.ticked", "must name tick boxes");
    p.controls.on[index(*c)] = true;
  }
}

// The mode and both sides are required; a null side becomes an infinite one through number().
void readBound(const Reader& r,
               const Json& b,
               const std::string& where,
               BoundSpec& spec)
{
  constexpr double Inf = std::numeric_limits<double>::infinity();
  const std::string mode = r.text(b, where, "mode");
  if (mode == "default")
    spec.mode = BoundSpec::Mode::Default;
  else if (mode == "none")
    spec.mode = BoundSpec::Mode::None;
  else if (mode == "range")
    spec.mode = BoundSpec::Mode::Range;
  else
    r.fail(where + ".mode", "must be default, none or range");
  spec.lo = r.number(r.member(b, where, "lower"), where + ".lower", -Inf);
  spec.hi = r.number(r.member(b, where, "upper"), where + ".upper", Inf);
}

// Parameter names resolve against the fixed names and the model's names. A bound is required for
// every fixed parameter, while a named parameter's bound is optional and otherwise stays at its
// default. "relative" is kept as a flag with weights "none", the inverse of how projectJson writes
// it. "profile", "bootstrap" and "mh" are optional keys.
void readLsqSetup(const Reader& r,
                  const Json& j,
                  LsqSetup& s,
                  const std::vector<std::string>& names)
{
  const std::string w = "lsq_setup";
  for (const Json& n : r.array(j, w, "params")) {
    const auto q =
      n.is_string() ? paramByName(n.get<std::string>(), names) : std::nullopt;
    if (!q)
      r.fail("lsq_setup.params", "must name parameters");
    s.params.push_back(*q);
  }
  const Json& bounds = r.object(j, w, "bounds");
  for (std::size_t i = 0; i < ParamCount; ++i) {
    const char* n = paramName(static_cast<Param>(i));
    readBound(r,
              r.object(bounds, "lsq_setup.bounds", n),
              "lsq_setup.bounds." + std::string(n),
              s.bounds[i]);
  }
  // The named parameters' bounds, where saved (default otherwise).
  for (std::size_t k = 0; k < names.size() && k < MaxNamed; ++k)
    if (bounds.contains(names[k]))
      readBound(r,
                r.object(bounds, "lsq_setup.bounds", names[k].c_str()),
                "lsq_setup.bounds." + names[k],
                s.bounds[ParamCount + k]);
  // At least one start; the seed is any non-negative long long.
  s.starts = static_cast<int>(r.integer(j, w, "starts", 1, 1000000));
  s.seed = static_cast<std::uint64_t>(
    r.integer(j, w, "seed", 0, std::numeric_limits<long long>::max()));
  const std::string weights = r.text(j, w, "weights");
  if (weights != "none" && weights != "relative" && weights != "sigma" &&
      weights != "interval")
    r.fail("lsq_setup.weights", "must be none, relative, sigma or interval");
  s.relative = weights == "relative";
  s.weights = s.relative ? "none" : weights;
  if (j.contains("profile")) {
    if (!j.at("profile").is_boolean())
      r.fail("lsq_setup.profile", "must be true or false");
    s.profile = j.at("profile").get<bool>();
  }
  if (j.contains("bootstrap"))
    s.bootstrap = static_cast<int>(r.integer(j, w, "bootstrap", 0, 1000000));
  if (j.contains("mh")) {
    const Json& mh = j.at("mh");
    // "mh" is either the text "only" or a weight of zero or more.
    if (mh.is_string() && mh.get<std::string>() == "only")
      s.mhOnly = true;
    else if (mh.is_number() && mh.get<double>() >= 0)
      s.mhWeight = mh.get<double>();
    else
      r.fail("lsq_setup.mh", "must be a weight >= 0 or \"only\"");
  }
}

// A run read back names its named parameters; their slots are the model's.
void namedSlots(LsqResult& run, const std::vector<std::string>& names)
{
  // Only a run parameter whose name is one of the model's gets a named slot; one with an empty or
  // unknown name keeps the slot it was read with.
  for (LsqParam& lp : run.params) {
    const auto k = std::find(names.begin(), names.end(), lp.name);
    if (!lp.name.empty() && k != names.end())
      lp.which = namedParam(static_cast<std::size_t>(k - names.begin()));
  }
}

// A null "plot" leaves `out` empty. The view may be null, and "band" is optional. Limits are null
// or four numbers, each null read as 0. Width and height are checked together and must each be 10
// to 2000 mm, so a null size, read as 0, is refused.
void readPlot(const Reader& r, const Json& j, std::optional<PlotSettings>& out)
{
  if (j.is_null())
    return;
  const std::string w = "plot";
  PlotSettings s;
  const Json& view = r.member(j, w, "view");
  if (!view.is_null()) {
    const std::string v = r.text(view, "plot.view");
    bool known = false;
    for (FigureView f : { FigureView::Chi,
                          FigureView::InvChi,
                          FigureView::ChiT,
                          FigureView::Mh,
                          FigureView::MhT })
      if (v == figureViewName(f)) {
        s.options.view = f;
        known = true;
      }
    if (!known)
      r.fail("plot.view", "must be chi, invchi, chit, mh, mht or null");
  }
  s.options.residuals = r.flag(j, w, "residuals");
  s.options.inset = r.flag(j, w, "inset");
  s.options.logT = r.flag(j, w, "logt");
  if (j.contains("band"))
    s.options.band = r.flag(j, w, "band");
  const Json& limits = r.member(j, w, "limits");
  if (!limits.is_null()) {
    if (!limits.is_array() || limits.size() != 4)
      r.fail("plot.limits", "must be [Tlo, Thi, ylo, yhi] or null");
    FigureLimits l;
    l.tLo = r.number(limits[0], "plot.limits", 0);
    l.tHi = r.number(limits[1], "plot.limits", 0);
    l.yLo = r.number(limits[2], "plot.limits", 0);
    l.yHi = r.number(limits[3], "plot.limits", 0);
    s.options.limits = l;
  }
  s.size.widthMm = r.number(r.member(j, w, "width_mm"), "plot.width_mm", 0);
  s.size.heightMm = r.number(r.member(j, w, "height_mm"), "plot.height_mm", 0);
  s.size.dpi = static_cast<int>(r.integer(j, w, "dpi", 30, 2400));
  if (!(s.size.widthMm >= 10 && s.size.widthMm <= 2000 &&
        s.size.heightMm >= 10 && s.size.heightMm <= 2000))
    r.fail("plot", "width_mm and height_mm must be from 10 to 2000");
  out = s;
}

// Rows are [H, M, T] triples of plain JSON numbers, the form projectJson writes for doubles, not
// quoted singles. The row count is capped by MaxMhRows, and each temperature must be above 0 K.
void readMh(const Reader& r, const Json& j, std::optional<MhData>& out)
{
  if (j.is_null())
    return;
  MhData d;
  d.file = r.text(j, "mh", "file");
  d.comment = r.text(j, "mh", "comment");
  const Json& rows = r.array(j, "mh", "rows");
  if (rows.size() > MaxMhRows)
    r.fail("mh.rows", "holds more than " + std::to_string(MaxMhRows) + " rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string where = "mh.rows[" + std::to_string(i) + "]";
    if (!rows[i].is_array() || rows[i].size() != 3)
      r.fail(where, "must be a row [H, M, T]");
    for (const Json& v : rows[i])
      if (!v.is_number() || !std::isfinite(v.get<double>()))
        r.fail(where, "must hold three numbers");
    d.h.push_back(rows[i][0].get<double>());
    d.m.push_back(rows[i][1].get<double>());
    d.t.push_back(rows[i][2].get<double>());
    if (!(d.t.back() > 0))
      r.fail(where, "has a temperature that is not above 0 K");
  }
  out = std::move(d);
}

// The model text as its load reads it, checked against the saved record so
// that the tables it gives are those the session had.
void parseModelText(const Reader& r, Project& p)
{
  // Without a model, only a record of model kind 0 is accepted.
  if (!p.hasModel) {
    if (p.record.fitkind != 0)
      r.fail("model", "is missing for the record's model kind");
    return;
  }
  ModelFile m;
  try {
    if (p.spinModel) {
      p.spin = readSpinText(p.modelText, p.modelPath);
      m = spinModelFile(p.spin);
    } else {
      // An unknown keyword keeps the kind in force: the saved one.
      m = parseModel(p.modelText, p.record.fitkind, p.modelPath);
      p.fit = m;
    }
  } catch (const Failure& f) {
    throw Failure("project file " + r.name() +
                  ": the model no longer loads: " + f.what());
  }
  // The reloaded model must agree with the saved record on kind, nJ and nmono, and on nterms when
  // the model fixes it. Otherwise the restored record would not match the tables the model now
  // gives.
  const bool same = m.fitkind == p.record.fitkind && m.nJ == p.record.nJ &&
                    m.nmono == p.record.nmono &&
                    (!m.nterms || *m.nterms == p.record.nterms);
  if (!same)
    r.fail("model.text",
           "no longer gives the saved model (its kind, "
           "centres, states or J count differ)");
}

} // namespace

// Writes "format" and "version" first, then the sections in a fixed order, which ordered_json
// keeps on output. "data", "model", "lsq" and "plot" are always present and null when empty,
// matching what parseProject requires. Newer keys ("named", "field", "sigma", "profile",
// "bootstrap", "mh", "lsq_runs" and the M(H) section) appear only when they hold something.
Json projectJson(const RunState& rs,
                 const Controls& ui,
                 const SessionExtras& extras)
{
  Json j;
  j["format"] = ProjectFormat;
  j["version"] = ProjectVersion;
  if (rs.npts > 0) {
    Json points = Json::array();
    // The record's points are 1-based, tdat[1..npts]; the MaxPoints cap keeps the file within what
    // readData accepts.
    for (int i = 1; i <= rs.npts && i <= MaxPoints; ++i) {
      const auto k = static_cast<std::size_t>(i);
      points.push_back({ singleText(rs.tdat[k]), singleText(rs.xdat[k]) });
    }
    j["data"] = { { "file", textJson(rs.dataPath) },
                  { "name", textJson(rs.dataName) },
                  { "points", points } };
    // The errors are written only when there is one per point, because readData refuses any other
    // count.
    if (!extras.sigma.empty() &&
        extras.sigma.size() == static_cast<std::size_t>(rs.npts)) {
      Json sigma = Json::array();
      for (float v : extras.sigma)
        sigma.push_back(singleText(v));
      j["data"]["sigma"] = sigma;
    }
  } else {
    j["data"] = nullptr;
  }
  if (!rs.modelText.empty())
    j["model"] = { { "path", textJson(rs.modelPath) },
                   { "kind", isSpinFileName(rs.modelPath) ? "spin" : "fit" },
                   { "text", textJson(rs.modelText) } };
  else
    j["model"] = nullptr;

  Json record;
  record["fitkind"] = rs.fitkind;
  record["nterms"] = singleText(rs.nterms);
  record["nmono"] = rs.nmono;
  record["spin"] = singleText(rs.spin);
  record["nJ"] = rs.nJ;
  Json J = Json::array();
  for (std::size_t k = 1; k <= MaxJ; ++k)
    J.push_back(singleText(rs.Jval[k]));
  record["J"] = J;
  const std::int16_t done[] = { rs.doneJ1, rs.doneJ2,    rs.doneJ3,   rs.doneJ4,
                                rs.doneg,  rs.donetheta, rs.donealpha };
  Json refine;
  for (std::size_t k = 0; k < 7; ++k)
    refine[ParamNames[k]] = done[k] != 0 ? 1 : 0;
  record["refine"] = refine;
  record["steps"] = { { "dJ", singleText(rs.dJ) },
                      { "dg", singleText(rs.dg) },
                      { "dtheta", singleText(rs.dtheta) },
                      { "dalpha", singleText(rs.dalpha) } };
  // A ".spin" model's named parameters and measuring field, only where
  // there are any, so that other sessions write what they always wrote.
  const std::vector<std::string> names = namedParams(rs);
  if (!names.empty()) {
    Json named = Json::object();
    for (std::size_t k = 0; k < names.size() && k < MaxNamed; ++k)
      named[names[k]] = rs.named[k];
    record["named"] = named;
  }
  // Written only when not zero; a file without the key leaves the field at its default on reading.
  if (rs.field != 0)
    record["field"] = rs.field;
  j["record"] = record;

  Json text = Json::object(), visible = Json::object(), ticked = Json::array();
  Json view = nullptr, target = nullptr;
  for (std::size_t i = 0; i < CtlCount; ++i) {
    const Ctl c = ctlAt(i);
    if (keepsText(c))
      text[name(c)] = textJson(ui.text(c));
    if (keepsVisible(c))
      visible[name(c)] = ui.isVisible(c);
    if (info(c).kind == CtlKind::Check && ui.isTicked(c))
      ticked.push_back(name(c));
    // An option of group 1 is the view; an option of any other group is written as the target.
    if (info(c).kind == CtlKind::Option && ui.isSelected(c))
      (optionGroup(c) == 1 ? view : target) = name(c);
  }
  j["controls"] = { { "text", text },
                    { "visible", visible },
                    { "view", view },
                    { "target", target },
                    { "ticked", ticked } };

  const LsqSetup& s = extras.lsqSetup;
  Json params = Json::array(), bounds = Json::object();
  // A slot below ParamCount has a fixed name; a higher slot is an offset into the model's names,
  // and one past them gives an empty string.
  auto nameOfSlot = [&names](Param q) {
    const std::size_t k = at(q) - ParamCount;
    return at(q) < ParamCount ? std::string(paramName(q))
           : k < names.size() ? names[k]
                              : std::string();
  };
  for (Param q : s.params)
    params.push_back(nameOfSlot(q));
  for (std::size_t i = 0; i < ParamCount; ++i)
    bounds[paramName(static_cast<Param>(i))] = boundJson(s.bounds[i]);
  // Only a named bound that differs from the default is written, since reading leaves an absent
  // one at the default.
  for (std::size_t k = 0; k < names.size() && k < MaxNamed; ++k)
    if (s.bounds[ParamCount + k].mode != BoundSpec::Mode::Default)
      bounds[names[k]] = boundJson(s.bounds[ParamCount + k]);
  j["lsq_setup"] = { { "params", params },
                     { "bounds", bounds },
                     { "starts", s.starts },
                     { "seed", s.seed },
                     { "weights", s.relative ? "relative" : s.weights } };
  if (s.profile)
    j["lsq_setup"]["profile"] = true;
  if (s.bootstrap > 0)
    j["lsq_setup"]["bootstrap"] = s.bootstrap;
  if (s.mhOnly)
    j["lsq_setup"]["mh"] = "only";
  else if (s.mhWeight)
    j["lsq_setup"]["mh"] = *s.mhWeight;
  j["lsq"] = extras.lsq ? lsqJson(*extras.lsq) : Json(nullptr);
  if (!extras.runs.empty()) {
    Json runs = Json::array();
    for (const LsqResult& run : extras.runs)
      runs.push_back(lsqJson(run));
    j["lsq_runs"] = runs;
  }
  if (extras.plot) {
    const PlotSettings& p = *extras.plot;
    Json limits = nullptr;
    if (p.options.limits)
      limits = { p.options.limits->tLo,
                 p.options.limits->tHi,
                 p.options.limits->yLo,
                 p.options.limits->yHi };
    j["plot"] = { { "view",
                    p.options.view ? Json(figureViewName(*p.options.view))
                                   : Json(nullptr) },
                  { "residuals", p.options.residuals },
                  { "inset", p.options.inset },
                  { "logt", p.options.logT },
                  { "limits", limits },
                  { "width_mm", p.size.widthMm },
                  { "height_mm", p.size.heightMm },
                  { "dpi", p.size.dpi } };
    if (p.options.band)
      j["plot"]["band"] = true;
  } else {
    j["plot"] = nullptr;
  }
  // Only with M(H) data, so that a session without any writes what it
  // always wrote.
  if (extras.mh) {
    const MhData& d = *extras.mh;
    Json rows = Json::array();
    for (std::size_t i = 0; i < d.h.size(); ++i)
      rows.push_back({ d.h[i], d.m[i], d.t[i] });
    j["mh"] = { { "file", textJson(d.file) },
                { "comment", textJson(d.comment) },
                { "rows", rows } };
  }
  return j;
}

// Summarises M(H) data as the file name, the total row count, and each isotherm's temperature with
// its row count.
Json mhSummaryJson(const MhData& d)
{
  Json iso = Json::array();
  for (const Isotherm& i : isotherms(d))
    iso.push_back({ { "T", i.t }, { "rows", i.rows.size() } });
  return { { "file", textJson(d.file) },
           { "rows", d.h.size() },
           { "isotherms", iso } };
}

void saveProject(const std::string& path,
                 const RunState& rs,
                 const Controls& ui,
                 const SessionExtras& extras)
{
  // Tab-indented JSON with a final newline, passed to writeFileSafely as one text.
  writeFileSafely(path, projectJson(rs, ui, extras).dump(1, '\t') + "\n");
}

Project parseProject(const std::string& text, const std::string& name)
{
  const Reader r(name);
  Json j;
  try {
    // Any nlohmann parse error becomes a Failure naming the file.
    j = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw Failure("project file " + name + " is not JSON: " + e.what());
  }
  if (!j.is_object() || !j.contains("format") || j["format"] != ProjectFormat)
    throw Failure("project file " + name +
                  " is not a KOVIRA project (no \"format\": \"" +
                  ProjectFormat + "\")");
  // The version must be 1 or more and no newer than ProjectVersion, so an older file reads and a
  // newer one is refused.
  const long long version =
    r.integer(j, "", "version", 1, std::numeric_limits<long long>::max());
  if (version > ProjectVersion)
    throw Failure("project file " + name +
                  " was written by a newer KOVIRA (version " +
                  std::to_string(version) + "; this one reads version " +
                  std::to_string(ProjectVersion) + ")");
  Project p;
  // The data and model sections are read as given; the model text itself is parsed after the
  // record, so that it can be checked against it.
  readData(r, r.member(j, "", "data"), p);
  readModel(r, r.member(j, "", "model"), p);
  readRecord(r, r.object(j, "", "record"), p);
  // The model first: its named parameters are keys of what follows.
  parseModelText(r, p);
  // readRecord has already checked that "record" is an object.
  readNamed(r, j.at("record"), p);
  const std::vector<std::string> names = modelNames(p);
  readControls(r, r.object(j, "", "controls"), p);
  readLsqSetup(r, r.object(j, "", "lsq_setup"), p.extras.lsqSetup, names);
  const Json& lsq = r.member(j, "", "lsq");
  // A failure inside the run reader is rethrown with the key it came from.
  if (!lsq.is_null()) {
    try {
      p.extras.lsq = lsqFromJson(lsq);
    } catch (const Failure& f) {
      r.fail("lsq", std::string("is not a least-squares run: ") + f.what());
    }
  }
  if (j.contains("lsq_runs")) {
    const Json& runs = j.at("lsq_runs");
    if (!runs.is_array())
      r.fail("lsq_runs", "must be a list of least-squares runs");
    for (const Json& run : runs) {
      try {
        p.extras.runs.push_back(lsqFromJson(run));
      } catch (const Failure& f) {
        r.fail("lsq_runs",
               std::string("holds what is not a least-squares run: ") +
                 f.what());
      }
    }
  }
  readPlot(r, r.member(j, "", "plot"), p.extras.plot);
  if (j.contains("mh"))
    readMh(r, j["mh"], p.extras.mh);
  // The named slots are set only after the model's names are known and every run has been read.
  if (p.extras.lsq)
    namedSlots(*p.extras.lsq, names);
  for (LsqResult& run : p.extras.runs)
    namedSlots(run, names);
  return p;
}

Project readProject(const std::string& path)
{
  std::string text, reason;
  // Reading stops at MaxProjectBytes, and the reason reported when it fails goes into the Failure.
  if (!readWholeFile(path, MaxProjectBytes, text, reason))
    throw Failure("cannot read the project file " + path + ": " + reason);
  return parseProject(text, path);
}

// Puts a parsed project into the session in this order: the data points, then the model load, then
// the saved record and controls over what the load set. The graph is redrawn, the record and
// controls are restored again over what drawing changed, and the extras come last.
void applyProject(const Project& p,
                  const std::string& path,
                  RunState& rs,
                  Controls& ui,
                  SessionExtras& extras)
{
  // readData caps the points at MaxPoints, and they are copied to the record's 1-based arrays.
  rs.npts = static_cast<std::int16_t>(p.t.size());
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    rs.tdat[i + 1] = p.t[i];
    rs.xdat[i + 1] = p.chi[i];
  }
  rs.dataPath = p.dataPath;
  rs.dataName = p.dataName;

  if (p.hasModel) {
    const std::string picture =
      resolvePicture(p.modelPath, p.spinModel ? p.spin.picture : p.fit.picture);
    if (p.spinModel)
      applySpinModel(p.spin, picture, rs, ui);
    else
      applyModel(p.fit, picture, rs, ui);
    // A fit model drops any spin model left from before, so the session is not solved with the
    // wrong cluster.
    if (!p.spinModel)
      rs.spinModel.reset();
  } else {
    // No model: the record as before any load.
    ++rs.modelGeneration;
    rs.spinModel.reset();
    rs.modelTitle.clear();
    ui.showPicture("");
  }
  rs.modelPath = p.hasModel ? p.modelPath : "";
  rs.modelText = p.hasModel ? p.modelText : "";

  // The record's numbers and the controls as saved; the controls a project
  // does not keep stay as they are (captions nothing changes).
  RunStateSmall record = p.record;
  if (!p.namedSaved)
    record.named = rs.named; // as the model's load set them
  // The data was written into rs above, and p.record carries none, so the record takes it from rs
  // before restoreSmall copies the record over.
  record.tdat = rs.tdat;
  record.xdat = rs.xdat;
  record.npts = rs.npts;
  // A snapshot of the live controls is the base, so controls the project does not keep stay as
  // they are. Only the kept texts and visibilities, and the on state of tick boxes and options,
  // are replaced.
  ControlsState controls = ui.snapshot();
  for (std::size_t i = 0; i < CtlCount; ++i) {
    const Ctl c = ctlAt(i);
    if (keepsText(c))
      controls.text[i] = p.controls.text[i];
    if (keepsVisible(c))
      controls.visible[i] = p.controls.visible[i];
    const CtlKind kind = info(c).kind;
    if (kind == CtlKind::Check || kind == CtlKind::Option)
      controls.on[i] = p.controls.on[i];
  }
  restoreSmall(rs, record);
  ui.restore(controls);

  // The graph again: the points in the selected view, and the model curve.
  // A drawing refused here (a field the user left as no number) leaves the
  // graph partly drawn but opens the project all the same.
  try {
    // Option1, Option2 and Option3 draw through plotchi, plotinvchi and plotchit; with none of
    // them selected, only the axes are drawn. The model curve follows when the record has a model
    // kind.
    if (ui.isSelected(Ctl::Option1))
      plotchi(rs, ui);
    else if (ui.isSelected(Ctl::Option2))
      plotinvchi(rs, ui);
    else if (ui.isSelected(Ctl::Option3))
      plotchit(rs, ui);
    else
      drawaxes(ui);
    if (rs.fitkind != 0)
      showfit(rs, ui);
  } catch (const Failure&) {
  }
  // Drawing writes ranges, labels and residuals: the saved texts win.
  restoreSmall(rs, record);
  // The controls are restored a second time, because the drawing calls above rewrite ranges,
  // labels and residual texts.
  ui.restore(controls);

  // The least-squares setup and runs, the plot settings, the errors and the M(H) data are replaced
  // whole by the project's.
  extras = p.extras;
  ui.setText(Ctl::remark, "Project opened: " + path);
}

} // namespace kovira
