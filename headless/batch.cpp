#include "batch.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "batchimport.h"
#include "core/chicalc.h"
#include "io/importargs.h"
#include "lsq/lsqreport.h"
#include "lsqscript.h"
#include "memorycontrols.h"
#include "project/projectfile.h"
#include "ui/anisocommands.h"
#include "ui/commands.h"
#include "ui/filenames.h"
#include "ui/form.h"
#include "ui/lsqcommand.h"
#include "ui/mhcommands.h"
#include "ui/mhfigure.h"
#include "ui/spincommands.h"

#include <cmath>
#include <cstdio>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

namespace kovira {

std::string batchHelp()
{
  return "usage: kovira-batch [--keep-going] SCRIPT|-\n"
         "       kovira-batch --help | --version\n"
         "Runs the window's commands from a script, one per line:\n"
         "  read FILE              Read File\n"
         "  readsigma FILE         data with errors: rows T, chi, sigma of "
         "chi\n"
         "  view chi|invchi|chit   choose a view (autoscale and plot)\n"
         "  plot chi|invchi|chit   Plot buttons (present y range)\n"
         "  clickgraph             click on the graph (empty frame)\n"
         "  curvefit | close       show / hide the fitting panel\n"
         "  set CONTROL TEXT       type TEXT into a text field\n"
         "  model FILE             Select fitting function\n"
         "  chi T                  print the model susceptibility at T\n"
         "  param NAME VALUE       a named parameter of a .spin model\n"
         "  field H                measuring field of an anisotropic chi (Oe)\n"
         "  magnet H T [T...] [axis=THETA,PHI] [grid=N]\n"
         "                         print the magnetisation (mu_B) at H, T\n"
         "  zeeman THETA PHI BMAX [N]\n"
         "                         levels (K) at N fields, 0 to BMAX (T)\n"
         "  chisigma T             its standard error (Lanczos; 0 if exact)\n"
         "  solver exact|lanczos|auto [R=N] [K=N] [L=N] [seed=N]\n"
         "                         how the loaded .spin model is solved\n"
         "  lanczos part=I/N FILE  write part I of N of its Lanczos run\n"
         "  combine FILE...        add the parts into the whole run\n"
         "  build IN.spin OUT.fit  write a cluster .fit from a .spin file\n"
         "  levels FILE [T]        the model's levels at the J fields, with\n"
         "                         populations at T (300 K); - prints them\n"
         "  tick NAME | untick NAME   a tick box (gcheck, J1check, ...)\n"
         "  target X|1/X|XT        refine on chi, 1/chi or chi*T\n"
         "  fit | refine           Fit / Refine\n"
         "  save FILE              Save Data\n"
         "  savescreen FILE        Save screen\n"
         "  lsq [NAME...] [starts=N] [seed=S]\n"
         "      [weights=none|relative|sigma|interval] [profile] "
         "[bootstrap=N]\n"
         "                         Least squares on the named parameters\n"
         "                         (J1..J4 g theta alpha TIP) or the ticked;\n"
         "                         without starts=, default starts by the\n"
         "                         model's cost; with profile or bootstrap\n"
         "                         (N >= 100) intervals; mh=W also fits the\n"
         "                         M(H) data, weight W (mh=only: M(H) alone)\n"
         "  bound NAME LO HI | bound NAME none | bound NAME default\n"
         "                         bounds of a parameter for lsq\n"
         "  report FILE            report of the last lsq (.json or text)\n"
         "  compare FILE           the session's lsq runs on these data and\n"
         "                         window side by side (.json or text)\n"
         "  figure FILE [view=chi|invchi|chit|mh|mht] [residuals] [band]\n"
         "         [inset]\n"
         "         [logt] [width=MM] [height=MM] [dpi=N]\n"
         "                         a figure for print: .svg, .pdf or .png\n"
         "                         (band: the last lsq's confidence band)\n"
         "  import RAW OUT.dat KEY=VALUE...  reduce a magnetometer export to\n"
         "                         a data file and read it (see the README);\n"
         "                         sigma=yes keeps the errors of chi\n"
         "  mread FILE             read M(H) data (H,M,T rows)\n"
         "  saveproject FILE       the whole session in one file (.kovira)\n"
         "  openproject FILE       a saved session back, with no other file\n"
         "  dump                   print the session as one JSON line\n"
         "  quit                   end the script\n"
         "Blank lines and lines starting with # are ignored; relative file\n"
         "names are relative to the script's folder.\n"
         "A failing line is undone (its error stays in remark); with\n"
         "--keep-going the script goes on from there.\n"
         "Exit: 0 ran, 2 usage error, 3 a command failed.\n";
}

namespace {

struct Session
{
  std::unique_ptr<RunState> rs = std::make_unique<RunState>();
  MemoryControls ui;
  std::string dataFile, modelFile; // as the script named them
  // Least-squares bounds kept between runs, the last run, and the plot
  // window's options of a project opened here.
  SessionExtras extras;
};

enum class Outcome
{
  Ok,
  Usage,
  Failed,
  Quit
};

// The name as a file dialog would give it: relative names against the
// script's folder; a name starting with "*" stays as it is, since for the
// command it is the pattern of a cancelled dialog.
std::string resolve(const std::string& file, const BatchOptions& o)
{
  if (file.empty() || file.front() == '/' || file.front() == '*' ||
      o.baseDir.empty())
    return file;
  return o.baseDir + "/" + file;
}

std::string unknown(const std::string& what, const std::string& item)
{
  return "unknown " + what + " '" + item + "'";
}

bool onlyBlanks(const std::string& line)
{
  return line.find_first_not_of(" \t") == std::string::npos;
}

// The words of "figure FILE OPTION...": the size and options into `size`
// and `o`; false with the reason in `why` for an option it does not know or
// a value out of range.
bool parseFigure(const std::string& rest,
                 std::string& file,
                 FigureOptions& o,
                 FigureSize& size,
                 std::string& why)
{
  std::istringstream words(rest);
  if (!(words >> file)) {
    why = "figure needs a file name";
    return false;
  }
  const std::map<std::string, FigureView> views = {
    { "chi", FigureView::Chi },
    { "invchi", FigureView::InvChi },
    { "chit", FigureView::ChiT },
    { "mh", FigureView::Mh },
    { "mht", FigureView::MhT }
  };
  std::string w;
  while (words >> w) {
    const auto eq = w.find('=');
    const std::string key = w.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
    auto number = [&](double lo, double hi, double& out) {
      const auto v = parseDouble(value);
      if (!v || *v < lo || *v > hi) {
        why = "figure: ";
        why += key;
        why += " must be a number from " + numtext(lo);
        why += " to " + numtext(hi);
        why += ", not '" + value + "'";
        return false;
      }
      out = *v;
      return true;
    };
    if (eq == std::string::npos && key == "residuals") {
      o.residuals = true;
    } else if (eq == std::string::npos && key == "band") {
      o.band = true;
    } else if (eq == std::string::npos && key == "inset") {
      o.inset = true;
    } else if (eq == std::string::npos && key == "logt") {
      o.logT = true;
    } else if (key == "view" && views.count(value)) {
      o.view = views.at(value);
    } else if (key == "width" && eq != std::string::npos) {
      if (!number(10, 2000, size.widthMm))
        return false;
    } else if (key == "height" && eq != std::string::npos) {
      if (!number(10, 2000, size.heightMm))
        return false;
    } else if (key == "dpi" && eq != std::string::npos) {
      double dpi = 0;
      if (!number(30, 2400, dpi))
        return false;
      size.dpi = static_cast<int>(std::lround(dpi));
    } else {
      why = "figure: unknown option '" + w +
            "' (view=chi|invchi|chit|mh|mht, residuals, band, inset, logt, "
            "width=MM, "
            "height=MM, dpi=N)";
      return false;
    }
  }
  return true;
}

// Splits "word rest": the rest is everything after one blank.
void splitCommand(const std::string& line, std::string& word, std::string& rest)
{
  auto sp = line.find(' ');
  word = line.substr(0, sp);
  rest = sp == std::string::npos ? "" : line.substr(sp + 1);
}

} // namespace

int runBatch(std::istream& script,
             std::ostream& out,
             std::ostream& err,
             const BatchOptions& options)
{
  Session s;
  s.ui.setGraphImageWriter(options.imageWriter);
  startup(*s.rs, s.ui);
  firstShown(*s.rs, s.ui);

  const std::map<std::string, Ctl> views = { { "chi", Ctl::Option1 },
                                             { "invchi", Ctl::Option2 },
                                             { "chit", Ctl::Option3 } };
  const std::map<std::string, Ctl> plots = { { "chi", Ctl::Command7 },
                                             { "invchi", Ctl::Command8 },
                                             { "chit", Ctl::Command6 } };
  const std::map<std::string, Ctl> targets = { { "X", Ctl::Option5 },
                                               { "1/X", Ctl::Option6 },
                                               { "XT", Ctl::Option7 } };
  const std::map<std::string, Ctl> simple = { { "clickgraph", Ctl::Graph },
                                              { "curvefit", Ctl::Command3 },
                                              { "close", Ctl::Command12 },
                                              { "fit", Ctl::Command11 },
                                              { "refine", Ctl::Command9 } };
  const std::map<std::string, Ctl> withFile = { { "read", Ctl::Command1 },
                                                { "model", Ctl::Command10 },
                                                { "save", Ctl::Command4 },
                                                { "savescreen",
                                                  Ctl::Command2 } };

  int status = 0;
  std::string line;
  int lineNo = 0;
  while (std::getline(script, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (onlyBlanks(line) || line.front() == '#')
      continue;
    std::string word, rest;
    splitCommand(line, word, rest);

    std::string message;
    auto usage = [&](const std::string& m) {
      err << "kovira-batch: line " << lineNo << ": " << m << "\n";
      return Outcome::Usage;
    };
    auto clickOn = [&](Ctl c) {
      ClickResult r = click(*s.rs, s.ui, c);
      if (!r.ok) {
        message = r.error;
        return Outcome::Failed;
      }
      return s.ui.quitRequested() ? Outcome::Quit : Outcome::Ok;
    };
    auto pick = [&](const std::map<std::string, Ctl>& m) -> const Ctl* {
      auto it = m.find(rest);
      return it == m.end() ? nullptr : &it->second;
    };

    // A failing line is undone whole, Refine included (the window keeps
    // the cycles a failed refinement completed; a script goes on from a
    // state it wrote itself).
    const RunStateSmall savedState = saveSmall(*s.rs);
    const ControlsState savedControls = s.ui.snapshot();
    Outcome o = Outcome::Ok;
    // The line's one catch point: whatever a command throws is its failure
    // (a library's or the allocator's too), never the end of the program.
    try {
      if (word == "view" || word == "plot" || word == "target") {
        const Ctl* c = pick(word == "view"   ? views
                            : word == "plot" ? plots
                                             : targets);
        o = c ? clickOn(*c) : usage(unknown(word, rest));
      } else if (simple.count(word) && rest.empty()) {
        o = clickOn(simple.at(word));
      } else if (withFile.count(word)) {
        if (rest.empty()) {
          o = usage(word + " needs a file name");
        } else {
          s.ui.queueAnswer(resolve(rest, options));
          o = clickOn(withFile.at(word));
          s.ui.clearAnswers();
          if (o == Outcome::Ok && word == "read") {
            s.dataFile = rest;
            s.extras.sigma.clear(); // plain data: no errors
          }
          if (o == Outcome::Ok && word == "model")
            s.modelFile = rest;
        }
      } else if (word == "readsigma") {
        if (rest.empty()) {
          o = usage("readsigma needs a file name");
        } else {
          s.ui.queueAnswer(resolve(rest, options));
          std::vector<float> sigma;
          try {
            if (readDataWithErrors(*s.rs, s.ui, sigma)) {
              s.extras.sigma = std::move(sigma);
              s.dataFile = rest;
            }
          } catch (const Failure&) {
            s.ui.clearAnswers();
            throw;
          }
          s.ui.clearAnswers();
        }
      } else if (word == "set") {
        std::string ctl, text;
        splitCommand(rest, ctl, text);
        auto c = ctlByName(ctl);
        if (!c || info(*c).kind != CtlKind::Field)
          o = usage("'" + ctl + "' is not a text field");
        else
          s.ui.setText(*c, text);
      } else if (word == "tick" || word == "untick") {
        auto c = ctlByName(rest);
        if (!c || info(*c).kind != CtlKind::Check)
          o = usage("'" + rest + "' is not a tick box");
        else
          s.ui.setTicked(*c, word == "tick");
      } else if (word == "chi") {
        auto t = parseDouble(rest);
        if (!t) {
          o = usage("chi needs a temperature, not '" + rest + "'");
        } else {
          try {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", chicalc(*s.rs, s.ui, *t));
            out << buf << "\n";
          } catch (const Failure& f) {
            message = f.what();
            o = Outcome::Failed;
          }
        }
      } else if (word == "param" || word == "field" || word == "magnet") {
        std::string name, value;
        splitCommand(rest, name, value);
        if (word == "param" && (name.empty() || value.empty()))
          o = usage("param needs NAME VALUE");
        else if (word == "field" && rest.empty())
          o = usage("field needs H in Oe");
        else if (word == "param")
          setNamedParam(*s.rs, name, value);
        else if (word == "field")
          setMeasuringField(*s.rs, rest);
        else {
          for (double M : magnetAt(*s.rs, s.ui, rest)) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", M);
            out << buf << "\n";
          }
        }
      } else if (word == "zeeman") {
        if (rest.empty())
          o = usage("zeeman needs THETA PHI BMAX [N]");
        else
          out << zeemanText(zeemanAt(*s.rs, s.ui, rest));
      } else if (word == "chisigma") {
        auto t = parseDouble(rest);
        if (!t) {
          o = usage("chisigma needs a temperature, not '" + rest + "'");
        } else {
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.17g", chiSigma(*s.rs, s.ui, *t));
          out << buf << "\n";
        }
      } else if (word == "solver") {
        setSpinSolver(*s.rs, s.ui, rest);
      } else if (word == "lanczos" || word == "combine") {
        std::vector<std::string> words;
        try {
          words = splitArguments(rest);
        } catch (const Failure&) {
          words.clear(); // an open quote: a usage error below
        }
        int index = 0, parts = 0;
        char tail = 0;
        if (word == "combine" && words.empty())
          o = usage("combine needs the part files");
        else if (word == "combine") {
          for (std::string& w : words)
            w = resolve(w, options);
          const int R = combineLanczosParts(*s.rs, s.ui, words);
          s.ui.setText(Ctl::remark,
                       "combined " + std::to_string(words.size()) +
                         " parts: R = " + std::to_string(R));
        } else if (words.size() != 2 ||
                   std::sscanf(
                     words[0].c_str(), "part=%d/%d%c", &index, &parts, &tail) !=
                     2)
          o = usage("lanczos takes part=I/N and a file name");
        else
          writeLanczosPart(
            *s.rs, s.ui, index, parts, resolve(words[1], options));
      } else if (word == "figure") {
        std::string file, why;
        FigureOptions fo;
        FigureSize size;
        if (!parseFigure(rest, file, fo, size, why)) {
          o = usage(why);
        } else if (fo.band && !s.extras.lsq) {
          message = "figure: band needs a least-squares run (lsq) first";
          o = Outcome::Failed;
        } else if (cancelledName(file)) {
          // A cancelled dialog: nothing is drawn or written.
        } else if (!options.figureWriter) {
          message = "cannot write " + resolve(file, options) +
                    ": figures need kovira-batch built with the window library";
          o = Outcome::Failed;
        } else {
          FigureLabels labels;
          labels.data = s.rs->dataName;
          labels.model = s.rs->modelTitle;
          labels.fitResult = legendParameters(
            *s.rs, s.ui, s.extras.lsq ? &*s.extras.lsq : nullptr);
          const bool mh = fo.view && isMhView(*fo.view);
          if (mh && !s.extras.mh)
            throw Failure("no M(H) data to draw (mread or import kind=mh)");
          Figure fig;
          if (mh) {
            // The model's M(H) over the markers, where it gives one.
            FigureLabels mhLabels;
            mhLabels.model = s.rs->modelTitle;
            mhLabels.fitResult = labels.fitResult;
            fig = buildMhFigure(
              *s.extras.mh, fo, mhLabels, modelMhCurve(*s.rs, s.ui));
          } else {
            labels.lsq = s.extras.lsq ? &*s.extras.lsq : nullptr;
            fig = buildFigure(*s.rs, s.ui, fo, labels);
          }
          if (!options.figureWriter(fig, resolve(file, options), size, message))
            o = Outcome::Failed;
        }
      } else if (word == "build" || word == "levels") {
        // Two words: IN OUT for build, FILE and an optional T for levels.
        std::string first, second;
        splitCommand(rest, first, second);
        if (first.empty() || (word == "build" && second.empty()))
          o = usage(word == "build" ? "build needs IN.spin and OUT.fit"
                                    : "levels needs a file name");
        else if (word == "levels" && !second.empty() && !parseDouble(second))
          o = usage("levels: '" + second + "' is not a temperature");
        else {
          try {
            if (word == "build") {
              buildClusterFile(resolve(first, options),
                               resolve(second, options));
            } else {
              const double T = second.empty() ? 300.0 : *parseDouble(second);
              if (first == "-")
                out << levelsText(*s.rs, s.ui, T);
              else
                saveLevels(*s.rs, s.ui, resolve(first, options), T);
            }
          } catch (const Failure& f) {
            message = f.what();
            o = Outcome::Failed;
          }
        }
      } else if (word == "import") {
        std::vector<std::string> words;
        try {
          words = splitArguments(rest);
        } catch (const Failure&) {
          words.clear(); // an open quote: a usage error below
        }
        if (words.size() < 2) {
          o = usage("import needs RAW OUT.dat [key=value...]");
        } else {
          const ClickResult r = batchImport(
            *s.rs,
            s.ui,
            words,
            [&](const std::string& f) { return resolve(f, options); },
            out,
            s.extras.mh,
            &s.extras.sigma);
          if (!r.ok) {
            message = r.error;
            o = Outcome::Failed;
          }
        }
      } else if (word == "mread") {
        if (rest.empty())
          o = usage("mread needs a file name");
        else
          cmdReadMh(s.ui, s.extras.mh, resolve(rest, options));
      } else if (word == "lsq") {
        const std::string bad =
          parseLsq(rest, s.extras.lsqSetup, namedParams(*s.rs));
        if (!bad.empty()) {
          o = usage(bad);
        } else {
          LsqOutcome r = cmdLeastSquares(*s.rs,
                                         s.ui,
                                         s.extras.lsqSetup,
                                         {},
                                         s.extras.sigma,
                                         s.extras.mh ? &*s.extras.mh : nullptr);
          if (r.result) {
            r.result->data = s.dataFile;
            r.result->model = s.modelFile;
            if (!r.result->interrupted)
              s.extras.runs.push_back(*r.result);
            s.extras.lsq = std::move(r.result);
          } else {
            message = r.error;
            o = Outcome::Failed;
          }
        }
      } else if (word == "bound") {
        const std::string bad =
          parseBound(rest, s.extras.lsqSetup, namedParams(*s.rs));
        if (!bad.empty())
          o = usage(bad);
      } else if (word == "report") {
        try {
          if (rest.empty())
            throw Failure("report needs a file name");
          if (!cancelledName(rest)) {
            if (!s.extras.lsq)
              throw Failure("no least-squares run to report");
            saveLsqReport(*s.extras.lsq, resolve(rest, options));
          }
        } catch (const Failure& f) {
          message = f.what();
          o = Outcome::Failed;
        }
      } else if (word == "compare") {
        if (rest.empty())
          throw Failure("compare needs a file name");
        if (!cancelledName(rest))
          saveComparison(s.extras.runs, resolve(rest, options));
      } else if (word == "saveproject" || word == "openproject") {
        if (rest.empty())
          throw Failure(word + " needs a file name");
        // A "*" name is a cancelled dialog, as for save.
        if (!cancelledName(rest)) {
          const std::string file = resolve(rest, options);
          if (word == "saveproject") {
            saveProject(withExtension(file, ".kovira"), *s.rs, s.ui, s.extras);
          } else {
            const Project p = readProject(file);
            applyProject(p, file, *s.rs, s.ui, s.extras);
            s.dataFile = p.dataPath;
            s.modelFile = p.modelPath;
          }
        }
      } else if (word == "dump" && rest.empty()) {
        nlohmann::ordered_json d = s.ui.dumpJson();
        if (s.extras.lsq)
          d["lsq"] = lsqJson(*s.extras.lsq);
        if (s.extras.mh)
          d["mh"] = mhSummaryJson(*s.extras.mh);
        const std::vector<std::string> names = namedParams(*s.rs);
        for (std::size_t k = 0; k < names.size(); ++k)
          d["params"][names[k]] = s.rs->named[k];
        out << jsonLine(d) << "\n";
      } else if (word == "quit" && rest.empty()) {
        o = clickOn(Ctl::Command5);
      } else {
        o = usage("unknown command '" + line + "'");
      }
    } catch (const Failure& f) {
      message = f.what();
      o = Outcome::Failed;
    } catch (const std::bad_alloc&) {
      message = "out of memory";
      o = Outcome::Failed;
    } catch (const std::exception& e) {
      message = e.what();
      o = Outcome::Failed;
    }

    if (o == Outcome::Usage)
      return 2;
    if (o == Outcome::Quit)
      break;
    if (o == Outcome::Failed) {
      restoreSmall(*s.rs, savedState);
      s.ui.restore(savedControls);
      s.ui.setText(Ctl::remark, "Error: " + message);
      // Messages shared with the window may already name their command.
      const bool named = message.rfind(word + ": ", 0) == 0;
      err << "ERROR: line " << lineNo << ": " << (named ? "" : word + ": ")
          << message << "\n";
      status = 3;
      if (!options.keepGoing)
        return 3;
    }
  }
  out.flush();
  return status;
}

} // namespace kovira
