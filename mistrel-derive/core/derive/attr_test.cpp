/*
 * Runs attribute text through the host's lexer and the parser, has `get` collect the helper
 * attributes into an `Attrs`, and compares the result with expected diagnostics, members, tokens
 * and spans. Text enters through `attributes`, which puts it on a dummy struct and turns `$( ...
 * )` into invisible groups; `read_attrs` then yields either the filled `Attrs` or the first
 * failure. Positions are written as line and column, both ends included, counting from 1. The
 * deep-nesting test builds its tokens by hand and calls `parse_token_expr` directly, and the last
 * test renders a trait path with a host of its own.
 */
#include "derive/attr.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "derive/testing.h"
#include "lex/test_host.h"
#include "parse/parse.h"

namespace mistrel::attr {
namespace {

// `$( ... )` in test text stands for an invisible group, as `macro_rules!`
// hands over a `$msg:literal` or `$m:meta` fragment.
TokenStream with_invisible_groups(TokenRange in) {
  // A group that has been opened in `out` and still waits for its end. `end` points into the
  // input, just past the group's contents, while `index` is the group's place in the output, which
  // keeps growing.
  struct Open {
    const Token* end;
    size_t index;
    Span close, whole;
  };
  // Groups nest, so the innermost one is at the back and is the first to be closed.
  std::vector<Open> open;
  TokenStream out;
  for (const Token* t = in.begin;;) {
    // Several groups can end at the same token, as in `((x))`, hence a loop rather than a single
    // test. It runs before the end-of-input check below; otherwise a group that ends with the
    // input would stay open.
    while (!open.empty() && t == open.back().end) {
      out.close_group(open.back().index, open.back().close, open.back().whole);
      open.pop_back();
    }
    if (t >= in.end) break;
    const Token* g = t;
    // The delimiter is taken from `t` before `g` may move on to the parentheses: a `$` is not a
    // group and gives `None`, which is what makes the new group invisible, while an ordinary group
    // keeps its own delimiter.
    Delimiter d = t->is_group() ? t->delimiter() : Delimiter::None;
    if (t->is_punct('$') && t + 1 < in.end && t[1].is_group(Delimiter::Parenthesis)) g = t + 1;
    if (g->is_group()) {
      // The invisible group takes over the spans of the parentheses it replaces, so expected
      // columns can be counted in the test text as written. For `$(`, `g` is one past `t`, and the
      // `$` is dropped.
      open.push_back(Open{next_tree(g), out.open_group(d, g->open), g->close, g->span});
      // Steps into the group instead of over it, so a `$( ... )` nested in the contents is
      // converted too. An empty group has `end` equal to this position and is closed on the next
      // turn.
      t = g + 1;
    } else {
      out.push(*t++);
    }
  }
  return out;
}

// The helper attributes of `list`, or the diagnostic that stopped reading them.
Result<Attrs> read_attrs(const parse::List<parse::Attribute>& list) {
  Attrs attrs;
  // On failure, whatever was already recorded in `attrs` is dropped and the diagnostic alone is
  // returned.
  if (Result<void> r = get(list, attrs); !r) return std::move(r).error();
  return attrs;
}

class AttrTest : public derive_testing::ModelTest {
 protected:
  // The attributes of `struct E;` written after `attrs`.
  const parse::List<parse::Attribute>& attributes(std::string_view attrs) {
    // Adding to the end of a deque leaves earlier elements where they are, so this reference and
    // anything that refers to an earlier source stay valid when a test calls this once per case.
    std::string& source = sources_.emplace_back(attrs);
    // The struct follows the attributes on the same line, so the first attribute starts at 1:1 and
    // columns match the case's text.
    source += " struct E;";
    Result<const parse::DeriveInput*> input =
        try_parse(keep(with_invisible_groups(host_.lex(source))));
    if (!input) {
      ADD_FAILURE() << host_.describe(input.error());
      // The failure is recorded without ending the test, and the caller still needs a list to
      // refer to; a member outlives this call where a local would not.
      return empty_;
    }
    return (*input)->attrs;
  }

 private:
  std::deque<std::string> sources_;
  const parse::List<parse::Attribute> empty_{};
};

TEST_F(AttrTest, RejectsMalformedAndRepeatedAttributes) {
  // In `#[source] #[source]` the first attribute fills columns 1 to 9 and the second 11 to 19,
  // hence 1:11-1:19. In the `from` case the skipped `#[from(x)]` does not count, so the third
  // attribute, at column 20, is the repeat. The number 4294967296 is 2^32, one more than 32
  // unsigned bits can hold.
  const derive_testing::Expected cases[] = {
      // Repeats point at the whole second attribute.
      {__LINE__, "#[source] #[source]", "1:11-1:19 duplicate #[source] attribute"},
      {__LINE__, "#[backtrace] #[backtrace]", "1:14-1:25 duplicate #[backtrace] attribute"},
      {__LINE__, "#[from(x)] #[from] #[from]", "1:20-1:26 duplicate #[from] attribute"},
      // Arguments to `source` and `backtrace` are refused at the delimiter or `=`.
      {__LINE__, "#[source(x)]", "1:9-1:9 unexpected token in attribute"},
      {__LINE__, "#[backtrace{x}]", "1:12-1:12 unexpected token in attribute"},
      {__LINE__, "#[backtrace = x]", "1:13-1:13 unexpected token in attribute"},
      // The malformed one is reported even after a good one: form before repeat.
      {__LINE__, "#[source] #[source(x)]", "1:19-1:19 unexpected token in attribute"},
      {__LINE__, "#[source(x)] #[source]", "1:9-1:9 unexpected token in attribute"},
      {__LINE__, "#[error]", "1:3-1:7 expected attribute arguments in parentheses: #[error(...)]"},
      {__LINE__, "#[error = \"x\"]", "1:9-1:9 expected parentheses: #[error(...)]"},
      {__LINE__, "#[error()]",
       "1:9-1:9 unexpected end of input, expected one of: string literal, `transparent`, `fmt`"},
      {__LINE__, "#[error(x)]", "1:9-1:9 expected one of: string literal, `transparent`, `fmt`"},
      // A raw `r#fmt` is the user's identifier, not our keyword.
      {__LINE__, "#[error(r#fmt = f)]",
       "1:9-1:13 expected one of: string literal, `transparent`, `fmt`"},
      {__LINE__, "#[error(fmt x)]", "1:13-1:13 expected `=`"},
      {__LINE__, "#[error(\"a\")] #[error(\"b\")]",
       "1:15-1:27 only one #[error(...)] attribute is allowed"},
      // The second attribute's arguments are read before it counts as a repeat.
      {__LINE__, "#[error(\"a\")] #[error(\"b\", .0u8)]", "1:29-1:31 expected unsuffixed integer"},
      {__LINE__, "#[error(\"{}\", .4294967296)]",
       "1:16-1:25 number too large to fit in target type"},
      // The repeat is reported before the leftover token.
      {__LINE__, "#[error(transparent)] #[error(transparent, x)]",
       "1:23-1:46 duplicate #[error(transparent)] attribute"},
      {__LINE__, "#[error(transparent, x)]", "1:20-1:20 unexpected token"},
      {__LINE__, "#[error(transparent (x))]", "1:21-1:23 unexpected token"},
      {__LINE__, "#[error(fmt = f)] #[error(fmt = g)]",
       "1:19-1:35 duplicate #[error(fmt = ...)] attribute"},
      {__LINE__, "#[error(fmt = f, x)]", "1:16-1:16 unexpected token"},
      // Arguments inside a macro fragment are read as if written directly.
      {__LINE__, "#[error($(transparent), x)]", "1:23-1:23 unexpected token"},
  };
  derive_testing::expect_each(
      cases, [&](std::string_view attrs) { return describe(read_attrs(attributes(attrs))); });
}

// Only the position is compared, not the wording, which comes from the path parser: the `1` stands
// at column 15.
TEST_F(AttrTest, BadFmtPathIsTheParsersDiagnosticAtTheToken) {
  Result<Attrs> attrs = read_attrs(attributes("#[error(fmt = 1)]"));
  ASSERT_FALSE(attrs);
  EXPECT_EQ(where(*attrs.error().first), "1:15-1:15");
}

TEST_F(AttrTest, RecordsEachHelperAttributeOnce) {
  struct Case {
    int line;
    std::string_view attrs;
    std::string_view present;  // Display Source Backtrace From Transparent fMt
  };
  const Case cases[] = {
      {__LINE__, "", ""},
      {__LINE__, "#[doc = \"x\"] #[allow(dead_code)] #[a::source] #[::from] #[r#source]", ""},
      // `#[from(...)]` and `#[from = ...]` are skipped, not refused.
      {__LINE__, "#[from(skip)] #[from = \"x\"]", ""},
      {__LINE__, "#[from(skip)] #[from]", "F"},
      {__LINE__, "#[from] #[from(x)]", "F"},
      {__LINE__, "#[source] #[from] #[backtrace]", "SBF"},
      // Each form of `error` has its own member; the conflict is judged later.
      {__LINE__, "#[error(\"a\")] #[error(transparent)] #[error(fmt = f)]", "DTM"},
      {__LINE__, "#[error{\"a\"}]", "D"},
      // Fragments of `macro_rules!` are seen through.
      {__LINE__, "#[error($(\"a {x}\"))] #[$(source)]", "DS"},
      {__LINE__, "#[$(error(transparent))] #[$(from)] #[$(backtrace)]", "BFT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Result<Attrs> attrs = read_attrs(attributes(c.attrs));
    ASSERT_TRUE(attrs) << host_.describe(attrs.error());
    // The letters are added in this fixed order, not in the order of the attributes, so `#[source]
    // #[from] #[backtrace]` gives `SBF`. A new case must spell `present` the same way.
    std::string present;
    if (attrs->display) present += 'D';
    if (attrs->source) present += 'S';
    if (attrs->backtrace) present += 'B';
    if (attrs->from) present += 'F';
    if (attrs->transparent) present += 'T';
    if (attrs->fmt) present += 'M';
    EXPECT_EQ(present, c.present);
  }
}

TEST_F(AttrTest, AnchorsAttributesWhereTheHostCan) {
  // With joining, the anchor runs from `#` to `]`, columns 1 to 7 for `#[from]`; without it, the
  // anchor falls back to the name inside the brackets, columns 3 to 6.
  for (bool can_join : {true, false}) {
    SCOPED_TRACE(can_join);
    host_.set_can_join(can_join);
    const parse::List<parse::Attribute>& list =
        attributes("#[from] #[source] #[error(transparent)] #[from(x)]");
    Result<Attrs> attrs = read_attrs(list);
    ASSERT_TRUE(attrs) << host_.describe(attrs.error());
    // Compares addresses: the record points into the parsed list, so `list` must outlive `attrs`.
    // The later `#[from(x)]` at index 3 must not take the place of the first.
    EXPECT_EQ(attrs->from->attribute, &list[0]);
    EXPECT_EQ(where(attrs->from->span), can_join ? "1:1-1:7" : "1:3-1:6");
    EXPECT_EQ(attrs->source->attribute, &list[1]);
    EXPECT_EQ(where(attrs->source->span), can_join ? "1:9-1:17" : "1:11-1:16");
    // `transparent` is anchored at its keyword either way.
    EXPECT_EQ(attrs->transparent->attribute, &list[2]);
    EXPECT_EQ(where(attrs->transparent->span), "1:27-1:37");
  }
}

TEST_F(AttrTest, ParsesFormatArguments) {
  struct Case {
    int line;
    std::string_view args;      // inside `#[error(...)]`
    std::string_view format;    // the literal as written
    std::string_view expected;  // the rewritten arguments
  };
  // A dot that begins an expression is dropped: `.source` becomes `source`, and `.0` becomes `_0`.
  // In `.0.1` the lexer reads `0.1` as one literal, which is split into `_0`, `.` and `1`; in
  // `.0.1.2` the rest, `.2`, follows unchanged.
  const Case cases[] = {
      {__LINE__, "\"plain text\"", "\"plain text\"", ""},
      {__LINE__, "\"plain text\",", "\"plain text\"", ""},  // one trailing comma is dropped
      {__LINE__, "r#\"raw {x}\"#", "r#\"raw {x}\"#", ""},
      {__LINE__, "\"{}\", x,", "\"{}\"", ", x,"},  // after an argument it stays
      {__LINE__, "\"{}\", .source", "\"{}\"", ", source"},
      {__LINE__, "\"{}\", .0", "\"{}\"", ", _0"},
      {__LINE__, "\"{}\", .0.1", "\"{}\"", ", _0 . 1"},
      {__LINE__, "\"{}\", .0.1e3", "\"{}\"", ", .0.1e3"},  // not two indexes
      {__LINE__, "\"{}\", .0.1.2", "\"{}\"", ", _0 . 1 .2"},
      {__LINE__, "\"{n}\", n = .items.len()", "\"{n}\"", ", n = items.len()"},
      {__LINE__, "\"{}\", (.a + .b) * 2", "\"{}\"", ", (a + b) * 2"},
      {__LINE__, "\"{}\", [.0, - .1, ! .2]", "\"{}\"", ", [_0, - _1, ! _2]"},
      {__LINE__, "\"{}\", if .ok { .a } else { .b }", "\"{}\"", ", if ok { a } else { b }"},
      {__LINE__, "\"{}\", .a && .b || .c -> .d", "\"{}\"", ", a && b || c -> d"},
      {__LINE__, "\"{}\", x.y, a.0", "\"{}\"", ", x.y, a.0"},  // not where an expression begins
      {__LINE__, "\"{}\", W { inner: .0 }", "\"{}\"", ", W { inner: .0 }"},  // `:` does not
      {__LINE__, "\"{}\", .self, .type", "\"{}\"", ", .self, .type"},        // reserved words
      {__LINE__, "\"{}\", .r#type, .gen", "\"{}\"", ", r#type, gen"},
      {__LINE__, "\"{}\", f(.a)", "\"{}\"", ", f(a)"},
      // A fragment's literal is the format string; its other fragments stay whole.
      {__LINE__, "$(\"x {a}\")", "\"x {a}\"", ""},
      {__LINE__, "$(\"x\"),", "\"x\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string attr = "#[error(" + std::string(c.args) + ")]";
    Result<Attrs> attrs = read_attrs(attributes(attr));
    ASSERT_TRUE(attrs) << host_.describe(attrs.error());
    ASSERT_TRUE(attrs->display);
    const Display& d = *attrs->display;
    EXPECT_EQ(d.format_string.text, c.format);
    // The expected text is lexed and printed just like the result, so a case states tokens and
    // need not imitate the printer's layout.
    EXPECT_EQ(to_string(d.args), to_string(host_.lex(c.expected)));
    // At this stage the flag follows from the arguments alone: `"x {a}"` without any leaves it
    // false despite the brace, and so does a lone trailing comma.
    EXPECT_EQ(d.needs_write_macro, !c.expected.empty());
    EXPECT_FALSE(d.needs_as_display || d.recursive_self_display);
    // Reading does not expand the format string, so `{x}` yields no binding or bound yet, even in
    // the cases that name one.
    EXPECT_TRUE(d.implied_bounds.empty() && d.bindings.empty());
  }
}

TEST_F(AttrTest, ShorthandsTakeTheSpansOfWhatTheyReplace) {
  const parse::List<parse::Attribute>& list = attributes("#[error(\"{}\", .0.1, .2, (.a))]");
  Result<Attrs> attrs = read_attrs(list);
  ASSERT_TRUE(attrs) << host_.describe(attrs.error());
  EXPECT_EQ(attrs->display->attribute, &list[0]);
  EXPECT_EQ(where(attrs->display->format_string.span), "1:9-1:12");
  std::vector<std::string> spans;
  // The stream is flat: a group's contents follow it as tokens of their own, so the `a` inside the
  // parentheses gets its own entry. A group adds a second entry for its delimiters, which makes
  // ten entries from nine tokens.
  for (const Token& t : TokenStream(attrs->display->args)) {
    spans.push_back(where(t.span));
    if (t.is_group()) spans.push_back(where(t.open) + " " + where(t.close));
  }
  // Columns 15, 21 and 26, where the shorthand dots stood, do not appear: each dot is gone and the
  // name takes the span of what followed it.
  const std::vector<std::string> expected = {
      "1:13-1:13",                                      // ,
      "1:16-1:18", "1:16-1:18",           "1:16-1:18",  // _0 . 1, all at `0.1`
      "1:19-1:19", "1:22-1:22",           "1:23-1:23",  // , _2 ,
      "1:25-1:28", "1:25-1:28 1:25-1:28",               // the rebuilt group, whole
      "1:27-1:27",                                      // a
  };
  EXPECT_EQ(spans, expected);
}

TEST_F(AttrTest, LeavesMacroFragmentsInArgumentsAlone) {
  Result<Attrs> attrs = read_attrs(attributes("#[error(\"{}\", $(.a), .b)]"));
  ASSERT_TRUE(attrs) << host_.describe(attrs.error());
  TokenStream args(attrs->display->args);
  // Six tokens: the comma, the invisible group, its `.` and `a`, the second comma, and `b`. A
  // rewrite inside the fragment would leave five. The group's size counts its contents, not
  // itself.
  ASSERT_EQ(args.size(), 6u);
  EXPECT_TRUE(args.at(0).is_punct(','));
  EXPECT_TRUE(args.at(1).is_group(Delimiter::None));
  EXPECT_EQ(args.at(1).size, 2u);
  EXPECT_TRUE(args.at(2).is_punct('.'));  // inside the fragment: not rewritten
  EXPECT_TRUE(args.at(4).is_punct(','));
  EXPECT_TRUE(args.at(5).is_word("b"));
}

TEST_F(AttrTest, RewritesArgumentsNestedPastAnyStackDepth) {
  // `, ((((... .a ...))))`, deeper than any recursion could follow.
  constexpr size_t kDepth = 100000;
  Span at = host_.call_site();
  TokenStream in;
  in.push_punct(',', Spacing::Alone, at);
  std::vector<size_t> groups;
  for (size_t i = 0; i < kDepth; ++i) groups.push_back(in.open_group(Delimiter::Parenthesis, at));
  in.push_punct('.', Spacing::Alone, at);
  in.push_ident("a", at);
  // Groups are closed from the innermost outwards, in the reverse of the order they were opened.
  while (!groups.empty()) {
    in.close_group(groups.back());
    groups.pop_back();
  }
  parse::Cursor c(in, at);
  TokenStream out;
  ASSERT_TRUE(parse_token_expr(c, false, out));
  // The input has `kDepth` + 3 tokens: comma, groups, dot and `a`. Without the dot, the outermost
  // group at index 1 holds `kDepth` - 1 groups and the `a`, so its size is `kDepth`, which shows
  // that sizes were recomputed.
  ASSERT_EQ(out.size(), kDepth + 2);  // the dot is gone
  EXPECT_EQ(out.at(1).size, kDepth);
  EXPECT_TRUE(out.at(kDepth + 1).is_word("a"));
}

// The path keeps its generic arguments and the user's spans; `errors` stands at columns 15 to 20.
TEST_F(AttrTest, RecordsFmtPathAsWritten) {
  Result<Attrs> attrs = read_attrs(attributes("#[error(fmt = errors::render::<T>)]"));
  ASSERT_TRUE(attrs) << host_.describe(attrs.error());
  TokenStream path(attrs->fmt->path);
  EXPECT_EQ(to_string(path), to_string(host_.lex("errors::render::<T>")));
  EXPECT_EQ(where(path.begin()->span), "1:15-1:20");
}

TEST(AttrTrait, RendersCorePaths) {
  TestHost host;
  HostScope scope(host);
  TokenStream out;
  to_tokens(Trait::LowerHex, out);
  EXPECT_EQ(to_string(out), to_string(host.lex("::core::fmt::LowerHex")));
  // The path is generated rather than taken from the user's text, so its tokens must carry the
  // call site's span.
  for (const Token& t : out) EXPECT_EQ(host.describe(t.span), "call site");
  // Pins the relative order of the enumerators, which a reordering of `Trait` could change without
  // any compile error.
  EXPECT_LT(Trait::Debug, Trait::Display);
  EXPECT_LT(Trait::LowerExp, Trait::UpperExp);
}

}  // namespace
}  // namespace mistrel::attr
