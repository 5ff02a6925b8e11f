#pragma once

// Helpers for the parser's tests only.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lex/test_host.h"
#include "parse/cursor.h"
#include "parse/grammar.h"
#include "parse/syntax.h"
#include "token/diagnostic.h"
#include "token/token.h"

namespace mistrel::parse::testing {

// The parts appended in order. (Chains of `+` on strings draw a false
// -Wrestrict from gcc 12 at -O2.)
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

// A row of a table of inputs that the parser refuses: the source and the
// diagnostic it gets, as `TestHost::describe` writes it, or "" where the
// source parses.
struct FailureCase {
  int line;
  std::string_view source, diagnostic;
};

// `check(c, Form::Turbofish)` with the arguments it read.
inline Result<Maybe<PathArguments>> turbofish(Cursor& c, Depth depth) {
  Grammar g;
  Maybe<PathArguments> out;
  if (!g.turbofish(c, depth, out)) return std::move(g.error);
  return out;
}

// The diagnostic of a result, if it holds one.
template <typename T>
std::optional<Diagnostic> error_of(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// The loop of every table of refusals: lexes each row's source and checks
// what `parse(tokens, end_span)` answers (a diagnostic, or nullopt for a
// source that parses) against the row.
template <size_t N, typename Parse>
void expect_diagnostics(const FailureCase (&cases)[N], Parse parse) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.line);
    TestHost host;
    HostScope scope(host);
    TokenStream s = host.lex(c.source);
    std::optional<Diagnostic> d = parse(s.range(), host.call_site());
    if (c.diagnostic.empty()) {
      EXPECT_FALSE(d) << host.describe(*d);
    } else {
      ASSERT_TRUE(d) << "parses";
      EXPECT_EQ(host.describe(*d), c.diagnostic);
    }
  }
}

// Lexes `source` and turns the words `__open` and `__close` into the start
// and end of an invisible group, as a macro fragment `$ty` arrives:
//   "a: __open Vec<u8> __close" is `a:` then an invisible group `Vec<u8>`.
inline TokenStream lex_fragments(TestHost& host, std::string_view source) {
  TokenStream lexed = host.lex(source);
  TokenStream out;
  struct Open {
    const Token* end;  // nullptr for an invisible group
    const Token* group;
    size_t index;
  };
  std::vector<Open> open;
  auto close_ended = [&](const Token* t) {
    while (!open.empty() && open.back().end && t >= open.back().end) {
      out.close_group(open.back().index, open.back().group->close, open.back().group->span);
      open.pop_back();
    }
  };
  for (const Token* t = lexed.begin(); t < lexed.end(); ++t) {
    close_ended(t);
    if (t->is_group()) {
      open.push_back({t + 1 + t->size, t, out.open_group(t->delimiter(), t->open)});
    } else if (t->is_word("__open")) {
      open.push_back({nullptr, t, out.open_group(Delimiter::None, t->span)});
    } else if (t->is_word("__close") && !open.empty() && !open.back().end) {
      out.close_group(open.back().index, t->span, open.back().group->span);
      open.pop_back();
    } else {
      out.push(*t);
    }
  }
  close_ended(lexed.end());
  return out;
}

// Tokens as words, groups with their delimiters (`⟦ ⟧` when invisible),
// spacing ignored: what a recorded range covers, whatever the printer
// makes of a `>` joint to a `>` that the range leaves out.
inline std::string words(TokenRange r) {
  TokenStream copy(r);  // drops the headers of groups seen through
  std::string out;
  std::vector<std::pair<const Token*, const char*>> open;
  auto word = [&](std::string_view w) {
    if (!out.empty()) out += ' ';
    out += w;
  };
  for (const Token* t = copy.begin(); t < copy.end() || !open.empty();) {
    if (!open.empty() && t >= open.back().first) {
      word(open.back().second);
      open.pop_back();
      continue;
    }
    switch (t->kind) {
      case TokenKind::Ident:
        word(t->raw() ? "r#" + std::string(t->text) : std::string(t->text));
        break;
      case TokenKind::Literal:
        word(t->text);
        break;
      case TokenKind::Punct:
        word(std::string(1, t->ch));
        break;
      case TokenKind::Group: {
        static constexpr const char* kOpen[] = {"(", "{", "[", "⟦"};
        static constexpr const char* kClose[] = {")", "}", "]", "⟧"};
        word(kOpen[t->flag]);
        open.emplace_back(t + 1 + t->size, kClose[t->flag]);
        break;
      }
    }
    ++t;
  }
  return out;
}

// The words of Rust text, to compare with a recorded range.
inline std::string rendered(TestHost& host, std::string_view source) {
  return words(lex_fragments(host, source));
}

inline const char* kind_name(Type::Kind k) {
  switch (k) {
    case Type::Kind::Path:
      return "Path";
    case Type::Kind::Reference:
      return "Ref";
    case Type::Kind::Ptr:
      return "Ptr";
    case Type::Kind::Slice:
      return "Slice";
    case Type::Kind::Array:
      return "Array";
    case Type::Kind::Tuple:
      return "Tuple";
    case Type::Kind::BareFn:
      return "BareFn";
    case Type::Kind::TraitObject:
      return "TraitObject";
    case Type::Kind::ImplTrait:
      return "ImplTrait";
    case Type::Kind::Never:
      return "Never";
    case Type::Kind::Infer:
      return "Infer";
    case Type::Kind::Paren:
      return "Paren";
    case Type::Kind::Group:
      return "Group";
    case Type::Kind::Macro:
      return "Macro";
    case Type::Kind::Binder:
      return "Binder";
  }
  return "?";
}

// The structure of a type as the derive sees it:
//   `Option<&'a [u8]>`               Path(Ref'a(Slice(Path)))
//   `<T as Tr>::A`                   Path<Path as 1>
//   `Cow<'a, str>`                   Path('a, Path)
//   `I<Item = u8, N = 3, X: Debug>`  Path(=Path, =const, :bound)
// Each node's tokens, in the same order, are listed by `ranges`.
inline void shape(const Type& t, std::string& out);

inline void shape_args(const Path& p, std::string& out) {
  bool any = false;
  for (const PathSegment& s : p.segments) {
    if (s.arguments.kind == PathArguments::Kind::Parenthesized) {
      out += any ? "; fn" : "(fn";
      any = true;
    }
    if (s.arguments.kind != PathArguments::Kind::AngleBracketed) continue;
    out += any ? "; " : "(";
    any = true;
    bool first = true;
    for (const GenericArgument& a : s.arguments.args) {
      if (!first) out += ", ";
      first = false;
      switch (a.kind) {
        case GenericArgument::Kind::Lifetime:
          out += '\'';
          out += a.lifetime.name();
          break;
        case GenericArgument::Kind::Type:
          shape(*a.type, out);
          break;
        case GenericArgument::Kind::Const:
          out += "const";
          break;
        case GenericArgument::Kind::AssocType:
          out += '=';
          shape(*a.type, out);
          break;
        case GenericArgument::Kind::AssocConst:
          out += "=const";
          break;
        case GenericArgument::Kind::Constraint:
          out += ":bound";
          break;
      }
    }
  }
  if (any) out += ')';
}

inline void shape(const Type& t, std::string& out) {
  out += kind_name(t.kind);
  if (t.qself) {
    out += '<';
    shape(*t.qself, out);
    out += " as " + std::to_string(t.qself_position) + '>';
  }
  if (t.lifetime) {
    out += '\'';
    out += t.lifetime->name();
  }
  if (t.kind == Type::Kind::Path) shape_args(t.path, out);
  if (t.elem) {
    out += '(';
    shape(*t.elem, out);
    out += ')';
  } else if (t.kind == Type::Kind::Group) {
    out += "(-)";
  }
  if (t.kind == Type::Kind::Tuple) {
    out += '(';
    for (size_t i = 0; i < t.elems.size(); ++i) {
      if (i > 0) out += ", ";
      shape(t.elems[i], out);
    }
    out += ')';
  }
}

inline std::string shape(const Type& t) {
  std::string out;
  shape(t, out);
  return out;
}

// The rendered tokens of every node `shape` shows, in its order, joined by
// " | ": a lifetime argument by its tokens, `=const` and `:bound` by the
// whole argument's.
inline void ranges(const Type& t, std::vector<std::string>& out) {
  out.push_back(words(t.tokens));
  if (t.qself) ranges(*t.qself, out);
  if (t.lifetime) out.push_back(words(t.lifetime->tokens));
  if (t.kind == Type::Kind::Path) {
    for (const PathSegment& s : t.path.segments) {
      for (const GenericArgument& a : s.arguments.args) {
        if (a.type) {
          ranges(*a.type, out);
        } else {
          out.push_back(words(a.tokens));
        }
      }
    }
  }
  if (t.elem) ranges(*t.elem, out);
  for (const Type& e : t.elems) ranges(e, out);
}

inline std::string ranges(const Type& t) {
  std::vector<std::string> parts;
  ranges(t, parts);
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += " | ";
    out += parts[i];
  }
  return out;
}

// `rendered` of each " | "-separated piece of `sources`.
inline std::string rendered_ranges(TestHost& host, std::string_view sources) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t bar = sources.find(" | ", start);
    std::string_view piece =
        sources.substr(start, bar == std::string_view::npos ? bar : bar - start);
    if (!out.empty() || start > 0) out += " | ";
    out += rendered(host, piece);
    if (bar == std::string_view::npos) break;
    start = bar + 3;
  }
  return out;
}

}  // namespace mistrel::parse::testing
