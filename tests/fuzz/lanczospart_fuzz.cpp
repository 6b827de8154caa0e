/*
 * Hands each fuzz input, viewed as text, to the lanczosPart check.
 */
#include "targets.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size)
{
  kovira::fuzz::lanczosPart({ reinterpret_cast<const char*>(data), size });
  return 0;
}
