#include "batchimport.h"

#include "base/failure.h"
#include "files/resultsfile.h"
#include "import/importargs.h"
#include "import/importfile.h"

namespace kovira {

ClickResult batchImport(
  RunState& rs,
  Controls& ui,
  const std::vector<std::string>& words,
  const std::function<std::string(const std::string&)>& resolve,
  std::ostream& out)
{
  try {
    if (words.size() < 2)
      throw Failure("import needs RAW OUT.dat [key=value...]");
    const std::vector<std::string> keys(words.begin() + 2, words.end());
    const Imported im = importRawFile(resolve(words[0]), parseImportKeys(keys));
    const std::string target = resolve(words[1]);
    writeFileSafely(target, im.text);
    out << "import: " << summaryText(im.reduction) << "\n";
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
