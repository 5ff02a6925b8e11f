#include "derive/scan_expr.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "derive/unraw.h"
#include "parse/parse.h"
#include "token/slice.h"
#include "token/words.h"

// A state machine that walks one expression and stops before the comma that
// ends it. Each state is a table of rules tested in order; the first whose
// input holds consumes what it matched and runs its action. Groups are taken
// whole, so the machine keeps no stack, only the number of `if`, `match`,
// `while` and `for` headers whose body has not been reached yet.
namespace mistrel::scan_expr {
namespace {

using parse::Cursor;

// The Consume inputs take tokens when they match and otherwise let the next rule try. The Expect
// inputs call the parser, and its failure ends the scan, so a rule after one of them is never
// reached. CanBeginExpr, Otherwise and Empty only look.
enum class Input : uint8_t {
  Keyword,  // `word` exactly, not raw
  Punct,    // `word` as joint punctuation
  ConsumeAny,
  ConsumeBinOp,
  ConsumeBrace,
  ConsumeDelimiter,
  ConsumeIdent,
  ConsumeLifetime,
  ConsumeLiteral,
  ConsumeNestedBrace,
  ExpectPath,
  ExpectTurbofish,
  ExpectType,
  CanBeginExpr,
  Otherwise,
  Empty,
};

// Only SetState uses the rule's `next`. IncDepth continues in Init, to read the header's
// expression, and DecDepth in Postfix, since the finished construct is itself an operand.
enum class Action : uint8_t { SetState, IncDepth, DecDepth, Finish };

// The named tables, then the one-rule tables written inline after a rule.
enum class State : uint8_t {
  Init,
  Postfix,
  Async,
  Block,
  BreakLabel,
  BreakValue,
  Closure,
  ClosureArgs,
  ClosureRet,
  Const,
  Continue,
  Dot,
  For,
  IfElse,
  IfThen,
  Method,
  Path,
  Pattern,
  Range,
  Raw,
  Reference,
  Return,
  AfterAs,     // `as` → [ExpectType → POSTFIX]
  AfterPound,  // `#` → [ConsumeDelimiter → INIT]
  AfterLabel,  // lifetime → [Punct(":") → INIT]
  AfterArrow,  // `->` → [ExpectType → BLOCK]
  // Not a state but their number. It sizes kTables, whose rows must follow the order above.
  kCount,
};

struct Rule {
  Input input;
  const char* word;  // Keyword and Punct only
  Action action;
  State next;  // SetState only
};

constexpr Rule set(Input in, State next) { return {in, nullptr, Action::SetState, next}; }
constexpr Rule kw(const char* word, State next) {
  return {Input::Keyword, word, Action::SetState, next};
}
constexpr Rule kw(const char* word, Action action) {
  return {Input::Keyword, word, action, State::Init};
}
constexpr Rule op(const char* word, State next) {
  return {Input::Punct, word, Action::SetState, next};
}
constexpr Rule act(Input in, Action action) { return {in, nullptr, action, State::Init}; }

using I = Input;
using S = State;

// The start of an expression.
constexpr Rule kInit[] = {
    set(I::ConsumeDelimiter, S::Postfix),
    kw("async", S::Async),
    kw("break", S::BreakLabel),
    kw("const", S::Const),
    kw("continue", S::Continue),
    kw("for", S::For),
    kw("if", Action::IncDepth),
    kw("let", S::Pattern),
    kw("loop", S::Block),
    kw("match", Action::IncDepth),
    kw("move", S::Closure),
    kw("return", S::Return),
    kw("static", S::Closure),
    kw("unsafe", S::Block),
    kw("while", Action::IncDepth),
    kw("yield", S::Return),
    kw("_", S::Postfix),
    op("!", S::Init),
    op("#", S::AfterPound),
    op("&", S::Reference),
    op("*", S::Init),
    op("-", S::Init),
    op("..=", S::Init),
    op("..", S::Range),
    op("|", S::ClosureArgs),
    set(I::ConsumeLifetime, S::AfterLabel),
    set(I::ConsumeLiteral, S::Postfix),
    set(I::ExpectPath, S::Path),
};

// After a complete operand.
constexpr Rule kPostfix[] = {
    kw("as", S::AfterAs),
    op("..=", S::Init),
    op("..", S::Range),
    op(".", S::Dot),
    op("?", S::Postfix),
    set(I::ConsumeBinOp, S::Init),
    op("=", S::Init),
    set(I::ConsumeNestedBrace, S::IfThen),
    set(I::ConsumeDelimiter, S::Postfix),
    act(I::Empty, Action::Finish),
};

// `async` is followed by a closure or a block, with `move` allowed before either.
constexpr Rule kAsync[] = {
    kw("move", S::Async),
    op("|", S::ClosureArgs),
    set(I::ConsumeBrace, S::Postfix),
};

// Used after `loop`, `unsafe` and a closure's return type, where nothing but a braced body may
// follow.
constexpr Rule kBlock[] = {
    set(I::ConsumeBrace, S::Postfix),
};

// The label is optional, so both rules lead to the same state: `break 'a 1` and `break 1` meet at
// the value.
constexpr Rule kBreakLabel[] = {
    set(I::ConsumeLifetime, S::BreakValue),
    set(I::Otherwise, S::BreakValue),
};

// The brace rule comes first so that in `if break { }` the braces are the body of the `if`, not a
// value to break with. A bare `break` is a complete operand.
constexpr Rule kBreakValue[] = {
    set(I::ConsumeNestedBrace, S::IfThen),
    set(I::CanBeginExpr, S::Init),
    set(I::Otherwise, S::Postfix),
};

// Skips what may stand before a closure's arguments. kFor also enters here after `for<`, which is
// why lifetimes, commas and `>` are accepted: `for<'a, 'b> |x| x`.
constexpr Rule kClosure[] = {
    kw("async", S::Closure), kw("move", S::Closure),  op(",", S::Closure),
    op(">", S::Closure),     op("|", S::ClosureArgs), set(I::ConsumeLifetime, S::Closure),
};

// Parameters are skipped unread up to the closing `|`. A `|` inside parentheses, as in `|(A |
// B)|`, belongs to a group taken whole and does not end the list.
constexpr Rule kClosureArgs[] = {
    op("|", S::ClosureRet),
    set(I::ConsumeAny, S::ClosureArgs),
};

// With a written return type the body must be a block; without one it may be any expression.
constexpr Rule kClosureRet[] = {
    op("->", S::AfterArrow),
    set(I::Otherwise, S::Init),
};

constexpr Rule kConst[] = {
    op("|", S::ClosureArgs),
    set(I::ConsumeBrace, S::Postfix),
};

constexpr Rule kContinue[] = {
    set(I::ConsumeLifetime, S::Postfix),
    set(I::Otherwise, S::Postfix),
};

// The literal is a tuple index, as in `t.0`. A name may be a field or a method; Method accepts
// both.
constexpr Rule kDot[] = {
    kw("await", S::Postfix),
    set(I::ConsumeIdent, S::Method),
    set(I::ConsumeLiteral, S::Postfix),
};

// `for<` opens a closure's lifetime binder; anything else is the pattern of a loop.
constexpr Rule kFor[] = {
    op("<", S::Closure),
    set(I::Otherwise, S::Pattern),
};

// `else if` goes to Init without raising the depth, because the first `if` is still counted. `if a
// {} else if b {} else {}` thus stays at depth 1 until the last brace lowers it to 0.
constexpr Rule kIfElse[] = {
    kw("if", S::Init),
    act(I::ConsumeBrace, Action::DecDepth),
};

// Reached after the body of `match`, `while` and `for` as well as `if`. Without an `else` the
// construct is closed and no token is taken.
constexpr Rule kIfThen[] = {
    kw("else", S::IfElse),
    act(I::Otherwise, Action::DecDepth),
};

// The turbofish is optional, so a plain field access passes through. Call arguments are left to
// Postfix, which takes them as a group.
constexpr Rule kMethod[] = {
    set(I::ExpectTurbofish, S::Postfix),
};

// `!=` has to be tested before `!`, which would match its first character and leave `=` behind.
// After a macro's `!`, Init takes the delimited arguments. A brace is a body only inside a header;
// otherwise Postfix takes it, as in `S { a: 1 }`.
constexpr Rule kPath[] = {
    op("!=", S::Init),
    op("!", S::Init),
    set(I::ConsumeNestedBrace, S::IfThen),
    set(I::Otherwise, S::Postfix),
};

// Shared by `let`, which ends at `=`, and `for`, which ends at `in`. Only `in` raises the depth:
// in `if let` the `if` has already done so. `..=` must precede `..`, or its leftover `=` would be
// taken for the end of the pattern.
constexpr Rule kPattern[] = {
    set(I::ConsumeDelimiter, S::Pattern),
    kw("box", S::Pattern),
    kw("in", Action::IncDepth),
    kw("mut", S::Pattern),
    kw("ref", S::Pattern),
    kw("_", S::Pattern),
    op("!", S::Pattern),
    op("&", S::Pattern),
    op("..=", S::Pattern),
    op("..", S::Pattern),
    op("=", S::Init),
    op("@", S::Pattern),
    op("|", S::Pattern),
    set(I::ConsumeLiteral, S::Pattern),
    set(I::ExpectPath, S::Pattern),
};

// The upper end may be missing: `0..` can finish the expression, and in `for i in 0.. { }` the
// brace is the loop's body. Otherwise an operand follows.
constexpr Rule kRange[] = {
    op("..=", S::Init),
    op("..", S::Range),
    op(".", S::Dot),
    set(I::ConsumeNestedBrace, S::IfThen),
    act(I::Empty, Action::Finish),
    set(I::Otherwise, S::Init),
};

// After `&raw`, a `const` or `mut` makes it a raw borrow with an operand to come. Otherwise `raw`
// was an ordinary name and is itself the operand.
constexpr Rule kRaw[] = {
    kw("const", S::Init),
    kw("mut", S::Init),
    set(I::Otherwise, S::Postfix),
};

constexpr Rule kReference[] = {
    kw("mut", S::Init),
    kw("raw", S::Raw),
    set(I::Otherwise, S::Init),
};

// Serves `yield` too; the value is optional for both.
constexpr Rule kReturn[] = {
    set(I::CanBeginExpr, S::Init),
    set(I::Otherwise, S::Postfix),
};

constexpr Rule kAfterAs[] = {set(I::ExpectType, S::Postfix)};
constexpr Rule kAfterPound[] = {set(I::ConsumeDelimiter, S::Init)};
constexpr Rule kAfterLabel[] = {op(":", S::Init)};
constexpr Rule kAfterArrow[] = {set(I::ExpectType, S::Block)};

constexpr size_t kStates = static_cast<size_t>(State::kCount);

// Indexed by State; each as pointer and count, not through the array
// constructor, which would be instantiated once for each length.
constexpr Slice<const Rule> kTables[kStates] = {
    {kInit, sizeof kInit / sizeof(Rule)},
    {kPostfix, sizeof kPostfix / sizeof(Rule)},
    {kAsync, sizeof kAsync / sizeof(Rule)},
    {kBlock, sizeof kBlock / sizeof(Rule)},
    {kBreakLabel, sizeof kBreakLabel / sizeof(Rule)},
    {kBreakValue, sizeof kBreakValue / sizeof(Rule)},
    {kClosure, sizeof kClosure / sizeof(Rule)},
    {kClosureArgs, sizeof kClosureArgs / sizeof(Rule)},
    {kClosureRet, sizeof kClosureRet / sizeof(Rule)},
    {kConst, sizeof kConst / sizeof(Rule)},
    {kContinue, sizeof kContinue / sizeof(Rule)},
    {kDot, sizeof kDot / sizeof(Rule)},
    {kFor, sizeof kFor / sizeof(Rule)},
    {kIfElse, sizeof kIfElse / sizeof(Rule)},
    {kIfThen, sizeof kIfThen / sizeof(Rule)},
    {kMethod, sizeof kMethod / sizeof(Rule)},
    {kPath, sizeof kPath / sizeof(Rule)},
    {kPattern, sizeof kPattern / sizeof(Rule)},
    {kRange, sizeof kRange / sizeof(Rule)},
    {kRaw, sizeof kRaw / sizeof(Rule)},
    {kReference, sizeof kReference / sizeof(Rule)},
    {kReturn, sizeof kReturn / sizeof(Rule)},
    {kAfterAs, sizeof kAfterAs / sizeof(Rule)},
    {kAfterPound, sizeof kAfterPound / sizeof(Rule)},
    {kAfterLabel, sizeof kAfterLabel / sizeof(Rule)},
    {kAfterArrow, sizeof kAfterArrow / sizeof(Rule)},
};

// The state a rule leads to, as the compile-time check sees it. It must agree with the switch in
// scan_expr, or the check would prove something about a different machine.
constexpr State target(const Rule& r) {
  switch (r.action) {
    case Action::IncDepth:
      return State::Init;
    case Action::DecDepth:
      return State::Postfix;
    default:
      return r.next;
  }
}

// Inputs that may hold without consuming a token.
constexpr bool may_idle(Input in) {
  return in == Input::Otherwise || in == Input::CanBeginExpr || in == Input::Empty ||
         in == Input::ExpectTurbofish;
}

// The machine cannot spin: following only rules that may consume nothing,
// no state is reached twice, so every run of idle steps is shorter than the
// number of states before a token is taken or the scan ends.
constexpr bool idle_steps_are_acyclic() {
  // 0 unvisited, 1 on the current path, 2 done.
  int mark[kStates] = {};
  size_t stack[kStates] = {};
  size_t next_rule[kStates] = {};
  for (size_t root = 0; root < kStates; ++root) {
    if (mark[root] != 0) continue;
    size_t top = 0;
    stack[0] = root;
    next_rule[root] = 0;
    mark[root] = 1;
    while (true) {
      size_t s = stack[top];
      Slice<const Rule> rules = kTables[s];
      if (next_rule[s] == rules.size()) {
        mark[s] = 2;
        if (top == 0) break;
        --top;
        continue;
      }
      const Rule& r = rules[next_rule[s]++];
      if (!may_idle(r.input) || r.action == Action::Finish) continue;
      size_t t = static_cast<size_t>(target(r));
      if (mark[t] == 1) return false;
      if (mark[t] == 2) continue;
      mark[t] = 1;
      next_rule[t] = 0;
      stack[++top] = t;
    }
  }
  return true;
}
static_assert(idle_steps_are_acyclic(), "a cycle of rules that consume nothing would hang");

// ---------------------------------------------------------------------------
// Inputs.

// A literal, `true`, `false`, or `-` and a number; how many tokens it spans.
size_t literal_length(const Cursor& c) {
  const Token* t = c.peek();
  if (t == nullptr) return 0;
  if (t->is_literal() || t->is_word("true") || t->is_word("false")) return 1;
  if (!t->is_punct('-')) return 0;
  const Token* number = c.peek_nth(1);
  if (number == nullptr || !number->is_literal()) return 0;
  Maybe<parse::LitKind> k = parse::lit_kind(number->text);
  return k && (*k == parse::LitKind::Int || *k == parse::LitKind::Float) ? 2 : 0;
}

// Punctuation that begins an expression, unless it starts one of the longer
// operators beside it (`!=`, `->`, `<<=`).
struct Leading {
  const char *op, *unless, *unless_either;  // none: no such operator
};
constexpr Leading kLeading[] = {
    {"!", "!=", nullptr},     {"-", "-=", "->"},        {"*", "*=", nullptr},
    {"|", "|=", nullptr},     {"&", "&=", nullptr},     {"<", "<=", "<<="},
    {"..", nullptr, nullptr}, {"::", nullptr, nullptr}, {"#", nullptr, nullptr},
};

bool take_group(Cursor& c, bool brace_only) {
  if (brace_only) return c.group(Delimiter::Brace) != nullptr;
  // Any delimiter, an invisible group too: it is taken whole, as one operand.
  const Token* t = c.peek_tree();
  // Nothing has been taken yet, so on failure the next rule starts at the same token.
  if (t == nullptr || !t->is_group()) return false;
  c.tree();
  return true;
}

}  // namespace

Result<void> scan_expr(Cursor& c) {
  State state = State::Init;
  size_t depth = 0;
  // Idle steps (rules that took no token) in a row; the static check above
  // bounds them by the number of states, and this keeps it so at run time.
  size_t idle = 0;
  while (true) {
    const Token* before = c.pos();
    // The first rule whose input holds, which consumes what it matched.
    const Rule* applied = nullptr;
    for (const Rule& r : kTables[static_cast<size_t>(state)]) {
      bool ok = true;
      switch (r.input) {
        case Input::Keyword:
          ok = c.keyword(r.word) != nullptr;
          break;
        case Input::Punct:
          ok = c.punct(r.word);
          break;
        case Input::ConsumeAny:
          ok = c.tree() != nullptr;
          break;
        case Input::ConsumeBinOp:
          for (const words::Operator& op : words::kOperators) {
            ok = op.binary && c.punct(op.text);
            if (ok) break;
          }
          break;
        case Input::ConsumeNestedBrace:
          ok = depth > 0 && take_group(c, /*brace_only=*/true);
          break;
        case Input::ConsumeBrace:
          ok = take_group(c, /*brace_only=*/true);
          break;
        case Input::ConsumeDelimiter:
          ok = take_group(c, /*brace_only=*/false);
          break;
        case Input::ConsumeIdent: {
          const Token* t = c.peek();
          ok = t && t->is_ident() && (t->raw() || !unraw::is_reserved_word(t->text)) &&
               c.ident() != nullptr;
          break;
        }
        case Input::ConsumeLifetime:
          ok = c.lifetime() != nullptr;
          break;
        case Input::ConsumeLiteral: {
          size_t n = literal_length(c);
          for (size_t i = 0; i < n; ++i) c.next();
          ok = n > 0;
          break;
        }
        case Input::ExpectPath:
        case Input::ExpectTurbofish:
        case Input::ExpectType: {
          parse::Form form = r.input == Input::ExpectPath        ? parse::Form::ExprPath
                             : r.input == Input::ExpectTurbofish ? parse::Form::Turbofish
                                                                 : parse::Form::Type;
          if (Result<void> checked = parse::check(c, form); !checked) return checked;
          break;
        }
        case Input::CanBeginExpr: {
          // An identifier but `as`, a group (seen through, so never
          // invisible here), a literal, a lifetime, or leading punctuation.
          const Token* t = c.peek();
          ok = t != nullptr &&
               (t->is_ident() ? !t->is_word("as")
                              : t->is_group() || literal_length(c) > 0 || c.peek_lifetime());
          if (ok || t == nullptr || t->is_ident()) break;
          // The leading characters differ, so at most one entry applies.
          for (const Leading& l : kLeading) {
            if (!c.peek_punct(l.op)) continue;
            ok = !(l.unless && c.peek_punct(l.unless)) &&
                 !(l.unless_either && c.peek_punct(l.unless_either));
            break;
          }
          break;
        }
        case Input::Otherwise:
          break;
        case Input::Empty: {
          const Token* t = c.peek();
          ok = t == nullptr || t->is_punct(',');
          break;
        }
      }
      if (ok) {
        applied = &r;
        break;
      }
    }
    if (applied == nullptr) break;
    idle = c.pos() == before ? idle + 1 : 0;
    if (idle > kStates) return Diagnostic::internal("the expression scanner stopped advancing");
    Action action = applied->action;
    if (action == Action::Finish && depth == 0) return {};
    // Only a body taken at depth above 0 may close a header.
    if (action == Action::Finish || (action == Action::DecDepth && depth == 0)) break;
    if (action == Action::DecDepth) --depth;
    if (action == Action::IncDepth) ++depth;
    state = target(*applied);
  }
  return Diagnostic::at(c.span(), "unsupported expression");
}

}  // namespace mistrel::scan_expr
