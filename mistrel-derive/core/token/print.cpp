// The one-line rendering. The printer is a template (printer.h) so that the
// pretty form's steps are left out of the shipped core.
#include "token/printer.h"
#include "token/token.h"

namespace mistrel {

void render(TokenRange r, Text& out) { printer::Printer<false>{out}.print(r); }

}  // namespace mistrel
