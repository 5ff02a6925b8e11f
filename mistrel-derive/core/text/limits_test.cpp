// How deep and how large a declaration the whole derive takes. Nesting a
// few hundred levels deep expands; far deeper is one error at the token
// where the limit is crossed, never an overflow of the compiler's stack.
// Declarations of ten thousand fields or variants, or a format string of a
// megabyte, expand with output in proportion to the input.
#include <pthread.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "derive/expand.h"
#include "lex/test_host.h"
#include "parse/testing.h"
#include "text/expand_text.h"
#include "token/token.h"

#if defined(__SANITIZE_ADDRESS__)
#define MISTREL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MISTREL_TEST_ASAN 1
#endif
#endif

namespace mistrel::text {
namespace {

// The stack the derive must make do with, unoptimised: a compiler thread
// has megabytes, but a derive may be called deep in the compiler's own
// recursion. The sanitizers' frames are several times larger.
#ifdef MISTREL_TEST_ASAN
constexpr size_t kStack = size_t{4} << 20;
#else
constexpr size_t kStack = size_t{1} << 20;
#endif

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Runs `body` on a thread with a stack of `bytes`; an overflow crashes the
// test rather than passing unnoticed.
template <class F>
void on_small_stack(F body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
  auto run = [](void* f) -> void* {
    (*static_cast<F*>(f))();
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

TextExpansion expand_on_small_stack(const std::string& source) {
  TextExpansion e;
  on_small_stack([&] { e = expand_text(source); });
  return e;
}

// One declaration nested `levels` deep: `prefix`, `open` repeated, `core`,
// `close` repeated, `suffix`. `per` is the nesting levels one repetition
// adds: `Box<dyn Fn(` holds two types.
struct Nest {
  int line;
  std::string_view prefix, open, core, close, suffix;
  size_t per = 1;
  // Impls after the error: placeholders when the declaration itself parsed.
  size_t impls_after_error = 0;

  std::string source(size_t levels) const {
    size_t n = levels / per;
    return std::string(prefix) + repeat(open, n) + std::string(core) + repeat(close, n) +
           std::string(suffix);
  }
};

TEST(Limits, DeepNestingIsOneErrorAtTheLimit) {
  const Nest cases[] = {
      // The type forms, each nesting through its own rule.
      {__LINE__, "#[error(\"x\")] struct E { a: ", "Option<", "T", ">", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "(", "T", ")", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "[", "T", "]", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "& ", "T", "", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "*const ", "T", "", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "fn(", "T", ")", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "fn() -> ", "T", "", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "<", "T", " as Tr>::A", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "Box<dyn Fn(", "T", ")>", " }", 2},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "impl Iterator<Item = ", "T", ">", " }"},
      {__LINE__, "#[error(\"x\")] struct E { a: ", "Tr<A: ", "Tr", ">", " }"},
      // Bounds and where clauses.
      {__LINE__, "#[error(\"x\")] struct E<T: ", "Tr<", "T", ">", "> { a: T }"},
      {__LINE__, "#[error(\"x\")] struct E<T: ", "(", "Tr", ")", "> { a: T }"},
      {__LINE__, "#[error(\"x\")] struct E<T = ", "Vec<", "T", ">", "> { a: T }"},
      {__LINE__, "#[error(\"x\")] struct E<T> where T: ", "Tr<Item = ", "T", ">", " { a: T }"},
      {__LINE__, "#[error(\"x\")] struct E<T>(T) where ", "Vec<", "T", ">", ": Tr;"},
      // Attributes.
      {__LINE__, "enum E { #[error(fmt = f::<", "Vec<", "T", ">", ">)] A }", 1, 2},
      {__LINE__, "#[error(\"x\")] struct E<#[a] T: ", "Tr<", "T", ">", "> { a: T }"},
  };
  for (const Nest& c : cases) {
    SCOPED_TRACE(c.line);
    // A few hundred levels are no limit.
    TextExpansion ok = expand_on_small_stack(c.source(200));
    EXPECT_EQ(ok.diagnostics, std::vector<std::string>{});
    // Far past the limit: one error, at a token of the nest itself.
    std::string deep = c.source(10000);
    TextExpansion e = expand_on_small_stack(deep);
    ASSERT_EQ(e.diagnostics.size(), 1u);
    int line = 0, col = 0;
    char message[64] = {};
    ASSERT_EQ(std::sscanf(e.diagnostics[0].c_str(), "error: %d:%d-%*d:%*d %63[^\n]", &line, &col,
                          message),
              3)
        << e.diagnostics[0];
    EXPECT_EQ(std::string(message), "type is nested too deeply");
    EXPECT_EQ(line, 1);
    size_t at = static_cast<size_t>(col - 1);
    EXPECT_GT(at, c.prefix.size());
    EXPECT_LT(at, c.prefix.size() + (10000 / c.per) * c.open.size());
    // A parse error: no placeholder impls, nothing but the error.
    EXPECT_EQ(count(e.output, "compile_error"), 1u);
    EXPECT_EQ(count(e.output, "impl"), c.impls_after_error);
  }
}

// Every layer that walks a type goes all the way down a deep one: bound
// inference, the source's lifetime check, `Option` and `Backtrace`
// recognition, the from impl and transparent forwarding.
TEST(Limits, DeepTypesReachEveryLayer) {
  struct Case {
    int line;
    Nest nest;
    std::string_view expect;  // in the output `times` times, or the one diagnostic's message
    size_t times = 1;
  };
  const Case cases[] = {
      // the inferred bound names the whole type (deep generics print with
      // spaces: the printer looks only so far for a closing `>`)
      {__LINE__, {0, "#[error(\"{a:?}\")] struct E<T> { a: ", "Vec<", "T", ">", " }"}, "Vec", 200},
      // a lifetime at the bottom of a source's type is found
      {__LINE__,
       {0, "#[error(\"x\")] struct E<'a> { #[source] s: ", "Box<", "S<'a>", ">", " }"},
       "non-static lifetimes are not allowed in the source of an error",
       0},
      {__LINE__,
       {0, "#[error(\"x\")] struct E { #[from] s: ", "Box<", "S", ">", " }"},
       "::core::convert::From",
       1},
      {__LINE__, {0, "#[error(transparent)] struct E<T>(", "Box<", "T", ">", ");"}, "Box", 400},
      {__LINE__,
       {0, "#[error(\"x\")] struct E { #[source] s: Option<", "Box<", "S", ">", ">, }"},
       "self.s.as_ref()?.as_dyn_error()"},
      {__LINE__,
       {0, "#[error(\"x\")] enum E { A { #[backtrace] b: Option<", "Arc<", "Backtrace", ">",
        "> } }"},
       "if let ::core::option::Option::Some(backtrace) = backtrace {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextExpansion e = expand_on_small_stack(c.nest.source(200));
    if (c.times == 0) {
      ASSERT_EQ(e.diagnostics.size(), 1u);
      EXPECT_NE(e.diagnostics[0].find(c.expect), std::string::npos) << e.diagnostics[0];
    } else {
      EXPECT_EQ(e.diagnostics, std::vector<std::string>{});
      EXPECT_EQ(count(e.output, c.expect), c.times) << e.output.substr(0, 3000);
    }
  }
}

// What the derive copies or scans without recursing expands at any depth:
// format arguments, discriminants, other attributes, const generic
// defaults, array lengths, macro types. A cast's type too deep to parse
// leaves the argument as written for the compiler to judge.
TEST(Limits, TokensNestedAtAnyDepthExpand) {
  const Nest cases[] = {
      {__LINE__, "#[error(\"{}\", ", "(", ".a", ")", ")] struct E { a: u8 }"},
      {__LINE__, "#[error(\"{}\", ", "[", ".a", "]", ")] struct E { a: u8 }"},
      {__LINE__, "#[error(\"{}\", ", "{", ".a", "}", ")] struct E { a: u8 }"},
      {__LINE__, "#[error(\"{}\", ", "if .a { ", "1", " } else { 2 }", ")] struct E { a: bool }"},
      {__LINE__, "#[error(\"{}\", ", "|| ", ".a", "", ")] struct E { a: u8 }"},
      {__LINE__, "#[error(\"{x}\", x = ", "-", ".a", "", ")] struct E { a: u8 }"},
      {__LINE__, "#[error(\"{}\", .a as ", "Vec<", "u8", ">", ")] struct E { a: u8 }"},
      {__LINE__, "#[error(\"x\")] enum E { A = ", "(", "1", ")", " }"},
      {__LINE__, "#[error(\"x\")] #[doc", "(", "", ")", "] struct E;"},
      {__LINE__, "#[error(\"x\")] struct E<const N: usize = ", "{", "1", "}", ">;"},
      {__LINE__, "#[error(\"x\")] struct E { a: [u8; ", "(", "1", ")", "] }"},
      {__LINE__, "#[error(\"x\")] struct E { a: m!", "(", "", ")", " }"},
  };
  for (const Nest& c : cases) {
    SCOPED_TRACE(c.line);
    TextExpansion e = expand_on_small_stack(c.source(10000));
    EXPECT_EQ(e.diagnostics, std::vector<std::string>{});
    EXPECT_NE(e.output.find("::core::fmt::Display for E"), std::string::npos);
  }
}

// A macro fragment inside a fragment, ten thousand deep: the compiler's
// invisible groups. Past the limit the type stays opaque, as whatever a
// fragment holds that is no type does.
TEST(Limits, NestedFragments) {
  for (size_t levels : {200, 10000}) {
    SCOPED_TRACE(levels);
    std::string source = "#[error(\"{a}\")] struct E<T> { a: " + repeat("__open ", levels) + "T" +
                         repeat(" __close", levels) + " }";
    on_small_stack([&] {
      TestHost host;
      HostScope scope(host);
      ArenaScope arena;
      TokenStream input = parse::testing::lex_fragments(host, source);
      std::string out = to_string(expand::derive_error(input.range()));
      EXPECT_EQ(count(out, "compile_error"), 0u);
      EXPECT_EQ(count(out, "impl<T> ::core::fmt::Display for E<T>"), 1u);
    });
  }
}

TEST(Limits, LargeDeclarationsExpandInProportion) {
  constexpr size_t kMany = 10000;
  struct Case {
    int line;
    std::string source;
    std::string_view each;  // in the output once per field, variant or argument
    size_t times;
  };
  std::string fields, fmt, variants, args, named_fmt, params, preds;
  for (size_t i = 0; i < kMany; ++i) {
    std::string n = std::to_string(i);
    fields += "f" + n + ": T, ";
    fmt += "{f" + n + "} ";
    variants += "V" + n + "(#[from] S" + n + "), ";
    args += ", a" + n + " = .f";
    named_fmt += "{a" + n + "}";
    params += "T" + n + ", ";
    preds += "T" + n + ": Tr, ";
  }
  const std::string megabyte(size_t{1} << 20, 'x');
  const Case cases[] = {
      // ten thousand fields of one type: the where clause holds one bound
      {__LINE__, "#[error(\"" + fmt + "\")] struct E<T> { " + fields + "}",
       "where T: ::core::fmt::Display {", 1},
      {__LINE__, "#[error(\"" + fmt + "\")] struct E<T> { " + fields + "}", ".as_display()", kMany},
      // ten thousand variants: a From impl each
      {__LINE__, "#[error(\"v\")] enum E { " + variants + "}", "impl ::core::convert::From<S",
       kMany},
      // ten thousand named arguments, each naming the one field
      {__LINE__, "#[error(\"" + named_fmt + "\"" + args + ")] struct E { f: u8 }", "= f", kMany},
      // ten thousand parameters and predicates, copied once into each impl
      {__LINE__, "#[error(\"x\")] struct E<" + params + "> where " + preds + "{ a: u8 }", ": Tr",
       2 * kMany},
      // a megabyte of format string, once in the output
      {__LINE__, "#[error(\"" + megabyte + "\")] struct E;", megabyte, 1},
      // a megabyte of placeholders of one field: one binding
      {__LINE__, "#[error(\"" + repeat("{a} ", size_t{1} << 18) + "\")] struct E { a: u8 }",
       "(__display_a,)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextExpansion e = expand_text(c.source);
    EXPECT_EQ(e.diagnostics, std::vector<std::string>{});
    EXPECT_EQ(count(e.output, c.each), c.times);
    // No step multiplies: the output stays within a fixed factor of the input.
    EXPECT_LT(e.output.size(), 64 * c.source.size());
  }
}

}  // namespace
}  // namespace mistrel::text
