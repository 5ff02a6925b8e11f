#pragma once

#include "derive/ast.h"
#include "token/diagnostic.h"

// Rejects every combination of helper attributes the generated code cannot
// serve. The first broken rule is the one the user sees.
namespace mistrel::valid {

Result<void> validate(const ast::Input& input);

}  // namespace mistrel::valid
