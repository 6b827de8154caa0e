#pragma once
// A run record and in-memory controls set up for the fitting tests, with
// small models filled straight into the tables, and a log of what the
// commands told the window.
#include "core/runstate.h"
#include "headless/memorycontrols.h"
#include "model/modelkind.h"

#include <memory>
#include <string>
#include <vector>

namespace kovira::test {

class LoggingControls : public MemoryControls
{
public:
  void setText(Ctl c, const std::string& t) override
  {
    if (c == Ctl::remark)
      remarks.push_back(t);
    MemoryControls::setText(c, t);
  }
  void setBusy(bool on) override { events.push_back(on ? "busy" : "idle"); }
  void progress(int cycle, int halvings) override
  {
    events.push_back("progress " + std::to_string(cycle) + " " +
                     std::to_string(halvings));
  }
  void refresh() override { events.push_back("refresh"); }
  void esdProgress(const std::string& parameter, int step) override
  {
    events.push_back("esd " + parameter + " " + std::to_string(step));
  }
  void note(const std::string& text) override { notes.push_back(text); }

  std::vector<std::string> remarks;
  std::vector<std::string> events;
  std::vector<std::string> notes;
};

struct FitBench
{
  std::unique_ptr<RunState> rs = std::make_unique<RunState>();
  LoggingControls ui;

  FitBench()
  {
    ui.setText(Ctl::g_value, "2");
    ui.setText(Ctl::theta, "0");
    ui.setText(Ctl::TIP, "0");
    ui.setText(Ctl::alpha, "0");
    ui.setText(Ctl::Tmin, "0");
    ui.setText(Ctl::Tmax, "300");
    ui.setText(Ctl::ymin, "0");
    ui.setText(Ctl::ymax, "1");
    ui.select(Ctl::Option3);
    ui.select(Ctl::Option7);
  }

  void points(const std::vector<float>& t, const std::vector<float>& x)
  {
    rs->npts = static_cast<std::int16_t>(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      rs->tdat[i + 1] = t[i];
      rs->xdat[i + 1] = x[i];
    }
  }

  // No model kind: chi = TIP at every temperature.
  void constantModel(const std::string& tip)
  {
    rs->fitkind = kindCode(ModelKind::None);
    rs->spin = 0;
    rs->nJ = 0;
    ui.setText(Ctl::TIP, tip);
  }

  // One spin-1/2 state: a Curie law, chi = 0.75 g^2 / (8 (T - theta)).
  void curieModel()
  {
    rs->fitkind = kindCode(ModelKind::Cluster);
    rs->nterms = 1;
    rs->nJ = 0;
    rs->stS[1] = 0.5f;
    rs->stdeg[1] = 1;
  }

  // A series in J1/T that is linear in J1: v = 0.75 (1 + J1/T).
  void linearModel()
  {
    rs->fitkind = kindCode(ModelKind::Power2);
    rs->nterms = 1;
    rs->nJ = 1;
    rs->pcoef[1][1] = 1;
  }

  // A ratio in |J1/T|, even in J1: v = 0.75 / (1 + |J1/T|).
  void evenModel()
  {
    rs->fitkind = kindCode(ModelKind::Power);
    rs->nterms = 2;
    rs->nJ = 1;
    rs->pcoef[1][1] = 0.75f;
    rs->pcoef[2][1] = 0;
    rs->pcoef[1][2] = 1;
    rs->pcoef[2][2] = 1;
  }

  void tick(std::initializer_list<Ctl> boxes)
  {
    for (Ctl c : boxes)
      ui.setTicked(c, true);
  }
};

} // namespace kovira::test
