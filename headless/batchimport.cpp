#include "batchimport.h"

#include "base/failure.h"
#include "io/importargs.h"
#include "io/importfile.h"
#include "io/resultsfile.h"
#include "ui/filenames.h"
#include "ui/mhcommands.h"

namespace kovira {

ClickResult batchImport(
  RunState& rs,
  Controls& ui,
  const std::vector<std::string>& words,
  const std::function<std::string(const std::string&)>& resolve,
  std::ostream& out,
  std::optional<MhData>& mh)
{
  try {
    if (words.size() < 2)
      throw Failure("import needs RAW OUT.dat [key=value...]");
    // A cancelled dialog for either file: nothing is read or written.
    if (cancelledName(words[0]) || cancelledName(words[1]))
      return { true, "" };
    const std::vector<std::string> keys(words.begin() + 2, words.end());
    const std::string raw = resolve(words[0]);
    const ReductionOptions options = parseImportKeys(keys);
    const Imported im = importRawFile(raw, options);
    const std::string target = resolve(words[1]);
    writeFileSafely(target, im.text, { raw });
    out << "import: " << im.summary << "\n";
    if (options.fieldSweep) {
      cmdReadMh(ui, mh, target);
      return { true, "" };
    }
    ui.queueAnswer(target);
    ClickResult r = click(rs, ui, Ctl::Command1);
    ui.clearAnswers();
    return r;
  } catch (const Failure& f) {
    ui.setText(Ctl::remark, std::string("Error: ") + f.what());
    return { false, f.what() };
  }
}

} // namespace kovira
