#pragma once

namespace kovira {

// Lets kovira-batch's Save screen write an image: the recorded drawing is
// replayed onto the window's own graph surface, off screen.
void installBatchGraphImages();

} // namespace kovira
