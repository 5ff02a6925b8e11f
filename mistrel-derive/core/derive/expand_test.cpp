#include "derive/expand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lex/test_host.h"

namespace mistrel::expand {
namespace {

// Where generated tokens point, written as the source text they point at:
// runs of tokens with one span are grouped,
//   "::mistrel:: «transparent» | __private18 cs | ::Error::source «transparent»"
// with «text» for user text, "cs" for the call site, and "@cs" after user
// text resolved at the call site. A group shows its opening delimiter.
class Spans {
 public:
  explicit Spans(std::string_view source, bool can_join = false) : scope_(host_) {
    host_.set_can_join(can_join);
    source_ = source;
    input_ = host_.lex(source);
    output_ = derive_error(input_.range());
  }

  // The `count` tokens from the `nth` (0-based) run that renders as `start`.
  std::string from(std::string_view start, size_t count, int nth = 0) const {
    const Token* begin = output_.begin();
    const Token* end = output_.end();
    for (const Token* t = begin; t < end; ++t) {
      if (text(*t) != start || nth-- > 0) continue;
      std::string out, run;
      std::string run_span;
      for (size_t i = 0; i < count && t + i < end; ++i) {
        const Token& tok = t[i];
        std::string span = where(tok.is_group() ? tok.open : tok.span);
        if (!run.empty() && span != run_span) {
          out += run + " " + run_span + " | ";
          run.clear();
        }
        if (!run.empty()) run += ' ';
        run += text(tok);
        run_span = span;
      }
      return out + run + " " + run_span;
    }
    return "not found: " + std::string(start);
  }

  std::string rendered() const { return to_string(output_.range()); }
  // The output's tokens one by one, spacing and spans aside: `E { a }` and
  // `E{a}` read alike.
  std::string tokens() const { return words(output_.range()); }
  std::string tokens_of(std::string_view text) { return words(host_.lex(text).range()); }

 private:
  // Groups show both delimiters here.
  static std::string words(TokenRange r) {
    std::string out;
    std::vector<const Token*> ends;
    std::vector<char> closers;
    for (const Token* t = r.begin; t < r.end; ++t) {
      while (!ends.empty() && t >= ends.back()) {
        if (closers.back()) out += std::string(" ") + closers.back();
        ends.pop_back();
        closers.pop_back();
      }
      std::string w = text(*t);
      if (!w.empty()) out += (out.empty() ? "" : " ") + w;
      if (t->is_group()) {
        ends.push_back(t + 1 + t->size);
        closers.push_back(t->delimiter() == Delimiter::Parenthesis ? ')'
                          : t->delimiter() == Delimiter::Brace     ? '}'
                          : t->delimiter() == Delimiter::Bracket   ? ']'
                                                                   : 0);
      }
    }
    while (!closers.empty()) {
      if (closers.back()) out += std::string(" ") + closers.back();
      closers.pop_back();
    }
    return out;
  }

  static std::string text(const Token& t) {
    switch (t.kind) {
      case TokenKind::Ident:
        return (t.raw() ? "r#" : "") + std::string(t.text);
      case TokenKind::Punct:
        return std::string(1, t.ch);
      case TokenKind::Literal:
        return std::string(t.text);
      case TokenKind::Group:
        switch (t.delimiter()) {
          case Delimiter::Parenthesis:
            return "(";
          case Delimiter::Brace:
            return "{";
          case Delimiter::Bracket:
            return "[";
          case Delimiter::None:
            return "";
        }
    }
    return "";
  }

  std::string where(Span s) const {
    std::string d = host_.describe(s);
    if (d == "call site") return "cs";
    std::string suffix;
    if (size_t at = d.find(" @call site"); at != std::string::npos) {
      suffix = "@cs";
      d.resize(at);
    }
    int l0, c0, l1, c1;
    if (std::sscanf(d.c_str(), "%d:%d-%d:%d", &l0, &c0, &l1, &c1) != 4) return d;
    auto offset = [&](int line, int col) {
      size_t at = 0;
      for (int l = 1; l < line && at < source_.size(); ++l) at = source_.find('\n', at) + 1;
      return at + static_cast<size_t>(col - 1);
    };
    size_t b = offset(l0, c0), e = offset(l1, c1) + 1;
    return "«" + std::string(source_.substr(b, e - b)) + "»" + suffix;
  }

  TestHost host_;
  HostScope scope_;
  ArenaScope arena_;
  std::string_view source_;
  TokenStream input_;
  TokenStream output_;
};

TEST(Expand, TypeNameKeepsItsLocationResolvedAtTheCallSite) {
  Spans s("struct Oops(u8);");
  EXPECT_EQ(s.from("Oops", 1), "Oops «Oops»@cs");
}

TEST(Expand, SpansPointAtTheTokensToBlame) {
  struct Case {
    int line;
    std::string_view source;
    std::string_view start;
    size_t count;
    std::string_view spans;
    bool can_join = false;
    int nth = 0;  // which occurrence of `start`
  };
  const Case cases[] = {
      // the transparent forward points at `transparent` (and resolves as our
      // code: "@cs"), but for the private segment and the member
      {__LINE__, "#[error(transparent)] struct E(Inner);", "mistrel", 5,
       "mistrel : : «transparent»@cs | __private18 cs | : «transparent»@cs", false, 3},
      {__LINE__, "#[error(transparent)] struct E(Inner);", "source", 8,
       "source ( self . «transparent»@cs | 0 cs | . as_dyn_error ( «transparent»@cs", false, 1},
      // `.as_dyn_error()` at the attribute: a stable compiler cannot join, so
      // the attribute's name stands for it; `.as_ref()?` at the member
      {__LINE__, "struct E { #[source] cause: Option<Inner> }", "Some", 12,
       "Some ( cs | self . «source»@cs | cause «cause» | . as_ref ( ? «cause»@cs | . as_dyn_error "
       "( "
       "«source»@cs"},
      {__LINE__, "struct E { #[source] cause: Inner }", "Some", 8,
       "Some ( cs | self . «#[source]»@cs | cause «cause» | . as_dyn_error ( «#[source]»@cs", true},
      // a source by its name points at the name
      {__LINE__, "struct E { source: Inner }", "Some", 8,
       "Some ( cs | self . «source»@cs | source «source» | . as_dyn_error ( «source»@cs"},
      // the struct's provide: the source statement at the member, `request`
      // included
      {__LINE__, "struct E { #[source] cause: Option<Inner>, #[backtrace] bt: Backtrace }", "if",
       28,
       "if let : : core : : option : : Option : : Some ( source = & self . «cause»@cs | cause "
       "«cause» | { source . mistrel_provide ( request ; «cause»@cs"},
      // the from impl's header at `#[from]`; its lints and the conversion
      // function at the call site, but for the parameter
      {__LINE__, "struct E(#[from] Inner);", "#", 25,
       "# [ allow ( deprecated , unused_qualifications , cs | # [ automatically_derived impl : "
       ": core : : convert : : From < «from»@cs | Inner «Inner» | > for «from»@cs",
       false, 2},
      {__LINE__, "struct E(#[from] Inner);", "fn", 9,
       "fn from ( cs | source «from» | : cs | Inner «Inner» | - > Self cs", false, 1},
      {__LINE__, "struct E(#[from] Inner);", "E", 4, "E «E»@cs | { 0 : cs", false, 2},
      // enum: the transparent forward
      {__LINE__, "enum K { #[error(transparent)] V(E) }", "transparent", 20,
       "transparent = > cs | : : mistrel : : «transparent»@cs | __private18 cs | : : Error : : "
       "source ( transparent . as_dyn_error ( «transparent»@cs"},
      // enum provide: the source statement at the member, but for the binding
      // and `request`
      {__LINE__, "enum K { V { #[source] #[backtrace] inner: E } }", "use", 19,
       "use : : mistrel : : __private18 : : MistrelProvide as _ ; source cs | . mistrel_provide "
       "( «inner»@cs | request cs | ; «inner»@cs",
       false, 1},
      {__LINE__, "enum K { V { #[source] cause: Option<E>, backtrace: Backtrace } }", "if", 25,
       "if let : : core : : option : : Option : : Some ( source = «cause»@cs | source cs | { "
       "source . mistrel_provide ( «cause»@cs | request cs | ; «cause»@cs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Spans s(c.source, c.can_join);
    EXPECT_EQ(s.from(c.start, c.count, c.nth), c.spans) << s.rendered();
  }
}

TEST(Expand, UnionGetsPlaceholders) {
  Spans s("#[derive(Error)] union U<T: Copy> where T: Clone { a: T }");
  EXPECT_EQ(
      s.tokens(),
      s.tokens_of("compile_error! { \"union as errors are not supported\" } "
                  "#[allow(unused_qualifications)] #[automatically_derived] impl<T: Copy> "
                  "::mistrel::__private18::Error for U<T> where T: Clone, for<'workaround> U<T>: "
                  "::core::fmt::Debug, {} #[allow(unused_qualifications)] #[automatically_derived] "
                  "impl<T: Copy> ::core::fmt::Display for U<T> where T: Clone { fn fmt(&self, "
                  "__formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result { "
                  "::core::unreachable!() } }"));
}

TEST(Expand, UnparsedInputGetsTheErrorAlone) {
  Spans s("struct E<T> where T: { a: T } x");
  std::string out = s.rendered();
  EXPECT_EQ(out.find("impl"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("compile_error!", 0), 0u) << out;
}

}  // namespace
}  // namespace mistrel::expand
