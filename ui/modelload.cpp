/*
 * Applies a model file to the record and the window. loadModelFile reads the whole file up to
 * MaxModelFileBytes, parses it for rs.fitkind and hands the result to applyModel. modelPath and
 * modelText are stored only after the read, the parse and applyModel have returned. applyModel
 * hides every J row, shows rows 1..nJ with value 0, and resets g to 2 and theta and TIP to 0.
 */
#include "modelload.h"

#include "base/failure.h"
#include "base/freeformat.h"

namespace kovira {

void applyModel(const ModelFile& m,
                const std::string& picturePath,
                RunState& rs,
                Controls& ui)
{
  storeModel(m, rs);
  // Every row is cleared and hidden first, so rows beyond the new model's nJ do not stay shown
  // from the previous model.
  for (const JRow& row : JRows) {
    ui.setText(row.value, "0");
    for (Ctl c : { row.tick, row.label, row.unit, row.value, row.esd })
      ui.setVisible(c, false);
  }

  // The remark shows each header line as the load reads it; the last text
  // set is the one that stays.
  ui.setText(Ctl::remark, m.title);
  ui.showPicture(picturePath); // an unreadable picture is shown as none
  ui.setVisible(Ctl::Picture1, true);
  ui.setText(Ctl::remark, m.kindRemark);
  ui.setText(Ctl::hamiltonian, m.hamiltonian);
  ui.setText(Ctl::remark, m.line5);
  ui.setText(Ctl::fitspin, "S=" + m.spinText);
  ui.setVisible(Ctl::fitspin, true);
  if (m.lastTrace)
    ui.setText(Ctl::remark, *m.lastTrace);
  // These labels come before m.labels, which overwrite every row's label when present, DH and DS
  // included.
  if (m.hsls) {
    ui.setText(jRow(1).label, "DH");
    ui.setText(jRow(2).label, "DS");
    ui.setText(jRow(1).unit, "J/mol");
    ui.setText(jRow(2).unit, "J/K/mol");
  }

  if (m.comment)
    ui.setText(Ctl::remark, *m.comment);
  if (m.labels)
    for (std::size_t k = 0; k < JRows.size(); ++k)
      ui.setText(JRows[k].label, (*m.labels)[k]);

  // Bounded by MaxJ, so a larger nJ never goes past the rows that exist.
  for (int k = 1; k <= MaxJ && k <= m.nJ; ++k) {
    const JRow& row = jRow(k);
    ui.setText(row.value, "0");
    for (Ctl c : { row.tick, row.label, row.unit, row.value, row.esd })
      ui.setVisible(c, true);
  }
  ui.select(Ctl::Option7);
  ui.setText(Ctl::g_value, "2");
  ui.setText(Ctl::theta, "0");
  ui.setText(Ctl::TIP, "0");
}

void loadModelFile(const std::string& path, RunState& rs, Controls& ui)
{
  std::string text, reason;
  if (!readWholeFile(path, MaxModelFileBytes, text, reason))
    throw Failure("cannot read the model file " + path + ": " + reason);
  const ModelFile m = parseModel(text, rs.fitkind, path);
  applyModel(m, resolvePicture(path, m.picture), rs, ui);
  rs.modelPath = path;
  rs.modelText = std::move(text);
}

} // namespace kovira
