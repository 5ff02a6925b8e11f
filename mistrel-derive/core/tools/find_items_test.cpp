#include "tools/find_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lex/test_host.h"

namespace mistrel {
namespace {

TEST(FindItems, DerivesError) {
  struct Case {
    int line;
    std::string_view attribute;  // inside `#[...]`
    bool ours;
  };
  const Case cases[] = {
      {__LINE__, "derive(Error)", true},
      {__LINE__, "derive(Debug, Error, Clone)", true},  // inside a list
      {__LINE__, "derive(Debug, Error,)", true},        // trailing comma
      {__LINE__, "derive(mistrel::Error)", true},
      {__LINE__, "derive(::mistrel::Error)", true},
      {__LINE__, "derive(other::Error)", false},  // another crate's derive
      {__LINE__, "derive(::Error)", false},       // a crate named Error
      {__LINE__, "derive(mistrel::Error::X)", false},
      {__LINE__, "derive(mistrel::)", false},
      {__LINE__, "derive(ErrorKind)", false},
      {__LINE__, "derive(Debug)", false},
      {__LINE__, "derive()", false},
      {__LINE__, "derive", false},
      {__LINE__, "derive(Error) x", false},  // not an attribute a compiler accepts
      {__LINE__, "error(\"derive(Error)\")", false},
      {__LINE__, "cfg_attr(test, derive(Error))", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    ArenaScope arena;
    TokenStream s = host.lex(c.attribute);
    EXPECT_EQ(derives_error(s.range()), c.ours);
  }
}

// Each derived item as "path: tokens", then the number of items seen.
std::vector<std::string> found(std::string_view source) {
  TestHost host;
  HostScope scope(host);
  ArenaScope arena;
  TokenStream s = host.lex(source);
  ItemScan scan = find_derived_items(s.range());
  std::vector<std::string> out;
  for (const DerivedItem& item : scan.derived)
    out.push_back(item.path + ": " + to_string(item.tokens));
  out.push_back("items: " + std::to_string(scan.items));
  return out;
}

TEST(FindItems, FindsDerivedDeclarations) {
  struct Case {
    int line;
    std::string_view source;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {__LINE__,
       "#![allow(dead_code)]\n"
       "use std::{fmt, io};\n"
       "/// Bad input.\n"
       "#[derive(Debug, Error)]\n"
       "#[error(\"bad {0}\")]\n"
       "pub(crate) struct Bad(u8);\n"
       "fn f() -> u8 { 1 }\n",
       // the inner attribute stays out; doc comment and every attribute are in
       {"Bad: #[doc = \" Bad input.\"] #[derive(Debug, Error)] #[error(\"bad {0}\")] pub(crate) "
        "struct Bad(u8);",
        "items: 3"}},
      {__LINE__,
       "#[derive(Error)] struct Unit;\n"
       "#[derive(Error)] enum E<T> where T: Fn() -> u8 { A(T) }\n"
       "#[derive(mistrel::Error)] union U { a: u8 }\n",
       // `->` in a where clause does not open an angle bracket
       {"Unit: #[derive(Error)] struct Unit;",
        "E: #[derive(Error)] enum E<T> where T: Fn() -> u8 { A(T) }",
        "U: #[derive(mistrel::Error)] union U { a: u8 }", "items: 3"}},
      {__LINE__,
       "#[derive(Error)] struct S<const N: usize = { 4 }>(T) where T: Into<Vec<u8>>;\n"
       "#[derive(Error)] struct Next;",
       // a braced const default and `>>` keep the declaration going
       {"S: #[derive(Error)] struct S<const N: usize = { 4 }>(T) where T: Into<Vec<u8>>;",
        "Next: #[derive(Error)] struct Next;", "items: 2"}},
      {__LINE__,
       "static S: P = P { a: 1 };\n"
       "impl fmt::Display for P { fn fmt() {} }\n"
       "#[derive(Error)] fn not_a_type() {}\n"
       "#[derive(Debug)] struct NotOurs;\n"
       "macro_rules! m { () => { #[derive(Error)] struct Hidden; } }\n"
       "#[derive(Error)] struct Found;",
       // other items are stepped over whole, even those with braces inside
       {"Found: #[derive(Error)] struct Found;", "items: 6"}},
      {__LINE__,
       "mod a {\n"
       "  #![allow(unused)]\n"
       "  #[derive(Error)] struct InA;\n"
       "  pub mod b { #[derive(Error)] struct InB; }\n"
       "  #[derive(Error)] struct AfterB;\n"
       "}\n"
       "mod declared_elsewhere;\n"
       "#[cfg(test)] mod tests { #[derive(Error)] enum Top {} }\n",
       // module paths go back out when a module closes
       {"a::InA: #[derive(Error)] struct InA;", "a::b::InB: #[derive(Error)] struct InB;",
        "a::AfterB: #[derive(Error)] struct AfterB;", "tests::Top: #[derive(Error)] enum Top {}",
        "items: 8"}},
      {__LINE__,
       "#[derive(Error)] struct Unfinished\n"
       "#[derive(Error)] struct Then;",
       // a missing `;` runs on to the next one, where the derive will say so
       {"Unfinished: #[derive(Error)] struct Unfinished #[derive(Error)] struct Then;",
        "items: 1"}},
      {__LINE__, "#[derive(Error)] pub struct", {": #[derive(Error)] pub struct", "items: 1"}},
      {__LINE__, "#[derive(Error)]", {"items: 0"}},
      {__LINE__, "", {"items: 0"}},
      {__LINE__, "union(x);", {"items: 1"}},  // `union` is only a keyword before a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(found(c.source), c.found);
  }
}

TEST(FindItems, DeepModulesNeedNoStack) {
  constexpr int kDepth = 100000;
  std::string source;
  for (int i = 0; i < kDepth; ++i) source += "mod m {";
  source += "#[derive(Error)] struct Deep;";
  source.append(kDepth, '}');
  TestHost host;
  HostScope scope(host);
  ArenaScope arena;
  TokenStream s = host.lex(source);
  ItemScan scan = find_derived_items(s.range());
  ASSERT_EQ(scan.derived.size(), 1u);
  EXPECT_EQ(scan.derived[0].path.size(), kDepth * std::string_view("m::").size() + 4);
}

}  // namespace
}  // namespace mistrel
