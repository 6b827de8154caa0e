#include "modelfile.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "base/freeformat.h"
#include "model/modelkind.h"

#include <cmath>
#include <filesystem>
#include <limits>

namespace kovira {

namespace {

// A number for a message; one beyond the double range is said so.
std::string shown(double v)
{
  return std::isfinite(v) ? numtext(v) : std::string("beyond range");
}
std::string shown(float v)
{
  return std::isfinite(v) ? numtext(v) : std::string("beyond range");
}

class Reader
{
public:
  Reader(std::string_view text, const std::string& name)
    : m_cursor(text)
    , m_name(name)
  {
  }

  [[noreturn]] void fail(int line, const std::string& what) const
  {
    throw Failure("model file " + m_name + ", line " + std::to_string(line) +
                  ": " + what);
  }

  [[noreturn]] void failEnd(const std::string& before) const
  {
    throw Failure("model file " + m_name + " ends after line " +
                  std::to_string(m_cursor.line()) + ", before " + before);
  }

  std::string line(const std::string& before)
  {
    std::string l;
    if (!m_cursor.getLine(l))
      failEnd(before);
    return l;
  }

  // Line `n` of the header less its first `drop` characters. Characters are
  // counted as UTF-8 characters, so a label never splits one.
  std::string rest(int n, std::size_t drop, const std::string& holds)
  {
    std::string l = line("line " + std::to_string(n) + " (" + holds + ")");
    std::size_t pos = 0;
    for (std::size_t c = 0; c < drop; ++c) {
      if (pos >= l.size())
        fail(n,
             "the line is shorter than its " + std::to_string(drop) +
               "-character label (" + holds + ")");
      ++pos;
      while (pos < l.size() &&
             (static_cast<unsigned char>(l[pos]) & 0xC0u) == 0x80u)
        ++pos;
    }
    m_whole = l;
    return l.substr(pos);
  }

  // The whole of the last header line read by rest().
  const std::string& whole() const { return m_whole; }

  // The next item of the number stream as a single.
  float number(const std::string& what)
  {
    std::string item;
    if (!m_cursor.nextItem(item))
      failEnd("the body is complete (" + what + ")");
    auto v = parseSingle(item);
    if (!v)
      fail(m_cursor.line(),
           quotedItem(item) + " is not a number (" + what + ")");
    return *v;
  }

  // The next item as an int16: rounded to the nearest integer, a tie going
  // to the even one; outside int16 it is refused.
  std::int16_t integer(const std::string& what)
  {
    std::string item;
    if (!m_cursor.nextItem(item))
      failEnd("the body is complete (" + what + ")");
    auto v = parseDouble(item);
    if (!v)
      fail(m_cursor.line(),
           quotedItem(item) + " is not a number (" + what + ")");
    return toInt16(*v, m_cursor.line(), what);
  }

  std::int16_t toInt16(double v, int n, const std::string& what) const
  {
    double r = std::nearbyint(v); // the default mode: ties to even
    if (!(r >= -32768.0 && r <= 32767.0))
      fail(n, what + " " + shown(v) + " is outside -32768..32767");
    return static_cast<std::int16_t>(r);
  }

  int lineNo() const { return m_cursor.line(); }

private:
  TextCursor m_cursor;
  std::string m_name;
  std::string m_whole;
};

// A header number as a single; beyond the single range it is infinite.
float toSingle(double v)
{
  const double max = static_cast<double>(std::numeric_limits<float>::max());
  if (v > max)
    return std::numeric_limits<float>::infinity();
  if (v < -max)
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

} // namespace

ModelFile parseModel(std::string_view text,
                     std::int16_t oldKind,
                     const std::string& name)
{
  Reader r(text, name);
  ModelFile m;
  m.title = r.line("line 1 (title)");
  m.picture = r.rest(2, 6, "picture");
  m.keyword = r.rest(3, 6, "kind");
  const std::optional<ModelKind> named = kindByKeyword(m.keyword);
  m.fitkind = named ? kindCode(*named) : oldKind;
  const ModelKind kind = kindOf(m.fitkind);
  m.kindRemark = m.keyword + ", " + signtext(m.fitkind);
  m.hamiltonian = r.rest(4, 5, "Hamiltonian");
  std::string nmonoRest = r.rest(5, 5, "number of centres");
  m.line5 = r.whole();
  m.nmono = r.toInt16(leadnum(nmonoRest), 5, "number of centres");
  m.spinText = r.rest(6, 5, "spin");
  m.spin = toSingle(leadnum(m.spinText));
  std::string nJRest = r.rest(7, 5, "number of exchange constants");
  m.nJ = r.toInt16(leadnum(nJRest), 7, "number of exchange constants");
  if (kind != ModelKind::HSLS && m.nJ > MaxJ)
    r.fail(7, "at most 4 exchange constants (nJ = " + numtext(m.nJ) + ")");

  if (kind == ModelKind::Cluster || isSeries(kind)) {
    std::string rest = r.rest(8, 5, "number of states or rows");
    float nterms = toSingle(leadnum(rest));
    m.nterms = nterms;
    int n = countTo(nterms);
    if (kind == ModelKind::Cluster && n > MaxStates)
      r.fail(8, "at most 150000 states (" + shown(nterms) + ")");
    if (kind != ModelKind::Cluster && n > MaxSeries)
      r.fail(8, "at most 10 series rows (" + shown(nterms) + ")");
    r.line("line 9");
    if (kind == ModelKind::Cluster) {
      m.stS.resize(static_cast<std::size_t>(n));
      m.stdeg.resize(static_cast<std::size_t>(n));
      m.stE.resize(static_cast<std::size_t>(n));
      for (int i = 1; i <= n; ++i) {
        const std::string state = "state " + std::to_string(i);
        const auto at = static_cast<std::size_t>(i - 1);
        m.stS[at] = r.number(state + " spin");
        m.stdeg[at] = r.integer(state + " multiplicity");
        m.stE[at] = {};
        for (int k = 1; k <= m.nJ; ++k)
          m.stE[at][static_cast<std::size_t>(k - 1)] =
            r.number(state + " coefficient of J" + std::to_string(k));
      }
      // The remark traces each coefficient read; only the last one shows.
      if (n >= 1 && m.nJ >= 1) {
        const auto k = static_cast<std::int16_t>(m.nJ);
        m.lastTrace = signtext(k) + "," + signtext(static_cast<float>(n)) +
                      "," +
                      signtext(m.stE.back()[static_cast<std::size_t>(k - 1)]);
      }
    } else {
      int perRow = 0;
      switch (kind) {
        case ModelKind::Power:
          perRow = 2;
          break;
        case ModelKind::Power2:
          perRow = 1;
          break;
        case ModelKind::Power3:
          perRow = n;
          break;
        default: // Power4
          perRow = 5;
          break;
      }
      for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= perRow; ++k)
          m.coefs.push_back({ i,
                              k,
                              r.number("row " + std::to_string(i) + " value " +
                                       std::to_string(k)) });
    }
  } else if (kind == ModelKind::HSLS) {
    r.line("line 8");
    m.coefs.push_back({ 1, 1, r.number("first spin") });
    m.coefs.push_back({ 1, 2, r.number("second spin") });
    m.nJ = 2;
    m.hsls = true;
  }
  // Fisher, and no kind at all: the trailer follows line 7.

  for (;;) {
    std::string l = r.line("\"{END}\"");
    const bool end = l == "{END}";
    if (l == "{COMMENT}") {
      l = r.line("the comment line");
      m.comment = l;
    }
    if (l == "{LABELS}") {
      std::array<std::string, MaxJ> labels;
      for (std::string& s : labels)
        s = r.line("the four labels");
      m.labels = labels;
    }
    if (end)
      break;
  }
  return m;
}

std::string resolvePicture(const std::string& modelPath,
                           const std::string& picture)
{
  if (picture.empty())
    return "";
  std::filesystem::path p(picture);
  if (p.is_absolute())
    return picture;
  return (std::filesystem::path(modelPath).parent_path() / p).string();
}

void storeModel(const ModelFile& m, RunState& rs)
{
  ++rs.modelGeneration; // the derived cluster table is stale from here on
  rs.modelTitle = m.title;
  rs.fitkind = m.fitkind;
  rs.nmono = m.nmono;
  rs.spin = m.spin;
  rs.nJ = m.nJ;
  if (m.nterms)
    rs.nterms = *m.nterms;
  for (std::size_t s = 0; s < m.stS.size(); ++s) {
    const std::size_t i = s + 1;
    rs.stS[i] = m.stS[s];
    rs.stdeg[i] = m.stdeg[s];
    for (int k = 1; k <= m.nJ; ++k)
      rs.stE[i][static_cast<std::size_t>(k)] =
        m.stE[s][static_cast<std::size_t>(k - 1)];
  }
  for (const CoefEntry& c : m.coefs)
    rs.pcoef[static_cast<std::size_t>(c.i)][static_cast<std::size_t>(c.k)] =
      c.value;
}

} // namespace kovira
