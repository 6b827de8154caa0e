#pragma once
#include "core/controls.h"
#include "core/modelfile.h"
#include "core/runstate.h"
#include "io/mhfile.h"
#include "lsq/leastsquares.h"
#include "spin/spinfile.h"
#include "ui/figure.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kovira {

// A project file: a whole session in one JSON document, so that it opens
// again with no other file. Its contents:
//   format "kovira-project", version (an integer; a newer one is refused)
//   data      null, or {file, name, points: [[T, chi]...]}: the points as
//             the record holds them, each single as the shortest decimal
//             that reads back to it; sigma [...] beside them for data read
//             with errors of chi
//   model     null, or {path, kind ("fit"|"spin"), text}: the model file's
//             whole text
//   record    the record's numbers beside the tables: fitkind, nterms,
//             nmono, spin, nJ, J [J1..J4], refine {J1..J4, g, theta, alpha}
//             (settle flags 0/1), steps {dJ, dg, dtheta, dalpha}; named
//             {name: value} with a ".spin" model's named parameters, field
//             (Oe) when not 0 (both optional)
//   controls  text {name: text} of every field and caption a command sets,
//             visible {name: bool} of every control a command shows or
//             hides, view, target (option names or null), ticked [names]
//   lsq_setup params [names], bounds {name: {mode, lower, upper}} (a
//             named parameter's only when not default), starts, seed,
//             weights (none, relative, sigma, interval); profile (bool),
//             bootstrap (replicates) and mh (the M(H) weight, or "only")
//             only when set
//   lsq       null, or the last least-squares run (lsqJson)
//   lsq_runs  the session's runs for compare (lsqJson each); absent when
//             none
//   plot      null, or the plot window's options and export size
//   mh        only with M(H) data: {file, comment, rows: [[H, M, T]...]}
//             (a file without it, as every older one, has none; version 1
//             readers pass over it)
// Texts that are not UTF-8 (a Latin-1 comment line) are kept byte for byte
// as {"bytes": text}, one character per byte.

constexpr const char* ProjectFormat = "kovira-project";
constexpr int ProjectVersion = 1;

// The plot window's options and export size.
struct PlotSettings
{
  FigureOptions options;
  FigureSize size;
};

// What a session holds beside the record and the window's controls.
struct SessionExtras
{
  // The errors of chi of data read with them, one per point; empty: none.
  // Reading plain data clears them.
  std::vector<float> sigma;
  LsqSetup lsqSetup;
  std::optional<LsqResult> lsq;
  // Every finished least-squares run of the session, oldest first: what
  // compare tabulates.
  std::vector<LsqResult> runs;
  std::optional<PlotSettings> plot; // none: the window has not made one
  std::optional<MhData> mh;         // magnetisation data beside chi(T)
};

// The M(H) data as `dump` lists it: {file, rows, isotherms: [{T, rows}]}.
nlohmann::ordered_json mhSummaryJson(const MhData& d);

// A project read and checked in full, the model text parsed: applying it
// cannot fail.
struct Project
{
  bool hasData = false;
  std::string dataPath, dataName;
  std::vector<float> t, chi;
  bool hasModel = false;
  bool spinModel = false; // a ".spin" text (else a ".fit")
  std::string modelPath, modelText;
  ModelFile fit; // the parsed ".fit"
  SpinFile spin; // the parsed ".spin"
  RunStateSmall record;
  bool namedSaved = false; // record.named read from the file (else the
                           // values the model's load gives)
  ControlsState controls;  // only the parts named above are used
  SessionExtras extras;
};

// The session as a project document.
nlohmann::ordered_json projectJson(const RunState& rs,
                                   const Controls& ui,
                                   const SessionExtras& extras);

// Writes the project file through a temporary file (an earlier file of that
// name stays whole on a failure). Throws Failure with the cause.
void saveProject(const std::string& path,
                 const RunState& rs,
                 const Controls& ui,
                 const SessionExtras& extras);

// Reads and checks a project's text (name is used in messages): bad JSON,
// a wrong format, a newer version, a missing part or one of the wrong type,
// or a model text that does not load (or no longer gives the saved model)
// throws Failure naming the cause. Changes nothing.
Project parseProject(const std::string& text, const std::string& name);
// The same for the file at path.
Project readProject(const std::string& path);

// Puts a checked project into the session: the data, the model (as its load
// leaves the record), the record's numbers, every control, the graph drawn
// again, the extras; remark then names the file. Never fails.
void applyProject(const Project& p,
                  const std::string& path,
                  RunState& rs,
                  Controls& ui,
                  SessionExtras& extras);

} // namespace kovira
