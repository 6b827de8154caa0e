#include "batchimport.h"

#include "base/failure.h"
#include "io/importargs.h"
#include "io/importfile.h"
#include "io/resultsfile.h"
#include "ui/commands.h"
#include "ui/filenames.h"
#include "ui/mhcommands.h"

namespace kovira {

ClickResult batchImport(
  RunState& rs,
  Controls& ui,
  const std::vector<std::string>& words,
  const std::function<std::string(const std::string&)>& resolve,
  std::ostream& out,
  std::optional<MhData>& mh,
  std::vector<float>* sigmaOut)
{
  try {
    if (words.size() < 2)
      throw Failure("import needs RAW OUT.dat [key=value...]");
    // A cancelled dialog for either file: nothing is read or written.
    if (cancelledName(words[0]) || cancelledName(words[1]))
      return { true, "" };
    // sigma= is the batch's own word: whether the file keeps the errors.
    std::vector<std::string> keys;
    bool withErrors = false;
    for (auto w = words.begin() + 2; w != words.end(); ++w) {
      if (w->compare(0, 6, "sigma=") != 0) {
        keys.push_back(*w);
        continue;
      }
      const std::string v = w->substr(6);
      if (v != "yes" && v != "no")
        throw Failure("sigma is yes or no, not '" + v + "'");
      withErrors = v == "yes";
    }
    const std::string raw = resolve(words[0]);
    const ReductionOptions options = parseImportKeys(keys);
    if (withErrors && options.fieldSweep)
      throw Failure("sigma=yes is for temperature sweeps: an M(H) file holds "
                    "H, M and T only");
    Imported im = importRawFile(raw, options);
    if (withErrors)
      im.text = dataFileTextWithErrors(
        im.reduction, importComment(im.reduction, im.table, options, raw));
    const std::string target = resolve(words[1]);
    writeFileSafely(target, im.text, { raw });
    out << "import: " << im.summary << "\n";
    if (options.fieldSweep) {
      cmdReadMh(ui, mh, target);
      return { true, "" };
    }
    ui.queueAnswer(target);
    std::vector<float> sigma;
    ClickResult r{ true, "" };
    if (withErrors) {
      const RunStateSmall saved = saveSmall(rs);
      try {
        readDataWithErrors(rs, ui, sigma);
      } catch (const Failure& f) {
        restoreSmall(rs, saved);
        r = { false, f.what() };
      }
    } else {
      r = click(rs, ui, Ctl::Command1);
    }
    ui.clearAnswers();
    if (r.ok && sigmaOut)
      *sigmaOut = std::move(sigma);
    if (!r.ok)
      ui.setText(Ctl::remark, "Error: " + r.error);
    return r;
  } catch (const Failure& f) {
    ui.setText(Ctl::remark, std::string("Error: ") + f.what());
    return { false, f.what() };
  }
}

} // namespace kovira
