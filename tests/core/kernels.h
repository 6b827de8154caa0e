#pragma once
// Runs a test body once on every exp kernel this CPU can run, the kernel
// forced for the body and the automatic choice back afterwards.
#include "model/expsum.h"

#include <gtest/gtest.h>
#include <optional>

namespace kovira::test {

template<class Body>
void onEveryKernel(Body body)
{
  struct Reset
  {
    Reset() = default;
    Reset(const Reset&) = delete;
    Reset& operator=(const Reset&) = delete;
    ~Reset() { forceExpKernel(std::nullopt); }
  } reset;
  for (ExpKernel k : supportedExpKernels()) {
    forceExpKernel(k);
    SCOPED_TRACE(kernelName(k));
    body(k);
  }
}

} // namespace kovira::test
