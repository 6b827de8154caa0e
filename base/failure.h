#pragma once
#include <stdexcept>
#include <string>

namespace kovira {

// A condition under which a command cannot complete. The command's single
// catch point reports what() in remark, prefixed with "Error: ".
// rollback = false tells the catch point that the command has already put
// back what it promises to (the refinement keeps its refined values).
class Failure : public std::runtime_error
{
public:
  explicit Failure(const std::string& what, bool rollback = true)
    : std::runtime_error(what)
    , m_rollback(rollback)
  {
  }
  bool rollback() const { return m_rollback; }

private:
  bool m_rollback;
};

// Work ended early because its stop flag was set (ThreadBudget::checkStop):
// not a fault of the model, and never reported as one.
class Interrupted : public Failure
{
public:
  Interrupted()
    : Failure("interrupted")
  {
  }
};

} // namespace kovira
