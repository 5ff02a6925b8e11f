/*
 * Checks the attribute reader and the two form checks against source text, comparing trees as
 * words and errors as described spans. Each attribute goes through `outer_attributes` first, and
 * the form checks then work on its result. Rows make their own host, so columns count from the
 * start of that row's source. Two further tests hold the path quoted in a message to what the
 * printer writes, including for token groups that source text alone does not give.
 */
#include "parse/attr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lex/test_host.h"
#include "parse/grammar.h"
#include "parse/parse.h"
#include "parse/testing.h"

namespace mistrel::parse {
namespace {

using testing::error_of;
using testing::expect_diagnostics;
using testing::FailureCase;
using testing::lex_fragments;
using testing::words;

// `style name|- path args-or-value`, the parts in words.
std::string summary(const Attribute& a) {
  // Indexed by the enumerator's value, so the order has to follow that of `Style`.
  static constexpr const char* kStyles[] = {"bare", "list", "name-value"};
  std::string out = kStyles[static_cast<int>(a.style)];
  out += ' ';
  // A null name shows as `-`, which keeps "has no name" apart from the path printed after it.
  out += a.name ? std::string(a.name->text) : "-";
  out += " [";
  out += words(a.path);
  out += "]";
  if (a.args) {
    out += " ";
    // A group is a header with its contents behind it, so the range up to `next_tree` takes in the
    // whole argument group.
    out += words({a.args, next_tree(a.args)});
  }
  if (a.eq) {
    out += " = ";
    out += words(a.value);
  }
  return out;
}

TEST(ParseAttr, Forms) {
  struct Case {
    int line;
    std::string_view source, summary;
  };
  // `words` sets each punctuation token apart, so `::` reads `: :` here. A doc comment gives the
  // same form as `#[doc = "..."]`, with the space after the slashes kept in the value.
  const Case cases[] = {
      {__LINE__, "#[source]", "bare source [source]"},
      {__LINE__, "#[error(\"x\", a)]", "list error [error] ( \"x\" , a )"},
      {__LINE__, "#[error[x]]", "list error [error] [ x ]"},  // any delimiter
      {__LINE__, "#[error{x}]", "list error [error] { x }"},
      {__LINE__, "#[doc = \"x\"]", "name-value doc [doc] = \"x\""},
      {__LINE__, "#[a = b + c]", "name-value a [a] = b + c"},
      {__LINE__, "/// Doc", "name-value doc [doc] = \" Doc\""},
      {__LINE__, "#[a::source]", "bare - [a : : source]"},  // not the name `source`
      {__LINE__, "#[::source]", "bare - [: : source]"},
      {__LINE__, "#[r#source]", "bare - [r#source]"},  // the raw form is another name
      {__LINE__, "#[crate::a(b)]", "list - [crate : : a] ( b )"},
      {__LINE__, "# [__open error(\"x\") __close]",
       "list error [error] ( \"x\" )"},  // `#[$m]` with `$m:meta`
      {__LINE__, "# [__open doc = \"x\" __close]", "name-value doc [doc] = \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = lex_fragments(host, c.source);
    // The second argument is the span that errors at the end of the input are given.
    Cursor cur(s, host.call_site());
    Grammar g;
    List<Attribute> attrs;
    ASSERT_TRUE(g.outer_attributes(cur, attrs)) << host.describe(g.error);
    ASSERT_EQ(attrs.size(), 1u);
    EXPECT_TRUE(cur.eof());
    const Attribute& a = attrs.front();
    EXPECT_EQ(summary(a), c.summary);
    EXPECT_TRUE(a.pound->is_punct('#'));
    EXPECT_TRUE(a.bracket->is_group(Delimiter::Bracket));
    // `tokens` has to run from the `#` to the end of the bracket group, with nothing of what
    // follows.
    EXPECT_EQ(words(a.tokens), words({a.pound, next_tree(a.bracket)}));
  }
}

TEST(ParseAttr, ListStopsBeforeOtherTokens) {
  TestHost host;
  HostScope scope(host);
  TokenStream s = host.lex("#[a] #[b] #![c] x");
  Cursor cur(s, host.call_site());
  Grammar g;
  List<Attribute> attrs;
  ASSERT_TRUE(g.outer_attributes(cur, attrs));
  EXPECT_EQ(attrs.size(), 2u);
  // After two attributes the token behind the `#` is `!`, not a bracket, so the loop stops with
  // that `#` still unread.
  EXPECT_TRUE(cur.peek_punct("#"));  // an inner attribute is not ours to take
}

TEST(ParseAttr, Failures) {
  // Input that ends too early is reported at the closing bracket, because the inner cursor ends
  // there: in `#[a =]` that is column 6. Other errors point at the offending token, such as `c` at
  // column 8 of `#[a(b) c]`.
  const FailureCase cases[] = {
      {__LINE__, "#[]", "1:3-1:3 unexpected end of input, expected identifier"},
      {__LINE__, "#[1]", "1:3-1:3 expected identifier"},
      {__LINE__, "#[a b]", "1:5-1:5 unexpected token in attribute"},
      {__LINE__, "#[a(b) c]", "1:8-1:8 unexpected token"},
      {__LINE__, "#[a =]", "1:6-1:6 unexpected end of input, expected expression"},
      {__LINE__, "#[a::]", "1:6-1:6 unexpected end of input, expected identifier"},
  };
  expect_diagnostics(cases, [](TokenRange s, Span end) {
    Cursor cur(s, end);
    Grammar g;
    List<Attribute> attrs;
    // An empty optional stands for a successful parse. The error is copied out because the grammar
    // is local to this call.
    return g.outer_attributes(cur, attrs) ? std::nullopt : std::optional<Diagnostic>(g.error);
  });
}

TEST(ParseAttr, ArgumentFormChecks) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view path_only;  // the diagnostic of `require_path_only`, or ""
    std::string_view list;       // the diagnostic of `list_arguments`, or its contents
  };
  // A bare attribute is reported over its whole path, so `a::error` covers columns 3 to 10. The
  // other forms are reported at one token: the opening delimiter, column 9 in `#[source(x)]`, or
  // the `=`, column 10 in `#[source = x]`.
  const Case cases[] = {
      {__LINE__, "#[source]", "",
       "1:3-1:8 expected attribute arguments in parentheses: #[source(...)]"},
      {__LINE__, "#[a::error]", "",
       "1:3-1:10 expected attribute arguments in parentheses: #[a::error(...)]"},
      {__LINE__, "#[source(x)]", "1:9-1:9 unexpected token in attribute", "x"},
      {__LINE__, "#[source[x, y]]", "1:9-1:9 unexpected token in attribute", "x , y"},
      {__LINE__, "#[source = x]", "1:10-1:10 unexpected token in attribute",
       "1:10-1:10 expected parentheses: #[source(...)]"},
      {__LINE__, "#[::a::r#b = x]", "1:12-1:12 unexpected token in attribute",
       "1:12-1:12 expected parentheses: #[::a::r#b(...)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    Cursor cur(s, host.call_site());
    Grammar g;
    List<Attribute> attrs;
    ASSERT_TRUE(g.outer_attributes(cur, attrs));
    const Attribute& a = attrs.front();
    Result<void> path_only = require_path_only(a);
    // Success is compared as an empty string, so one column serves both outcomes.
    EXPECT_EQ(path_only ? "" : host.describe(path_only.error()), c.path_only);
    Result<Cursor> list = list_arguments(a);
    EXPECT_EQ(list ? words({list->pos(), list->end()}) : host.describe(list.error()), c.list);
    if (list) {
      // Three steps use up the longest list, `x , y`. At the end `next` returns null and stays
      // put, so the one-token list may be stepped past its end as well.
      list->next();
      list->next();
      list->next();
      EXPECT_EQ(list->span(), a.args->close);  // the list ends at its closing delimiter
    }
  }
}

// The path in the message is written as the printer writes it: names and
// `::`, a keyword set apart from the `::` after it, invisible groups read
// through.
TEST(ParseAttr, PathInMessagesAsPrinted) {
  struct Case {
    int line;
    std::string_view source, path;
  };
  // In these rows a keyword is set apart only at the head of a path, and not every keyword is:
  // `type ::a`, but `a::type::fn` and `crate::a`. Raw names such as `r#type` are never set apart.
  // An invisible group changes nothing, whether it holds the whole path or a single segment.
  const Case cases[] = {
      {__LINE__, "#[a]", "a"},
      {__LINE__, "#[a::b::c]", "a::b::c"},
      {__LINE__, "#[::a]", "::a"},
      {__LINE__, "#[::type]", "::type"},
      {__LINE__, "#[r#a]", "r#a"},
      {__LINE__, "#[r#type::r#fn]", "r#type::r#fn"},
      {__LINE__, "#[type::a]", "type ::a"},
      {__LINE__, "#[a::type::fn]", "a::type::fn"},
      {__LINE__, "#[async::a]", "async ::a"},
      {__LINE__, "#[dyn::a]", "dyn ::a"},
      {__LINE__, "#[yield::a]", "yield ::a"},
      {__LINE__, "#[await::a]", "await::a"},
      {__LINE__, "#[abstract::a]", "abstract::a"},
      {__LINE__, "#[crate::a]", "crate::a"},
      {__LINE__, "#[self::a]", "self::a"},
      {__LINE__, "#[Self::a]", "Self::a"},
      {__LINE__, "#[super::a]", "super::a"},
      {__LINE__, "#[true::a]", "true::a"},
      {__LINE__, "#[false::a]", "false::a"},
      {__LINE__, "#[union::a]", "union::a"},
      {__LINE__, "#[_a::b]", "_a::b"},
      {__LINE__, "#[__open a::b __close]", "a::b"},  // `#[$p]` with `$p:path`
      {__LINE__, "#[__open a __close::__open b __close]", "a::b"},
      {__LINE__, "#[a::__open type __close]", "a::type"},
      {__LINE__, "#[__open type __close::a]", "type ::a"},
      {__LINE__, "#[__open __open ::a __close __close::b]", "::a::b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = lex_fragments(host, c.source);
    Cursor cur(s, host.call_site());
    Grammar g;
    List<Attribute> attrs;
    ASSERT_TRUE(g.outer_attributes(cur, attrs)) << host.describe(g.error);
    const Attribute& a = attrs.front();
    // Each row is a bare attribute, so this call has to fail; it is made for the path quoted in
    // its message.
    Result<Cursor> list = list_arguments(a);
    ASSERT_FALSE(list);
    std::string message(list.error().message);
    // The first check pins the exact text, the second that the message agrees with `to_string` on
    // the same tokens. Either alone would miss a change made to both or to one.
    EXPECT_EQ(message,
              "expected attribute arguments in parentheses: #[" + std::string(c.path) + "(...)]");
    EXPECT_EQ(message,
              "expected attribute arguments in parentheses: #[" + to_string(a.path) + "(...)]");
  }
}

// A `::` whose halves an invisible group parts, which only a macro that
// builds its groups by hand can send: two lone `:`, as the printer has it.
TEST(ParseAttr, PathPartedByAGroupAsPrinted) {
  TestHost host;
  HostScope scope(host);
  Span sp = host.call_site();
  struct Case {
    int line;
    bool parted;  // `a :` in a group, then `: b`; else `a`, then `::` in a group
    std::string_view first, path;
  };
  const Case cases[] = {
      {__LINE__, true, "a", "a:: b"},
      {__LINE__, true, "type", "type:: b"},
      {__LINE__, false, "a", "a::b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TokenStream s;
    s.push_punct('#', Spacing::Alone, sp);
    // Groups nest, so each index returned by `open_group` is closed in reverse order: the
    // invisible group first, the bracket last.
    size_t bracket = s.open_group(Delimiter::Bracket, sp);
    s.push_ident("x", sp);
    s.push_op("::", sp);
    size_t group = s.open_group(Delimiter::None, sp);
    s.push_ident(c.first, sp);
    // Joint spacing is what lets the cursor read this and the next `:` as one `::`, even when the
    // group ends between them. With two lone colons the path would stop after this segment.
    s.push_punct(':', Spacing::Joint, sp);
    // The two shapes differ only in whether the group closes before or after the second `:`.
    // Parsing accepts both; the printed text shows the difference, `a:: b` against `a::b`.
    if (c.parted) s.close_group(group);
    s.push_punct(':', Spacing::Joint, sp);
    if (!c.parted) s.close_group(group);
    s.push_ident("b", sp);
    s.close_group(bracket);
    Cursor cur(s, sp);
    Grammar g;
    List<Attribute> attrs;
    ASSERT_TRUE(g.outer_attributes(cur, attrs)) << host.describe(g.error);
    Result<Cursor> list = list_arguments(attrs.front());
    ASSERT_FALSE(list);
    std::string expected = "x::" + std::string(c.path);
    EXPECT_EQ(to_string(attrs.front().path), expected);
    EXPECT_EQ(list.error().message,
              "expected attribute arguments in parentheses: #[" + expected + "(...)]");
  }
}

}  // namespace
}  // namespace mistrel::parse
