/*
 * Checks how fields are matched to their roles, which types count as a backtrace, where source
 * spans point, and the answers for a whole enum. Each test is a table of source snippets: a row is
 * parsed into the model, the queries run on it, and the results are compared under a trace of the
 * row's line. The rows mostly pit two rules against each other, so changing the order of the
 * passes in a query shows up here.
 */
#include "derive/prop.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "derive/testing.h"
#include "lex/test_host.h"
#include "parse/parse.h"

namespace mistrel::prop {
namespace {

class PropTest : public derive_testing::ModelTest {};

// Prints a missing field as `-`, so null results can be compared as text; an unnamed field prints
// its index, such as `1`.
std::string name(const ast::Field* f) { return f ? std::string(f->member.text()) : "-"; }

TEST_F(PropTest, FindsTheFieldOfEachRole) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view roles;  // from source backtrace distinct-backtrace
  };
  // In the row with `#[source] a` and `#[from] b`, from_field skips `a` and gives `b`, while
  // source_field accepts either attribute and stops at `a`. The roles therefore read `b a - -`:
  // the two queries may name different fields of one struct.
  const Case cases[] = {
      {__LINE__, "struct E { a: A }", "- - - -"},
      // An attribute anywhere wins over a field named `source`.
      {__LINE__, "struct E { source: A, #[source] cause: B }", "- cause - -"},
      {__LINE__, "struct E { source: A, #[from] b: B }", "b b - -"},
      {__LINE__, "struct E { #[source] a: A, #[from] b: B }", "b a - -"},
      {__LINE__, "struct E { a: A, source: B }", "- source - -"},
      {__LINE__, "struct E { r#source: A }", "- - - -"},  // written text decides
      {__LINE__, "struct E(A, #[source] B);", "- 1 - -"},
      {__LINE__, "struct E { bt: Backtrace, #[backtrace] other: Trace }", "- - other other"},
      {__LINE__, "struct E { a: ::x::Backtrace, b: Backtrace }", "- - a a"},
      // The from field carrying the backtrace itself is no distinct one.
      {__LINE__, "struct E { #[from] #[backtrace] inner: E }", "inner inner inner -"},
      {__LINE__, "struct E { #[from] inner: E, trace: std::backtrace::Backtrace }",
       "inner inner trace trace"},
      // The type test does not see through `Option`.
      {__LINE__, "struct E { trace: Option<Backtrace> }", "- - - -"},
      {__LINE__, "struct E { #[backtrace] trace: Option<Backtrace> }", "- - trace trace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ast::Struct* s = structure(c.source);
    // A failed parse ends the whole test here, since the next statement dereferences the pointer.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(name(from_field(s->fields)) + " " + name(source_field(s->fields)) + " " +
                  name(backtrace_field(s->fields)) + " " +
                  name(distinct_backtrace_field(s->fields)),
              c.roles);
  }
}

TEST_F(PropTest, RecognisesBacktraceTypes) {
  struct Case {
    int line;
    std::string_view type;
    bool backtrace;
  };
  const Case cases[] = {
      {__LINE__, "Backtrace", true},
      {__LINE__, "std::backtrace::Backtrace", true},
      {__LINE__, "<T as Tr>::Backtrace", true},
      {__LINE__, "Backtrace<>", true},  // an empty argument list is no argument
      {__LINE__, "Backtrace<u8>", false},
      {__LINE__, "Backtrace::Inner", false},  // only the last segment counts
      {__LINE__, "Box<Backtrace>", false},
      {__LINE__, "&Backtrace", false},
      {__LINE__, "(Backtrace)", false},
      {__LINE__, "r#Backtrace", false},  // written text
      {__LINE__, "backtrace", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The struct declares `T` so that the row with `<T as Tr>::Backtrace` refers to a real
    // parameter.
    const ast::Struct* s = structure("struct S<T> { f: " + std::string(c.type) + " }");
    ASSERT_NE(s, nullptr);
    // type_is_backtrace takes a reference, so field_type must not be null here; is_backtrace tests
    // for null itself and must otherwise agree.
    EXPECT_EQ(type_is_backtrace(*s->fields[0].field_type), c.backtrace);
    EXPECT_EQ(is_backtrace(s->fields[0]), c.backtrace);
  }
}

TEST_F(PropTest, SourceSpanPointsAtTheAttributeOrTheField) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view span;
  };
  // Columns count from 1 and include the last one: in the first row `#[from]` is seven characters
  // starting at column 12, hence 12 to 18. With both attributes present, `#[source]` starts at
  // column 20 and is the one reported. An unnamed field without attributes has no name to point at
  // and yields the call site.
  const Case cases[] = {
      {__LINE__, "struct E { #[from] e: E }", "1:12-1:18"},
      {__LINE__, "struct E { #[from] #[source] e: E }", "1:20-1:28"},  // source first
      {__LINE__, "struct E { source: E }", "1:12-1:17"},
      {__LINE__, "struct E(#[source] E);", "1:10-1:18"},
      {__LINE__, "struct E(E);", "call site"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ast::Struct* s = structure(c.source);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_.describe(source_span(s->fields[0])), c.span);
  }
}

TEST_F(PropTest, AnswersForTheWholeEnum) {
  struct Case {
    int line;
    std::string_view source;
    bool display, source_, backtrace;
  };
  // The third row separates the queries: `B` is neither transparent nor displayed, so has_display
  // is false, yet the transparent `A` alone makes has_source true. In the fourth row the source
  // and the backtrace come from different variants, which is enough for both answers.
  const Case cases[] = {
      // No variant to display: nothing is missing.
      {__LINE__, "enum E {}", true, false, false},
      {__LINE__, "enum E { #[error(transparent)] A(X), #[error(transparent)] B(Y) }", true, true,
       false},
      {__LINE__, "enum E { #[error(transparent)] A(X), B(Y) }", false, true, false},
      {__LINE__, "enum E { A(#[source] X), B { backtrace: Backtrace } }", false, true, true},
      {__LINE__, "enum E { A, #[error(fmt = f)] B }", true, false, false},
      {__LINE__, "enum E { A, #[error(\"b\")] B }", true, false, false},
      {__LINE__, "#[error(\"x\")] enum E { A }", true, false, false},
      // Inherited transparency counts for the source as well.
      {__LINE__, "#[error(transparent)] enum E { A(X) }", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ast::Enum* e = enumeration(c.source);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(has_display(*e), c.display);
    EXPECT_EQ(has_source(*e), c.source_);
    EXPECT_EQ(has_backtrace(*e), c.backtrace);
  }
}

}  // namespace
}  // namespace mistrel::prop
