// toml++, as every file of this package includes it: all must see the same definitions of the
// library's inline code.
//
// toml++ asserts conditions on the document that its parser does not check before it gets there:
// "[=]", a table header where no key starts, and a date followed by a time that starts with no
// digit, break them. In those cases the parser goes on to check the document itself and reports
// the error. A release build compiles the assertions out; here every build does, so that a build
// with sanitizers runs, and fuzzes, the parser that ships.
#pragma once

#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>
