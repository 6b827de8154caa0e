#pragma once
#include "reduction.h"

#include <string>
#include <string_view>
#include <vector>

namespace kovira {

// Splits command arguments at blanks; double quotes group words and are
// removed (moment="DC Moment Free Ctr (emu)"). Throws Failure for a quote
// left open.
std::vector<std::string> splitArguments(std::string_view text);

// Reduction options from key=value words:
//   mass=MG molarmass=G/MOL field=OE sample=NAME
//   moment=COLUMN error=COLUMN|none temperature=COLUMN fieldcolumn=COLUMN|none
//   dia=EMU/MOL|rough  formula=FORMULA (Pascal's constants)
//   holder=none|eicosane:MG|gelatine:MG|chi:EMU/MOL:MG:G/MOL
//   tmin=K tmax=K branch=all|rising|falling|N merge=K max=N spacing=T|logT
//   kind=chi|mh (temperature or field sweeps)
//   quantity=moment|chi|chit (what the moment column holds)
// A column name that is a whole number and names no column is a position
// from 1 (tables without a heading row).
// Throws Failure naming an unknown key or a value that cannot be read.
ReductionOptions parseImportKeys(const std::vector<std::string>& words);

} // namespace kovira
