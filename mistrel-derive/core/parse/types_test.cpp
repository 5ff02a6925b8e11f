/*
 * Runs the `type` parser over tables of source text and compares what it returns with the
 * expectation written in the same row. Accepted forms are checked by tree shape and by the tokens
 * each node covers; other tables pin where a type stops, the diagnostic for bad input and the
 * bound on recursion. A test that lexes for itself sets up a TestHost and its HostScope first,
 * then the token stream, then a Cursor over that stream, so that host and tokens outlive the
 * parsed Type being compared.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>

#include "lex/test_host.h"
#include "parse/parse.h"
#include "parse/testing.h"

namespace mistrel::parse {
namespace {

using testing::error_of;
using testing::expect_diagnostics;
using testing::FailureCase;
using testing::lex_fragments;
using testing::ranges;
using testing::rendered_ranges;
using testing::shape;

TEST(ParseType, Forms) {
  struct Case {
    // Source line of the row, traced in the loop so that a failure names its row and not just the
    // shared assertion.
    int line;
    std::string_view source;
    // Node kinds on one line, with children in parentheses. Bounds, bare function signatures and
    // array lengths add no children: `[u8; 4 * N]` is `Array(Path)`, and `dyn Iterator<Item = u8>`
    // is a plain `TraitObject`.
    std::string_view shape;
    std::string_view ranges;  // of each node in `shape`, " | " between
  };
  // Ranges list a parent before its children, and children in source order: `Cow<'a, str>` gives
  // the whole text, then `'a`, then `str`. In a qualified path the number after `as` counts the
  // segments that belong to the trait, so `<T as ::a::B<u8>>::C<'a>` has 2 for `::a::B` and
  // `<T>::A::B` has 0; the `;` there splits the arguments of `B` from those of `C`. `fn` stands
  // for parenthesised arguments and has no range of its own.
  const Case cases[] = {
      {__LINE__, "u8", "Path", "u8"},
      {__LINE__, "::core::option::Option<T>", "Path(Path)", "::core::option::Option<T> | T"},
      {__LINE__, "Vec<Vec<u8>>", "Path(Path(Path))", "Vec<Vec<u8>> | Vec<u8> | u8"},
      {__LINE__, "Vec::<u8>", "Path(Path)", "Vec::<u8> | u8"},  // turbofish is fine in a type
      {__LINE__, "Cow<'a, str>", "Path('a, Path)", "Cow<'a, str> | 'a | str"},
      {__LINE__, "Buf<3, -1, {N + 1}, N, true>", "Path(const, const, const, Path, const)",
       "Buf<3, -1, {N + 1}, N, true> | 3 | -1 | {N + 1} | N | true"},
      {__LINE__, "dyn Iterator<Item = u8>", "TraitObject", "dyn Iterator<Item = u8>"},
      {__LINE__, "I<Item = u8, Item<'a> = &'a T, N = 3, Item: Debug + 'a>",
       "Path(=Path, =Ref'a(Path), =const, :bound)",
       "I<Item = u8, Item<'a> = &'a T, N = 3, Item: Debug + 'a> | u8 | &'a T | 'a | T | N = 3 | "
       "Item: Debug + 'a"},
      {__LINE__, "A<B<C>::D, E<F> + Send>", "Path(Path(Path), TraitObject)",
       "A<B<C>::D, E<F> + Send> | B<C>::D | C | E<F> + Send"},  // a name with args, read once
      {__LINE__, "Option<Box<dyn Error + Send + 'static>>", "Path(Path(TraitObject))",
       "Option<Box<dyn Error + Send + 'static>> | Box<dyn Error + Send + 'static> | "
       "dyn Error + Send + 'static"},
      {__LINE__, "Box<Error + Send>", "Path(TraitObject)", "Box<Error + Send> | Error + Send"},
      {__LINE__, "Box<Fn(u8, &str) -> Vec<u8> + Send>", "Path(TraitObject)",
       "Box<Fn(u8, &str) -> Vec<u8> + Send> | Fn(u8, &str) -> Vec<u8> + Send"},
      {__LINE__, "F<Fn() -> u8>", "Path(Path(fn))", "F<Fn() -> u8> | Fn() -> u8"},
      {__LINE__, "<T as Iterator>::Item", "Path<Path as 1>", "<T as Iterator>::Item | T"},
      {__LINE__, "<T as ::a::B<u8>>::C<'a>", "Path<Path as 2>(Path; 'a)",
       "<T as ::a::B<u8>>::C<'a> | T | u8 | 'a"},
      {__LINE__, "<T>::A::B", "Path<Path as 0>", "<T>::A::B | T"},
      {__LINE__, "<<T as A>::B as C>::D", "Path<Path<Path as 1> as 1>",
       "<<T as A>::B as C>::D | <T as A>::B | T"},
      {__LINE__, "&'a mut T", "Ref'a(Path)", "&'a mut T | 'a | T"},
      {__LINE__, "&&'b T", "Ref(Ref'b(Path))", "&&'b T | &'b T | 'b | T"},
      {__LINE__, "*const u8", "Ptr(Path)", "*const u8 | u8"},
      {__LINE__, "*mut *const u8", "Ptr(Ptr(Path))", "*mut *const u8 | *const u8 | u8"},
      {__LINE__, "[u8]", "Slice(Path)", "[u8] | u8"},
      {__LINE__, "[u8; 4 * N]", "Array(Path)", "[u8; 4 * N] | u8"},
      {__LINE__, "[[u8; 2]; {N}]", "Array(Array(Path))", "[[u8; 2]; {N}] | [u8; 2] | u8"},
      {__LINE__, "()", "Tuple()", "()"},
      {__LINE__, "(u8,)", "Tuple(Path)", "(u8,) | u8"},
      {__LINE__, "(u8, &'a str, ())", "Tuple(Path, Ref'a(Path), Tuple())",
       "(u8, &'a str, ()) | u8 | &'a str | 'a | str | ()"},
      {__LINE__, "(u8)", "Paren(Path)", "(u8) | u8"},
      {__LINE__, "(dyn A + B)", "Paren(TraitObject)", "(dyn A + B) | dyn A + B"},
      {__LINE__, "Box<(Tr) + Send>", "Path(TraitObject)", "Box<(Tr) + Send> | (Tr) + Send"},
      {__LINE__, "fn()", "BareFn", "fn()"},
      {__LINE__, "for<'a> unsafe extern \"C\" fn(x: &'a u8, _: u8, ...) -> &'a u8", "BareFn",
       "for<'a> unsafe extern \"C\" fn(x: &'a u8, _: u8, ...) -> &'a u8"},
      {__LINE__, "extern fn(#[a] u8, args: ...)", "BareFn", "extern fn(#[a] u8, args: ...)"},
      {__LINE__, "fn() -> fn() -> u8", "BareFn", "fn() -> fn() -> u8"},
      {__LINE__, "for<'a> Fn(&'a T) + Send", "TraitObject", "for<'a> Fn(&'a T) + Send"},
      {__LINE__, "dyn for<'a> Fn(&'a u8) + 'static", "TraitObject",
       "dyn for<'a> Fn(&'a u8) + 'static"},
      {__LINE__, "dyn ?Sized + ~const A + const B + async Fn() + (C)", "TraitObject",
       "dyn ?Sized + ~const A + const B + async Fn() + (C)"},
      {__LINE__, "impl Iterator<Item = impl Display> + use<'a, T> + 'a", "ImplTrait",
       "impl Iterator<Item = impl Display> + use<'a, T> + 'a"},
      {__LINE__, "dyn::Trait", "Path", "dyn::Trait"},  // `dyn` is a path in the 2015 edition
      {__LINE__, "r#dyn", "Path", "r#dyn"},
      {__LINE__, "!", "Never", "!"},
      {__LINE__, "_", "Infer", "_"},
      {__LINE__, "Vec<_>", "Path(Infer)", "Vec<_> | _"},
      {__LINE__, "m!(a b)", "Macro", "m!(a b)"},
      {__LINE__, "a::m![x]", "Macro", "a::m![x]"},
      {__LINE__, "Self", "Path", "Self"},
      {__LINE__, "self::a::B<crate::C>", "Path(Path)", "self::a::B<crate::C> | crate::C"},
      {__LINE__, "__open Vec<u8> __close", "Group(Path(Path))",
       "__open Vec<u8> __close | Vec<u8> | u8"},  // a `$ty` fragment
      {__LINE__, "Option<__open &'a T __close>", "Path(Group(Ref'a(Path)))",
       "Option<__open &'a T __close> | __open &'a T __close | &'a T | 'a | T"},
      {__LINE__, "__open a b __close", "Group(-)", "__open a b __close"},  // opaque
      {__LINE__, "__open __open u8 __close __close", "Group(Group(Path))",
       "__open __open u8 __close __close | __open u8 __close | u8"},
      // Forms the compiler's parser accepts, each turned down by an earlier
      // version of ours (several are rejected later by the compiler, or need
      // an edition or a feature: still not ours to refuse).
      {__LINE__, "W<-1>", "Path(const)", "W<-1> | -1"},
      {__LINE__, "W<- 1, -2i8>", "Path(const, const)", "W<- 1, -2i8> | - 1 | -2i8"},
      {__LINE__, "Box<'a + Tr>", "Path(TraitObject)", "Box<'a + Tr> | 'a + Tr"},  // 2015, 2018
      {__LINE__, "'a + Tr", "TraitObject", "'a + Tr"},
      {__LINE__, "?Sized", "TraitObject", "?Sized"},
      {__LINE__, "~const Tr + Send", "TraitObject", "~const Tr + Send"},
      {__LINE__, "(?Sized) + Send", "TraitObject", "(?Sized) + Send"},
      {__LINE__, "(for<'a> Fn(&'a u8)) + Send", "TraitObject", "(for<'a> Fn(&'a u8)) + Send"},
      {__LINE__, "dyn", "Path", "dyn"},  // a type named `dyn`, in 2015
      {__LINE__, "Box<dyn>", "Path(Path)", "Box<dyn> | dyn"},
      {__LINE__, "dyn<u8>", "Path(Path)", "dyn<u8> | u8"},
      {__LINE__, "dyn + Send", "TraitObject", "dyn + Send"},
      {__LINE__, "fn(mut x: u8, &y: &u8, &&z: &&u8)", "BareFn",
       "fn(mut x: u8, &y: &u8, &&z: &&u8)"},
      {__LINE__, "extern \"C\" fn(u8, ..., u8)", "BareFn", "extern \"C\" fn(u8, ..., u8)"},
      {__LINE__, "safe fn()", "BareFn", "safe fn()"},
      {__LINE__, "for<T, 'a: 'b, #[a] const N: usize> fn()", "BareFn",
       "for<T, 'a: 'b, #[a] const N: usize> fn()"},
      {__LINE__, "dyn for<T: Tr> Tr<T>", "TraitObject", "dyn for<T: Tr> Tr<T>"},
      {__LINE__, "dyn [const] A + !Send + ~const B + const async Fn()", "TraitObject",
       "dyn [const] A + !Send + ~const B + const async Fn()"},
      {__LINE__, "const Default + async Fn()", "TraitObject", "const Default + async Fn()"},
      {__LINE__, "T::method(..)", "Path(fn)", "T::method(..)"},
      {__LINE__, "I<method(..): Send, Fn(u8)>", "Path(:bound, Path(fn))",
       "I<method(..): Send, Fn(u8)> | method(..): Send | Fn(u8)"},
      {__LINE__, "unsafe<'a> &'a u8", "Binder(Ref'a(Path))",
       "unsafe<'a> &'a u8 | &'a u8 | 'a | u8"},
      {__LINE__, "Box<__open Tr __close + Send>", "Path(TraitObject)",
       "Box<__open Tr __close + Send> | __open Tr __close + Send"},  // `Box<$p + Send>`
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    // Rows write the borders of a macro fragment as `__open` and `__close`, and the Group nodes
    // they expect depend on this lexing helper rather than on plain `host.lex`.
    TokenStream s = lex_fragments(host, c.source);
    Cursor cur(s, host.call_site());
    Result<Type> t = type(cur, Depth{});
    // Must be an ASSERT, since the checks below dereference `t`. It returns from the whole test,
    // so rows after a failed parse do not run. `t.error()` is evaluated only when the assertion
    // fails, when there is an error to read.
    ASSERT_TRUE(t) << host.describe(t.error());
    // `type` succeeds even if tokens follow the type, so a parse that ended early has to be caught
    // here.
    EXPECT_TRUE(cur.eof());
    EXPECT_EQ(shape(*t), c.shape);
    // Shape alone would accept a node of the right kind that covers the wrong tokens; the ranges
    // pin both of its ends.
    EXPECT_EQ(ranges(*t), rendered_ranges(host, c.ranges));
  }
}

// Where a type ends: what follows is not part of it.
TEST(ParseType, StopsWhereTheTypeEnds) {
  struct Case {
    int line;
    std::string_view source;
    // Passed to `type` as its third argument. With false, `impl A + B` ends after `impl A`. True
    // does not carry into the operand of `&` or a function's return type, so `&dyn A + B` still
    // ends at `&dyn A`. Forms leaves the argument out and expects `+` to join bounds.
    bool allow_plus;
    std::string_view type;
  };
  const Case cases[] = {
      {__LINE__, "u8, x", true, "u8"},
      {__LINE__, "u8 + 1", false, "u8"},         // `x as u8 + 1`
      {__LINE__, "&dyn A + B", true, "&dyn A"},  // `+` binds looser than `&`
      {__LINE__, "impl A + B", false, "impl A"},
      {__LINE__, "fn() -> A + B", true, "fn() -> A"},
      {__LINE__, "Vec<u8> <= y", false, "Vec<u8>"},
      {__LINE__, "u8 <= y", false, "u8"},  // `<=` opens no arguments
      {__LINE__, "T: Clone", true, "T"},
      {__LINE__, "a::b != c", true, "a::b"},  // no macro without a group
      {__LINE__, "x = y", true, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    Cursor cur(s, host.call_site());
    Result<Type> t = type(cur, Depth{}, c.allow_plus);
    ASSERT_TRUE(t) << host.describe(t.error());
    // Compares the tokens recorded in the type itself. There is no end-of-input check, because
    // most rows leave tokens behind on purpose.
    EXPECT_EQ(testing::words(t->tokens), testing::rendered(host, c.type));
  }
}

TEST(ParseType, Failures) {
  // Each expectation is a span, then the message. Columns start at 1 and both ends are included:
  // in `(u8 u16)` the stray `u16` is 1:5-1:7. Input that runs out at the top level is reported at
  // the call site, but inside a closed group at its closing delimiter: `[u8; ]` gives 1:6, the
  // `]`. For `'b` in `F<for<'a 'b> Fn()>` the span 1:10-1:10 covers just the apostrophe.
  const FailureCase cases[] = {
      {__LINE__, "", "call site unexpected end of input, expected type"},
      {__LINE__, "1", "1:1-1:1 expected type"},
      {__LINE__, "struct", "1:1-1:6 expected type"},
      {__LINE__, "Vec<u8", "call site unexpected end of input, expected one of: `,`, `>`"},
      {__LINE__, "Vec<u8 u16>", "1:8-1:10 expected one of: `,`, `>`"},
      {__LINE__, "a::", "call site unexpected end of input, expected identifier"},
      {__LINE__, "a::fn", "1:4-1:5 expected identifier"},
      {__LINE__, "(u8 u16)", "1:5-1:7 expected `,`"},
      {__LINE__, "[u8 4]", "1:5-1:5 expected `;`"},
      {__LINE__, "[u8; ]", "1:6-1:6 unexpected end of input, expected expression"},
      {__LINE__, "*u8", "1:2-1:3 expected one of: `const`, `mut`"},
      {__LINE__, "<T as A>", "call site unexpected end of input, expected `::`"},
      {__LINE__, "<T A>::B", "1:4-1:4 expected `>`"},
      {__LINE__, "impl", "call site at least one trait must be specified"},
      {__LINE__, "unsafe u8", "1:8-1:9 expected `fn`"},
      {__LINE__, "~Clone", "1:2-1:6 expected `const`"},
      {__LINE__, "dyn ~Clone", "1:6-1:10 expected `const`"},
      {__LINE__, "F<for<'a 'b> Fn()>", "1:10-1:10 expected one of: `,`, `>`"},
  };
  expect_diagnostics(cases, [](TokenRange s, Span end) {
    Cursor cur(s, end);
    Result<Type> t = type(cur, Depth{});
    // Leftover tokens become an error here, so a row whose beginning is a valid type cannot pass
    // as a success. Testing `t` first keeps the parser's own error when there is one.
    if (t && !cur.eof()) t = cur.error("unexpected token");
    return error_of(t);
  });
}

// Runs `f` on a thread with a small stack, as a compiler thread may have.
void on_small_stack(std::function<void()> f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 2 << 20 bytes is 2 MiB. The attribute has to be set before pthread_create, which reads it.
  pthread_attr_setstacksize(&attr, 2 << 20);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so this lambda captures nothing and gets `f`
  // through the void pointer.
  auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  // The thread is handed the address of this function's own parameter, so the join below must come
  // before returning; it also lets callers capture their locals by reference.
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Repeats `open` and `close` `n` times around `inner`: `Option<`, `u8`, `>` with n = 2 gives
// `Option<Option<u8>>`. An empty `close` suits prefix forms, so `&` with n = 3 gives `&&&u8`, and
// n = 0 gives `inner` alone.
std::string nested(std::string_view open, std::string_view inner, std::string_view close, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

// Every recursive form fails with one error past the nesting limit, on a
// small stack; real nesting depths parse.
TEST(ParseType, NestingIsBounded) {
  struct Case {
    int line;
    std::string_view open, inner, close;
  };
  // Each row has to be valid input to itself: `<`, `T`, ` as A>::B` twice gives `<<T as A>::B as
  // A>::B`. In the row closing with `> = u8`, the outermost `= u8` lies beyond the type and stays
  // unread, which is why the loop does not check for the end of input.
  const Case cases[] = {
      {__LINE__, "Option<", "u8", ">"},
      {__LINE__, "&", "u8", ""},
      {__LINE__, "(", "u8", ")"},
      {__LINE__, "[", "u8", "; 1]"},
      {__LINE__, "fn() -> ", "u8", ""},
      {__LINE__, "<", "T", " as A>::B"},
      {__LINE__, "dyn Fn(", "u8", ")"},
      {__LINE__, "impl I<Item = ", "u8", ">"},
      {__LINE__, "I<A: ", "u8", ">"},    // constraints nest without a type between
      {__LINE__, "A<", "u8", "> = u8"},  // so do bindings with arguments
      {__LINE__, "dyn (", "A", ")"},     // parenthesised bounds
      {__LINE__, "*const ", "u8", ""},
      {__LINE__, "for<T: ", "Tr", "> Tr"},  // binders hold parameters, with bounds
      {__LINE__, "unsafe<'a> ", "u8", ""},
      {__LINE__, "for<T = ", "fn()", "> fn()"},  // each binder read once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    on_small_stack([&] {
      // 10000 levels must end in an error instead of exhausting the stack, while 200 must parse,
      // so the limit has to lie between the two for each form. Lowering it can break the second
      // check even when the first still holds.
      for (int depth : {10000, 200}) {
        TokenStream s = host.lex(nested(c.open, c.inner, c.close, depth));
        Cursor cur(s, host.call_site());
        Result<Type> t = type(cur, Depth{});
        if (depth == 200) {
          EXPECT_TRUE(t) << host.describe(t.error());
        } else {
          // Leaves only the lambda, so the remaining rows still run, though depth 200 of this row
          // is skipped.
          ASSERT_FALSE(t);
          // The exact message tells the depth limit apart from an ordinary syntax error, which
          // would also make the parse fail.
          EXPECT_EQ(t.error().message, "type is nested too deeply");
        }
      }
    });
  }
}

// The counterpart of NestingIsBounded: 10000 nested fragments are past the nesting limit too, yet
// the result must be a success. A fragment's borders are already known from its group token, so it
// can be kept whole without reading what is inside.
TEST(ParseType, DeepFragmentsStayOpaque) {
  TestHost host;
  HostScope scope(host);
  on_small_stack([&] {
    TokenStream s = lex_fragments(host, nested("__open ", "u8", " __close", 10000));
    Cursor cur(s, host.call_site());
    Result<Type> t = type(cur, Depth{});
    ASSERT_TRUE(t);
    // Checks the outermost node only; how far down the parser looked is left open.
    EXPECT_EQ(t->kind, Type::Kind::Group);
    // The outer group must be consumed as one tree, with nothing of its contents left for the
    // cursor.
    EXPECT_TRUE(cur.eof());
  });
}

}  // namespace
}  // namespace mistrel::parse
