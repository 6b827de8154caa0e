#pragma once
#include "base/failure.h"

#include <string>
#include <utility>

namespace kovira {

// Why the model has no value at one temperature.
struct EvalFailure
{
  enum class Kind
  {
    ZeroT,      // T = 0 K with a model loaded
    NotFiniteT, // T is infinite or NaN
    Model,      // the model cannot be evaluated at T; `cause` says why
    Other       // any other failure; `cause` is its whole message
  };
  Kind kind = Kind::Model;
  double T = 0; // the temperature, in K
  std::string cause;

  // Whether message() names the temperature.
  bool namesT() const { return kind == Kind::ZeroT || kind == Kind::Model; }
  // The text of the Failure raised for it.
  std::string message() const;
};

// The Failure raised where the model cannot be evaluated; what() is
// failure().message().
class EvalError : public Failure
{
public:
  explicit EvalError(EvalFailure f)
    : Failure(f.message())
    , m_failure(std::move(f))
  {
  }
  const EvalFailure& failure() const { return m_failure; }

private:
  EvalFailure m_failure;
};

} // namespace kovira
